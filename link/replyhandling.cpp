#include "link/replyhandling.h"

#include "link/fader.h"
#include "link/modebuttons.h"
#include "platform/clientsocket.h"

#include <QLineEdit>
#include <QTimer>

ReplyHandling::ReplyHandling(const LinkControls &controls, QObject *parent)
    : QObject(parent)
    , m_controls(controls)
{
    connect(m_controls.sockMain, &ClientSocket::dataArrival, this, &ReplyHandling::sockMain_DataArrival);
}

void ReplyHandling::sockMain_DataArrival()
{
    const QByteArray chunk = m_controls.sockMain->getData();
    protocol::Assembly assembly = protocol::assembleReply(m_controls.state->rxBuffer, chunk.toStdString());
    const QString shown = QString::fromLatin1(QByteArray::fromStdString(assembly.shown));

    if (std::holds_alternative<protocol::Acknowledgement>(assembly.reply)) {
        m_controls.Timer1->stop();
        m_controls.state->readyToSend = true;
        m_controls.Text2->setText(shown);
    } else if (const auto *report = std::get_if<protocol::ModeReport>(&assembly.reply)) {
        ModeButtons::show(report->mode, m_controls.Command6, m_controls.Command7);
        m_controls.Text2->setText(shown);
    } else if (const auto *dump = std::get_if<protocol::StateDump>(&assembly.reply)) {
        // Stops the watchdog but releases nothing: only "X" answers a command.
        m_controls.Text2->setText(shown);
        m_controls.Timer1->stop();
        ApplyStateDump(*dump);
    }
    m_controls.state->rxBuffer = std::move(assembly.buffer);
}

void ReplyHandling::ApplyStateDump(const protocol::StateDump &dump)
{
    // Positions set from here raise no scroll, and nothing is sent while updating besides.
    m_controls.state->updating = true;
    for (std::size_t index = 0; index < m_controls.Slider1.size(); ++index) {
        if (const auto position = dump.positions[index])
            m_controls.Slider1[index]->setPosition(*position);
    }
    ModeButtons::show(dump.mode, m_controls.Command6, m_controls.Command7);
    m_controls.state->updating = false;
}
