#pragma once

#include "ctl/ctlcommandline.h"
#include "ctl/unitlink.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>

// One command worked on one unit: connect, ask for the state as the window does after every
// connect, then the command's own steps. Each step that waits for the unit waits at most the
// timeout. Ends exactly once, with a result.
class UnitJob : public QObject
{
    Q_OBJECT

public:
    struct Result
    {
        bool ok = false;
        QString text; // the result line without the unit's name, or what went wrong
        QJsonObject json;
    };

    UnitJob(const UnitAddress &unit, const CtlOptions &options, QObject *parent = nullptr);

    void start();
    // Ends the job now (Ctrl+C): a watch ends well, anything else as interrupted.
    virtual void interrupt();

    const UnitAddress &unit() const { return m_link.unit(); }
    bool isFinished() const { return m_finished; }
    const Result &result() const { return m_result; }

signals:
    void finished();

protected:
    virtual void stateKnown(const protocol::StateDump &dump) = 0;
    virtual void modeReported(protocol::Mode) {}
    virtual void acknowledged() {}
    virtual void lost(const QString &why) { fail(why); }

    enum class Awaited { Nothing, StateDump, Acknowledgement };

    // Waits for the reply, at most the timeout.
    void expect(Awaited reply);
    void askForState();
    void succeed(const QString &text, QJsonObject json = {});
    void fail(const QString &why, QJsonObject json = {});

    const CtlOptions &m_options;
    UnitLink m_link;

private:
    void replied(const protocol::Reply &reply);
    void finish(bool ok, const QString &text, QJsonObject json);

    QTimer m_replyWait;
    Awaited m_awaited = Awaited::Nothing;
    bool m_finished = false;
    Result m_result;
};

// The six levels and the mode, as the window shows them.
QString stateText(const protocol::StateDump &dump);
QJsonObject stateJson(const protocol::StateDump &dump);
QString modeName(protocol::Mode mode);
// "-6 dB [18]", "Off [52]": the level as the window shows it and the fader position.
QString levelShown(const std::optional<int> &position);
