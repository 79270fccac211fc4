#pragma once

#include <QString>

class ClientSocket;
class QLabel;
class QPushButton;

// The controls and components of the window that the device update is wired to. Only the
// object that wires it takes them all; the import and the transfer take what each uses.
struct UpdateControls
{
    QPushButton *Command1 = nullptr; // Import File
    QPushButton *Command2 = nullptr; // Send update to device
    QLabel *Label1 = nullptr;        // import status
    QLabel *Label3 = nullptr;        // link status
    ClientSocket *sockMain = nullptr;
    // The directory of the running program; the file dialog starts in its "Data" folder.
    QString programDirectory;
};
