/*
 * Builds the controller window with scripted prompts and drives it as an operator would,
 * connecting its socket or clicking Import, then runs the event loop until the effect shows or
 * time runs out.
 */
#include "benchmarks/windowrig.h"

#include "benchmarks/loopbackpeer.h"

#include <QLabel>
#include <QPushButton>

WindowRig::WindowRig(Window shown)
    : window(&prompts)
{
    if (shown == Window::Shown)
        window.show();
    m_wakeUp.start(1000);
    settle();
}

bool WindowRig::connectTo(const LoopbackPeer &peer) { return connectTo(peer.address()); }

bool WindowRig::connectTo(const std::string &address)
{
    window.sockMain.setRemoteHost(QString::fromStdString(address));
    window.sockMain.setRemotePort(LoopbackPeer::Port);
    window.sockMain.connectToRemote();
    return runEventsUntil([this] { return window.sockMain.state() == ClientSocket::Connected; });
}

bool WindowRig::importFile(const QString &path)
{
    prompts.answerNextOpenWith(path);
    window.Command1->click();
    // Success needs both the import status caption and no message recorded by the scripted
    // prompts.
    return window.Label1->text() == QStringLiteral("Update imported ok") && prompts.messages.isEmpty();
}

void WindowRig::settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}
