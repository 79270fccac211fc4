#pragma once

#include "link/protocol/mode.h"

#include <QPalette>

class QPushButton;

// The unit's control mode is recorded only in the face colours of the two mode buttons:
// the active one in the highlight colour, the other in the button-face colour.
namespace ModeButtons {

enum class Face { ButtonFace, Highlight };

void paint(QPushButton *button, Face face);
bool shows(const QPushButton *button, Face face);

void showRemote(QPushButton *remote, QPushButton *local);
void showLocal(QPushButton *remote, QPushButton *local);
void show(protocol::Mode mode, QPushButton *remote, QPushButton *local);

} // namespace ModeButtons
