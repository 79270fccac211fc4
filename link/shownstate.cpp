/*
 * Holds what a front end shows of one unit and changes it only through these setters, each storing
 * the new value before emitting its signal, so a slot that reads back already sees the change.
 */
#include "link/shownstate.h"

ShownState::ShownState(QObject *parent)
    : QObject(parent)
{
    // Every fader starts at Off until a move or a state dump sets it.
    m_levels.fill(protocol::OffPosition);
}

void ShownState::showLinkStatus(protocol::LinkStatus status)
{
    m_linkStatus = status;
    emit linkStatusChanged(status);
}

void ShownState::showLevel(int index, int position)
{
    m_levels[static_cast<std::size_t>(index)] = position;
    emit levelChanged(index, position);
}

void ShownState::showMode(protocol::Mode mode)
{
    m_mode = mode;
    emit modeChanged(m_mode);
}

void ShownState::showModeNotYetKnown()
{
    m_mode.reset();
    emit modeChanged(m_mode);
}

void ShownState::showSentCommand(const QString &command)
{
    m_sentCommand = command;
    emit sentCommandChanged(command);
}

void ShownState::showReply(const QString &reply)
{
    m_reply = reply;
    emit replyChanged(reply);
}
