/*
 * Tests the operations that change a Show in memory, each run on a show parsed from one JSON
 * fixture and checked through the show's fields or its showToJson form. A successful operation
 * returns an empty Refusal. A refused one returns its message and must leave the JSON form exactly
 * as it was. Several tests end by writing the show out and reading it back with showFromJson, so
 * every operation must leave a show the reader accepts. Undo entries are pushed, read back from
 * JSON and popped, so their order must survive the round trip.
 */
#include "scenes/showjson.h"
#include "scenes/showoperations.h"

#include <QJsonDocument>
#include <QtTest>

// The changes to a show, as transitions of the value: what each keeps, what each refuses.
class TestShowOperations : public QObject
{
    Q_OBJECT

private slots:
    void storingAgainKeepsFadeAndOtherFields();
    void unitsAreMatchedByHostAndPort_data();
    void unitsAreMatchedByHostAndPort();
    void aRefusalLeavesTheShowAsItWas_data();
    void aRefusalLeavesTheShowAsItWas();
    void renamingASceneMovesItsCues();
    void cuePositionFollowsTheCueList_data();
    void cuePositionFollowsTheCueList();
    void undoKeepsTheNewestEntries();
    void safeChannelsAreSortedOnce();
};

namespace {

// Parses the text and stops the whole run with qFatal if the reader refuses it, so a broken
// fixture cannot appear as a failed assertion in some unrelated test; each call returns a fresh
// Show.
Show showOf(const QByteArray &json)
{
    ShowFromJson read = showFromJson(QJsonDocument::fromJson(json).object());
    if (!read.show)
        qFatal("bad fixture: %s", qPrintable(read.error));
    return *read.show;
}

// Two units, the first with safe channel 5 and a host matched later in another case. "Evening" has
// a fade, a note and a lock field on one unit, while "Doors" has only a name. The cues name
// "Evening" twice and "Late", which is no stored scene, and cuePosition 1 points at the first
// "Evening".
const QByteArray Fixture = R"({ "format": "klv640-show", "version": 1,
  "units": [ { "name": "Stage left", "host": "Desk-A", "port": 10001, "safe": [5] },
             { "name": "Foyer", "host": "127.0.0.232", "port": 10002 } ],
  "scenes": [ { "name": "Evening", "fade": 2.0, "note": "warm",
                "units": { "Stage left": { "levels": [12, 18, 24, 30, null, 6], "mode": "remote", "lock": true },
                           "Foyer": { "levels": [1, 1, 1, 1, 1, 1] } } },
              { "name": "Doors" } ],
  "cues": [ "Doors", "Evening", "Late", "Evening" ], "cuePosition": 1 })";

// Sets the first five faders to the one level and leaves the sixth position unknown, so storing it
// shows how a null level is written.
UnitState stateAt(const QString &host, int port, int level, std::optional<protocol::Mode> mode = std::nullopt)
{
    return UnitState{host, port, {level, level, level, level, level, std::nullopt}, mode};
}

} // namespace

void TestShowOperations::storingAgainKeepsFadeAndOtherFields()
{
    Show show = showOf(Fixture);
    // Desk-A at port 10001 is the fixture's "Stage left", so this overwrites that unit's entry in
    // "Evening".
    QCOMPARE(storeScene(show, QStringLiteral("Evening"), {stateAt(QStringLiteral("Desk-A"), 10001, 40, protocol::Mode::Local)}),
             Refusal());

    // The expected scene keeps its fade, its note and the unit's lock field, and takes the new
    // levels and mode. It has lost "Foyer", because states were stored for only one unit.
    const QJsonObject scene = showToJson(show)[QStringLiteral("scenes")][0].toObject();
    const QJsonObject expected = QJsonDocument::fromJson(R"({ "name": "Evening", "fade": 2.0, "note": "warm",
        "units": { "Stage left": { "levels": [40, 40, 40, 40, 40, null], "mode": "local", "lock": true } } })").object();
    QCOMPARE(scene, expected);

    // A scene not yet in the show is appended, with fade 0 and no mode because stateAt was given
    // none.
    QCOMPARE(storeScene(show, QStringLiteral("Late"), {stateAt(QStringLiteral("Desk-A"), 10001, 3)}), Refusal());
    QCOMPARE(show.scenes.size(), 3);
    QCOMPARE(show.scenes[2].fade, 0.0);
    QVERIFY(!show.scenes[2].units.value(QStringLiteral("Stage left")).mode);
}

void TestShowOperations::unitsAreMatchedByHostAndPort_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("units");

    // Each row stores one state and expects either the unit it matches or, when no unit has that
    // host and port, a new unit named host:port, which raises the count from 2 to 3. Hosts match
    // ignoring case, but the port must match exactly.
    QTest::newRow("a unit of the show") << "127.0.0.232" << 10002 << "Foyer" << 2;
    QTest::newRow("a host name in another case") << "desk-a" << 10001 << "Stage left" << 2;
    QTest::newRow("a known host at another port") << "127.0.0.232" << 10001 << "127.0.0.232:10001" << 3;
    QTest::newRow("a new address") << "127.0.0.233" << 10001 << "127.0.0.233:10001" << 3;
}

void TestShowOperations::unitsAreMatchedByHostAndPort()
{
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, name);
    QFETCH(int, units);

    Show show = showOf(Fixture);
    QCOMPARE(storeScene(show, QStringLiteral("Late"), {stateAt(host, port, 7)}), Refusal());
    QCOMPARE(show.units.size(), units);
    // The new scene holds only the one unit stored, under the matched or newly made name.
    QCOMPARE(show.scene(QStringLiteral("Late"))->units.keys(), QStringList{name});
    QCOMPARE(show.unitAt(host, port)->name, name);
    // What it wrote reads back as a valid show.
    QVERIFY(showFromJson(showToJson(show)).show);
}

void TestShowOperations::aRefusalLeavesTheShowAsItWas_data()
{
    QTest::addColumn<std::function<Refusal(Show &)>>("operation");
    QTest::addColumn<QString>("refusal");

    using Operation = std::function<Refusal(Show &)>;
    // Each row pairs an operation with the exact refusal it must give. A level of 53 is refused
    // even though its address is new, so no unit may be added either.
    QTest::newRow("a level over 52") << Operation([](Show &show) {
        return storeScene(show, QStringLiteral("Late"), {stateAt(QStringLiteral("127.0.0.233"), 10001, 53)});
    }) << "fader position 53 of 127.0.0.233 is outside 0 to 52";
    QTest::newRow("a scene without a name") << Operation([](Show &show) {
        return storeScene(show, QString(), {});
    }) << "a scene needs a name";
    // "Late" is in the cue list but is no stored scene, so deleting it is refused.
    QTest::newRow("deleting no scene") << Operation([](Show &show) { return deleteScene(show, QStringLiteral("Late")); })
                                       << "no scene named \"Late\" in the show";
    QTest::newRow("renaming onto a scene") << Operation([](Show &show) {
        return renameScene(show, QStringLiteral("Doors"), QStringLiteral("Evening"));
    }) << "the show already has a scene named \"Evening\"";
    QTest::newRow("safe channel 7") << Operation([](Show &show) {
        return setSafeChannels(show, QStringLiteral("Foyer"), {1, 7});
    }) << "channel 7 is outside 1 to 6";
    QTest::newRow("safe channels of no unit") << Operation([](Show &show) {
        return setSafeChannels(show, QStringLiteral("Back"), {1});
    }) << "no unit named \"Back\" in the show";
    // The fixture has four cues, so index 4 is one past the end; the message counts cues from one
    // and says cue 5.
    QTest::newRow("cue position past the list") << Operation([](Show &show) { return setCuePosition(show, 4); })
                                                << "cue 5 is outside the cue list of 4";
    // Scene levels may be null, but an undo entry needs all six positions known.
    QTest::newRow("an undo entry with a position unknown") << Operation([](Show &show) {
        UndoEntry entry;
        entry.units[QStringLiteral("Foyer")].levels = {1, 2, 3, 4, 5, std::nullopt};
        return pushUndo(show, entry);
    }) << "an undo entry needs six fader positions from 0 to 52 for unit \"Foyer\"";
}

void TestShowOperations::aRefusalLeavesTheShowAsItWas()
{
    QFETCH(std::function<Refusal(Show &)>, operation);
    QFETCH(QString, refusal);

    Show show = showOf(Fixture);
    // The operation runs on a copy so the untouched original is there to compare with. Comparing
    // the JSON forms also covers fields the Show type does not name.
    Show changed = show;
    const Refusal result = operation(changed);
    QCOMPARE(result, Refusal(refusal));
    QCOMPARE(showToJson(changed), showToJson(show));
}

void TestShowOperations::renamingASceneMovesItsCues()
{
    Show show = showOf(Fixture);
    QCOMPARE(renameScene(show, QStringLiteral("Evening"), QStringLiteral("Night")), Refusal());
    // Both cues naming "Evening" follow the rename, and the position still points at index 1.
    QCOMPARE(show.cues, (QStringList{"Doors", "Night", "Late", "Night"}));
    QCOMPARE(show.scene(QStringLiteral("Night"))->fade, 2.0);
    QCOMPARE(show.cuePosition, 1);
    // Deleting the scene removes only the scene; the cues naming "Night" stay in the list.
    QCOMPARE(deleteScene(show, QStringLiteral("Night")), Refusal());
    QCOMPARE(show.scenes.size(), 1);
    QCOMPARE(show.cues.size(), 4); // a cue may name a scene not stored
}

void TestShowOperations::cuePositionFollowsTheCueList_data()
{
    QTest::addColumn<QStringList>("cues");
    QTest::addColumn<std::optional<int>>("position");

    // The fixture's position is 1, on "Evening". In these rows it survives only where index 1 of
    // the new list still names "Evening", and is cleared otherwise.
    QTest::newRow("same list") << QStringList{"Doors", "Evening", "Late", "Evening"} << std::optional<int>(1);
    QTest::newRow("cues added after") << QStringList{"Doors", "Evening", "Finale"} << std::optional<int>(1);
    QTest::newRow("the cue gone replaced") << QStringList{"Doors", "Late"} << std::optional<int>();
    QTest::newRow("shorter than the position") << QStringList{"Doors"} << std::optional<int>();
    QTest::newRow("empty") << QStringList{} << std::optional<int>();
}

void TestShowOperations::cuePositionFollowsTheCueList()
{
    QFETCH(QStringList, cues);
    QFETCH(std::optional<int>, position);

    Show show = showOf(Fixture);
    QCOMPARE(setCues(show, cues), Refusal());
    QCOMPARE(show.cues, cues);
    QCOMPARE(show.cuePosition, position);
    QVERIFY(showFromJson(showToJson(show)).show);
}

void TestShowOperations::undoKeepsTheNewestEntries()
{
    Show show = showOf(Fixture);
    // Pushes 0 to 11 use a limit of 12 and all stay; pushes 12 and 13 ask for a limit of 3.
    for (int i = 0; i < 14; ++i) {
        UndoEntry entry;
        entry.scene = QString::number(i);
        entry.units[QStringLiteral("Foyer")] = UnitLevels{{i, i, i, i, i, i}, protocol::Mode::Remote, {}};
        QCOMPARE(pushUndo(show, entry, i < 12 ? 12 : 3), Refusal());
    }
    // Asked to keep 3, it keeps the last 10 all the same.
    QCOMPARE(show.undo.size(), 10);
    // Ten entries remain, pushes 4 to 13, so the oldest are the ones dropped.
    QCOMPARE(show.undo.first().scene, QStringLiteral("4"));

    // The undo list is checked after a write and a read, so its order and each entry's mode must
    // survive JSON.
    const Show reread = *showFromJson(showToJson(show)).show;
    Show popped = reread;
    // popUndo returns the newest entry, the last one pushed, and takes it off the list.
    const std::optional<UndoEntry> newest = popUndo(popped);
    QVERIFY(newest);
    QCOMPARE(newest->scene, QStringLiteral("13"));
    QCOMPARE(newest->units.value(QStringLiteral("Foyer")).levels, (Levels{13, 13, 13, 13, 13, 13}));
    QCOMPARE(newest->units.value(QStringLiteral("Foyer")).mode, protocol::Mode::Remote);
    QCOMPARE(popped.undo.size(), 9);
    // The fixture has no undo entries, so popping gives no entry.
    QVERIFY(!popUndo(popped = showOf(Fixture)));
}

void TestShowOperations::safeChannelsAreSortedOnce()
{
    Show show = showOf(Fixture);
    // The duplicate 6 is dropped and the rest sorted, so {6, 2, 6} becomes {2, 6}.
    QCOMPARE(setSafeChannels(show, QStringLiteral("Foyer"), {6, 2, 6}), Refusal());
    QCOMPARE(show.unit(QStringLiteral("Foyer"))->safe, (QList<int>{2, 6}));
    QCOMPARE(setSafeChannels(show, QStringLiteral("Stage left"), {}), Refusal());
    QVERIFY(show.unit(QStringLiteral("Stage left"))->safe.isEmpty());
    // An emptied safe list is still written, as an empty array, rather than left out.
    QCOMPARE(showToJson(show)[QStringLiteral("units")][0][QStringLiteral("safe")], QJsonValue(QJsonArray()));
}

QTEST_GUILESS_MAIN(TestShowOperations)
#include "tst_showoperations.moc"
