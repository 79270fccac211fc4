#pragma once

#include "ctl/ctlcommandline.h"
#include "link/unitaddress.h"
#include "link/unitsession.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

// One command worked on one unit through its session: connect, the state the session asks for
// after every connect, then the command's own steps. Each step that waits for the unit waits at
// most the timeout. Ends exactly once, with a result.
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

    const UnitAddress &unit() const { return m_unit; }
    // How the result line names the unit: its address, unless the job knows a better name.
    virtual QString displayName() const { return m_unit.name(); }
    bool isFinished() const { return m_finished; }
    const Result &result() const { return m_result; }

signals:
    void finished();

protected:
    virtual void stateKnown(const protocol::StateDump &dump) = 0;
    virtual void modeReported(protocol::Mode) {}
    virtual void acknowledged() {}
    virtual void lost(const QString &why) { fail(why); }

    void askForState() { m_session.askForState(); }
    void succeed(const QString &text, QJsonObject json = {});
    void fail(const QString &why, QJsonObject json = {});
    // `why`, and what the unit said instead of a reply, if anything.
    QString withUnrecognised(const QString &why) const;
    void log(const QString &line) const;

    const CtlOptions &m_options;
    UnitAddress m_unit;
    UnitSession m_session;

private:
    void finish(bool ok, const QString &text, QJsonObject json);

    bool m_finished = false;
    Result m_result;
};

// The six levels and the mode, as the window shows them.
QString stateText(const protocol::StateDump &dump);
QJsonObject stateJson(const protocol::StateDump &dump);
// "Remote" or "Local", as the window captions the mode.
QString modeCaption(protocol::Mode mode);
// "-6 dB [18]", "Off [52]": the level as the window shows it and the fader position.
QString levelShown(const std::optional<int> &position);
