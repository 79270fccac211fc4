#pragma once

#include "link/controllerstate.h"

#include <array>
#include <chrono>

class ClientSocket;
class Fader;
class OperatorPrompts;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

// The controls of the window that the mixer control link works with.
struct LinkControls
{
    QLineEdit *txtHost = nullptr;
    QLineEdit *txtPort = nullptr;
    QPushButton *cmdConnect = nullptr;
    QLabel *Label3 = nullptr;
    std::array<Fader *, 6> Slider1{};
    QPushButton *Command6 = nullptr; // Remote
    QPushButton *Command7 = nullptr; // Local
    QPushButton *Command4 = nullptr; // Clear the reply display
    QPushButton *Command5 = nullptr; // Clear the sent-command display
    QLineEdit *Text1 = nullptr;      // sent-command display
    QLineEdit *Text2 = nullptr;      // reply display
    QTimer *Timer1 = nullptr;        // response watchdog
    ClientSocket *sockMain = nullptr;
    OperatorPrompts *prompts = nullptr;
    ControllerState *state = nullptr;
};

// How long the link waits; tests shorten these, the program uses the defaults.
struct LinkTiming
{
    std::chrono::milliseconds connectWait{2000};
    std::chrono::milliseconds watchdogAfterConnect{2000};
};
