#pragma once

#include "link/fader.h"

class ClientSocket;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

// The controls and components of the window that the mixer control link is wired to. Only
// the object that wires the link takes them all; each handler takes just what it uses.
struct LinkControls
{
    QLineEdit *txtHost = nullptr;
    QLineEdit *portField = nullptr; // txtPort
    QPushButton *cmdConnect = nullptr;
    QLabel *Label3 = nullptr;
    Faders Slider1{};
    QPushButton *Command6 = nullptr; // Remote
    QPushButton *Command7 = nullptr; // Local
    QPushButton *Command4 = nullptr; // Clear the reply display
    QPushButton *Command5 = nullptr; // Clear the sent-command display
    QLineEdit *Text1 = nullptr;      // sent-command display
    QLineEdit *Text2 = nullptr;      // reply display
    QTimer *Timer1 = nullptr;        // response watchdog
    ClientSocket *sockMain = nullptr;
};
