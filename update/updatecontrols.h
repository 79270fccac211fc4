#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class ClientSocket;
class OperatorPrompts;
class QLabel;
class QPushButton;

// The controls of the window that the update import and transfer work with.
struct UpdateControls
{
    QPushButton *Command1 = nullptr; // Import File
    QPushButton *Command2 = nullptr; // Send update to device
    QLabel *Label1 = nullptr;        // import status
    QLabel *Label3 = nullptr;        // link status
    ClientSocket *sockMain = nullptr;
    OperatorPrompts *dlgNames = nullptr;
    // Prints one line onto the window background at its text position.
    std::function<void(const QByteArray &line)> printOnWindow;
    // The directory of the running program; the dialog starts in its "Data" folder.
    QString programDirectory;
};
