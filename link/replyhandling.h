#pragma once

#include "link/linkcontrols.h"
#include "link/protocol/replyassembly.h"

#include <QObject>

// Takes what the unit sends, assembles its replies and applies them: an acknowledgement
// releases the outstanding command, a mode report recolours the mode buttons, a state dump
// sets the faders and the mode.
class ReplyHandling : public QObject
{
    Q_OBJECT

public:
    ReplyHandling(const LinkControls &controls, QObject *parent = nullptr);

    void sockMain_DataArrival();
    void ApplyStateDump(const protocol::StateDump &dump);

private:
    LinkControls m_controls;
};
