#pragma once

#include "room/linkkeeping.h"
#include "room/unitlink.h"
#include "scenes/recall/sceneactions.h"
#include "scenes/recall/unitrecall.h"
#include "scenes/showoperations.h"

#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class UndoKeeper;

// The units of a show, each kept live by its own link, and what is done to the room as a
// whole: scene recalls, cues and undo on the units' own sessions, saved to the show file.
// Front ends (OSC, the web remote) bind to it.
class Room : public QObject
{
    Q_OBJECT

public:
    // showPath: the show file the units came from, or empty when they were given by address
    // (then scenes, cues and undo are refused).
    Room(const QList<ShowUnit> &units, LinkKeeping keeping, const QString &showPath, QObject *parent = nullptr);
    ~Room() override;

    void start();
    void stop();

    const std::vector<std::unique_ptr<UnitLink>> &links() const { return m_links; }
    UnitLink *linkNamed(const QString &name) const;

    // How one unit's part of a scene action ended.
    struct UnitOutcome
    {
        QString name;
        bool ok = false;
        QString text;
    };
    // How a scene action ended: ok when every unit did what was asked; one line a unit, and
    // each unit's part (none when the action was refused before any unit was worked).
    struct Outcome
    {
        bool ok = false;
        QString text;
        QList<UnitOutcome> units;
    };
    using Done = std::function<void(const Outcome &)>;

    // Each ends with `done` (at once when refused). While one runs, another is refused.
    void recallScene(const QString &name, std::optional<std::chrono::milliseconds> fade, Done done);
    void cue(CueMove move, Done done, const QString &jumpTo = {});
    void undo(Done done);
    bool isRecalling() const { return m_running > 0; }

signals:
    // A line for the log, with the unit named when it is about one.
    void logLine(const QString &line);

private:
    struct Run;
    void act(ResolvedAction resolved, Done done);
    void run(const QList<UnitToRecall> &units, std::unique_ptr<UndoKeeper> keeper, const QString &what, Done done,
             std::function<void(const QStringList &recalled)> after = {});

    std::vector<std::unique_ptr<UnitLink>> m_links;
    QString m_showPath;
    LinkKeeping m_keeping;
    int m_running = 0;
};
