/*
 * Tests readShow, which reads a show file from a path and reports one of three statuses: Read with
 * a Show, Missing, or Failed with a message. Every message starts with the file's path. Schema
 * errors then name the spot in the document as a path such as units[0].port, while JSON syntax
 * errors name a line and a column counted in characters. An accepted document is written back with
 * showToJson and compared with the input object, so reading must keep every field, including ones
 * the program has no use for. Each case writes its bytes to a new file in one temporary folder.
 */
#include "scenes/showjson.h"
#include "scenes/showreading.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

// The show file read from disk: what it keeps, what it refuses and how it says so.
class TestShowReading : public QObject
{
    Q_OBJECT

private slots:
    void keepsEveryFieldItDoesNotKnow();
    void refusesWithThePlace_data();
    void refusesWithThePlace();
    void accepts_data();
    void accepts();
    void namesLineAndColumnOfBadJson_data();
    void namesLineAndColumnOfBadJson();
    void tellsAMissingFileFromABadOne();

private:
    // Writes the bytes to a new file in m_dir and returns its path. A failed open or a short write
    // stops the run.
    QString writeFile(const QByteArray &bytes);
    // One folder serves the whole test object and goes when the object does; files in it are never
    // reused, because writeFile numbers them.
    QTemporaryDir m_dir;
};

namespace {

// A show using every field, each element with a field of some other tool beside its own.
const QByteArray FullShow = R"({
  "format": "klv640-show", "version": 1, "writtenBy": {"tool": "other", "at": [1, 2]},
  "units": [ { "name": "Stage left", "host": "127.0.0.231", "port": 10001, "safe": [5, 2], "colour": "red" },
             { "name": "Foyer", "host": "127.0.0.232", "port": 10002, "unitPort": 10102 } ],
  "scenes": [ { "name": "Evening", "fade": 2.5, "note": "warm",
                "units": { "Stage left": { "levels": [12, 18, 24, 30, null, 6], "mode": "remote", "lock": true },
                           "Foyer": { "levels": [null, null, null, null, null, 52] } } },
              { "name": "Doors", "units": {} } ],
  "cues": [ "Doors", "Evening", "Late" ],
  "cuePosition": 1,
  "undo": [ { "scene": "Evening", "when": "21:03",
              "units": { "Foyer": { "levels": [1, 2, 3, 4, 5, 6], "mode": "local", "seen": 1 } } } ]
})";

// The two fields every document here starts with. Rows build on it by joining strings, so it
// carries no braces of its own.
const QByteArray Header = R"("format": "klv640-show", "version": 1)";
// Three bytes long; accepts strips that many from the input before building the expected object.
const QByteArray ByteOrderMark = "\xEF\xBB\xBF";

} // namespace

QString TestShowReading::writeFile(const QByteArray &bytes)
{
    // Shared by every call for the life of the process, so each call gets a new name: show1.json,
    // show2.json and so on.
    static int count = 0;
    const QString path = m_dir.filePath(QStringLiteral("show%1.json").arg(++count));
    QFile file(path);
    // A short write counts as a failure, since a partial file would have the test read something
    // else.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void TestShowReading::keepsEveryFieldItDoesNotKnow()
{
    const ShowRead read = readShow(writeFile(FullShow));
    QCOMPARE(read.status, ShowRead::Status::Read);
    QVERIFY(read.show);
    const Show &show = *read.show;
    QCOMPARE(show.units.size(), 2);
    // Safe channels keep the file's order {5, 2} on reading; nothing sorts them here.
    QCOMPARE(show.units[0].safe, (QList<int>{5, 2}));
    QCOMPARE(show.units[1].port, 10002);
    // The first unit has no unitPort in the file, so it reads as no value.
    QCOMPARE(show.units[0].unitPort, std::nullopt);
    QCOMPARE(show.units[1].unitPort, std::optional<int>(10102));
    QCOMPARE(show.scene(QStringLiteral("Evening"))->fade, 2.5);
    const UnitLevels left = show.scene(QStringLiteral("Evening"))->units.value(QStringLiteral("Stage left"));
    QCOMPARE(left.levels, (Levels{12, 18, 24, 30, std::nullopt, 6}));
    QCOMPARE(left.mode, protocol::Mode::Remote);
    QCOMPARE(show.cuePosition, 1);
    QCOMPARE(show.undo.size(), 1);
    QCOMPARE(show.undo[0].units.value(QStringLiteral("Foyer")).mode, protocol::Mode::Local);

    // Writing the show back must give exactly the object that was read, unknown fields included.
    QCOMPARE(showToJson(show), QJsonDocument::fromJson(FullShow).object());
}

void TestShowReading::refusesWithThePlace_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error");

    // unit declares unit "A" with no port. scene wraps the given fields in a document with that
    // unit and one scene "S", and levels puts a levels entry for "A" inside that scene.
    const QByteArray unit = R"("units": [{"name": "A", "host": "127.0.0.231"}])";
    const auto scene = [&](const QByteArray &fields) {
        return "{" + Header + ", " + unit + R"(, "scenes": [{"name": "S", )" + fields + "}]}";
    };
    const auto levels = [&](const QByteArray &entries) {
        return scene(R"("units": {"A": {"levels": )" + entries + "}}");
    };

    // Each message names the field by its path, then what was expected and what was found. An
    // absent field is "nothing", a scalar is shown as its JSON, and a list or object is given only
    // by its kind.
    QTest::newRow("top is a list") << QByteArray("[]") << "expected a show object at the top, found a list";
    QTest::newRow("no format") << QByteArray(R"({"version": 1})") << R"(format: expected "klv640-show", found nothing)";
    QTest::newRow("other format") << QByteArray(R"({"format": "show", "version": 1})")
                                  << R"(format: expected "klv640-show", found "show")";
    QTest::newRow("newer version") << QByteArray(R"({"format": "klv640-show", "version": 2})")
                                   << "version: expected version 1 (the version this program reads), found 2";
    // The version must be the number 1; the text "1" is refused even though it reads the same.
    QTest::newRow("version as text") << QByteArray(R"({"format": "klv640-show", "version": "1"})")
                                     << R"(version: expected version 1 (the version this program reads), found "1")";
    QTest::newRow("units not a list") << "{" + Header + R"(, "units": {}})" << "units: expected a list, found an object";
    QTest::newRow("unit without name") << "{" + Header + R"(, "units": [{"host": "h"}]})"
                                       << "units[0].name: expected a name that is not empty, found nothing";
    QTest::newRow("unit without host") << "{" + Header + R"(, "units": [{"name": "A"}]})"
                                       << "units[0].host: expected a host name or address, found nothing";
    // Ports are whole numbers from 1 to 65535, so 0 and 1.5 are both refused; unitPort has the
    // same range.
    QTest::newRow("port zero") << "{" + Header + R"(, "units": [{"name": "A", "host": "h", "port": 0}]})"
                               << "units[0].port: expected a port from 1 to 65535, found 0";
    QTest::newRow("port fraction") << "{" + Header + R"(, "units": [{"name": "A", "host": "h", "port": 1.5}]})"
                                   << "units[0].port: expected a port from 1 to 65535, found 1.5";
    QTest::newRow("unit port zero") << "{" + Header + R"(, "units": [{"name": "A", "host": "h", "unitPort": 0}]})"
                                    << "units[0].unitPort: expected a port from 1 to 65535, found 0";
    QTest::newRow("unit port as text") << "{" + Header + R"(, "units": [{"name": "A", "host": "h", "unitPort": "1"}]})"
                                       << R"(units[0].unitPort: expected a port from 1 to 65535, found "1")";
    QTest::newRow("safe channel 7") << "{" + Header + R"(, "units": [{"name": "A", "host": "h", "safe": [1, 7]}]})"
                                    << "units[0].safe[1]: expected a channel from 1 to 6, found 7";
    QTest::newRow("safe channel 0") << "{" + Header + R"(, "units": [{"name": "A", "host": "h", "safe": [0]}]})"
                                    << "units[0].safe[0]: expected a channel from 1 to 6, found 0";
    // The error points at the second listing, index 1, not the first.
    QTest::newRow("safe channel twice") << "{" + Header + R"(, "units": [{"name": "A", "host": "h", "safe": [3, 3]}]})"
                                        << "units[0].safe[1]: channel 3 is listed twice";
    QTest::newRow("two units, one name")
        << "{" + Header + R"(, "units": [{"name": "A", "host": "h"}, {"name": "A", "host": "g"}]})"
        << R"(units[1].name: a second unit named "A")";
    // Hosts compare ignoring case, and the first unit's missing port counts as 10001, so "h" with
    // no port and "H" at 10001 are one address.
    QTest::newRow("two units, one address")
        << "{" + Header + R"(, "units": [{"name": "A", "host": "h"}, {"name": "B", "host": "H", "port": 10001}]})"
        << R"(units[1]: the same host and port as unit "A")";
    QTest::newRow("scene without name") << "{" + Header + R"(, "scenes": [{"fade": 1}]})"
                                        << "scenes[0].name: expected a name that is not empty, found nothing";
    QTest::newRow("two scenes, one name") << "{" + Header + R"(, "scenes": [{"name": "S"}, {"name": "S"}]})"
                                          << R"(scenes[1].name: a second scene named "S")";
    // A fade is seconds from 0 to 60. A fade of exactly 60 is accepted below, but 60.5 is not.
    QTest::newRow("fade over 60") << scene(R"("fade": 60.5)") << "scenes[0].fade: expected seconds from 0 to 60, found 60.5";
    QTest::newRow("fade negative") << scene(R"("fade": -1)") << "scenes[0].fade: expected seconds from 0 to 60, found -1";
    QTest::newRow("fade as text") << scene(R"("fade": "2")") << R"(scenes[0].fade: expected seconds from 0 to 60, found "2")";
    // A scene's units are keyed by unit name, and each key must be a unit listed in "units".
    QTest::newRow("scene names no known unit") << scene(R"("units": {"B": {"levels": [1, 1, 1, 1, 1, 1]}})")
                                               << R"(scenes[0].units["B"]: no unit named "B" in units)";
    // Levels are whole fader positions from 0 to 52, or null for unknown; the index in the path is
    // the entry refused.
    QTest::newRow("level 53") << levels("[0, 1, 2, 3, 4, 53]")
                              << R"(scenes[0].units["A"].levels[5]: expected a fader position from 0 to 52 or null, found 53)";
    QTest::newRow("level -1") << levels("[-1, 1, 2, 3, 4, 5]")
                              << R"(scenes[0].units["A"].levels[0]: expected a fader position from 0 to 52 or null, found -1)";
    QTest::newRow("level fraction") << levels("[0, 1.5, 2, 3, 4, 5]")
                                    << R"(scenes[0].units["A"].levels[1]: expected a fader position from 0 to 52 or null, found 1.5)";
    // A list of the wrong length is described only as a list, not by its count.
    QTest::newRow("five levels") << levels("[0, 1, 2, 3, 4]")
                                 << R"(scenes[0].units["A"].levels: expected a list of six fader positions, found a list)";
    QTest::newRow("no levels") << scene(R"("units": {"A": {"mode": "remote"}})")
                               << R"(scenes[0].units["A"].levels: expected a list of six fader positions, found nothing)";
    // Mode names are matched with their case, so "Remote" is refused.
    QTest::newRow("unknown mode") << scene(R"("units": {"A": {"levels": [0, 0, 0, 0, 0, 0], "mode": "Remote"}})")
                                  << R"(scenes[0].units["A"].mode: expected "remote", "local" or no mode, found "Remote")";
    QTest::newRow("cue not a name") << "{" + Header + R"(, "cues": ["S", 3]})" << "cues[1]: expected a scene name, found 3";
    // With one cue only index 0 is valid.
    QTest::newRow("cue position past the list") << "{" + Header + R"(, "cues": ["S"], "cuePosition": 1})"
                                                << "cuePosition: expected the index of a cue in cues, found 1";
    // Unlike scene levels, undo levels may not be null, and the message leaves out "or null".
    QTest::newRow("undo with a null position")
        << "{" + Header + ", " + unit + R"(, "undo": [{"units": {"A": {"levels": [0, 0, null, 0, 0, 0]}}}]})"
        << R"(undo[0].units["A"].levels[2]: expected a fader position from 0 to 52, found null)";
    QTest::newRow("undo names no known unit")
        << "{" + Header + R"(, "undo": [{"units": {"A": {"levels": [0, 0, 0, 0, 0, 0]}}}]})"
        << R"(undo[0].units["A"]: no unit named "A" in units)";
}

void TestShowReading::refusesWithThePlace()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, error);

    const QString path = writeFile(json);
    const ShowRead read = readShow(path);
    QCOMPARE(read.status, ShowRead::Status::Failed);
    QVERIFY(!read.show);
    // The message is the path, a colon and a space, then the spot and the complaint.
    QCOMPARE(read.error, path + QStringLiteral(": ") + error);
}

void TestShowReading::accepts_data()
{
    QTest::addColumn<QByteArray>("json");

    // Every section other than the header is optional.
    QTest::newRow("only the header") << "{" + Header + "}";
    // Cues may name scenes that are not stored, and may repeat.
    QTest::newRow("cues naming scenes not stored") << "{" + Header + R"(, "cues": ["Later", "Later"], "cuePosition": 0})";
    QTest::newRow("a scene of no unit, fade 60") << "{" + Header + R"(, "scenes": [{"name": "S", "fade": 60}]})";
    QTest::newRow("all levels null, mode local")
        << "{" + Header + R"(, "units": [{"name": "A", "host": "h"}],
               "scenes": [{"name": "S", "units": {"A": {"levels": [null, null, null, null, null, null], "mode": "local"}}}]})";
    // A unit name shaped like host:port is only a name and does not clash with the unit actually
    // at host h, port 1.
    QTest::newRow("a unit named like another's address")
        << "{" + Header + R"(, "units": [{"name": "h:1", "host": "h", "port": 2}, {"name": "B", "host": "h", "port": 1}]})";
    // Reading keeps all twelve undo entries as they are, and an entry may be an empty object.
    QTest::newRow("more than ten undo entries")
        << "{" + Header + R"(, "undo": [{}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}]})";
    // A byte order mark before the document is allowed.
    QTest::newRow("a byte order mark") << ByteOrderMark + "{" + Header + "}";
    QTest::newRow("UTF-8 names")
        << "{" + Header + R"(, "units": [{"name": "Bühne ♪", "host": "h"}]})";
}

void TestShowReading::accepts()
{
    QFETCH(QByteArray, json);

    const ShowRead read = readShow(writeFile(json));
    QCOMPARE(read.error, QString());
    QCOMPARE(read.status, ShowRead::Status::Read);
    // The expected object is parsed from the bytes after the three-byte mark, so the show read
    // must match the document with the mark removed.
    const QByteArray withoutMark = json.startsWith(ByteOrderMark) ? json.mid(3) : json;
    QCOMPARE(showToJson(*read.show), QJsonDocument::fromJson(withoutMark).object());
}

void TestShowReading::namesLineAndColumnOfBadJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("expected");

    QTest::newRow("missing comma") << QByteArray("{\n  \"format\": \"klv640-show\"\n  \"version\": 1\n}") << 3 << 3
                                   << "expected , or } after a field";
    // The second line, "units": [, is ten characters long, so column 11 is the end of the input.
    QTest::newRow("cut short") << QByteArray("{\"format\": \"klv640-show\",\n\"units\": [") << 2 << 11
                               << "expected , or ] after an entry of a list";
    // Characters, not bytes: "Bühne ♪" is 7 characters in 10 bytes.
    QTest::newRow("after UTF-8 text") << QByteArray("{\"n\": \"Bühne ♪\" x}") << 1 << 17 << "expected , or } after a field";
    // The mark at the start is not counted as a column, so column 15 is the quote that opens "B".
    QTest::newRow("after a byte order mark") << ByteOrderMark + "{\"cues\": [\"A\" \"B\"]}" << 1 << 15
                                             << "expected , between values";
    // Qt's parser would drop it, and the name read would not be the file's.
    QTest::newRow("a byte order mark inside a name") << ByteOrderMark + "{\"cues\": [\"" + ByteOrderMark + "A\"]}" << 1 << 12
                                                     << "expected \\ufeff, not a byte order mark, inside the text";
    // Column 15 is the closing bracket, where a value was wanted.
    QTest::newRow("a trailing comma") << QByteArray("{\"cues\": [\"A\",]}") << 1 << 15 << "expected a value after the comma";
}

void TestShowReading::namesLineAndColumnOfBadJson()
{
    QFETCH(QByteArray, json);
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(QString, expected);

    const QString path = writeFile(json);
    const ShowRead read = readShow(path);
    QCOMPARE(read.status, ShowRead::Status::Failed);
    // The spot is the path, line and column joined by colons. startsWith lets the message go on
    // after the complaint.
    const QString place = QStringLiteral("%1:%2:%3: not valid JSON: ").arg(path).arg(line).arg(column);
    QVERIFY2(read.error.startsWith(place + expected), qPrintable(read.error));
}

void TestShowReading::tellsAMissingFileFromABadOne()
{
    // A path with no file behind it gives Missing, not Failed, so the two cases can be told apart.
    QCOMPARE(readShow(m_dir.filePath(QStringLiteral("none.json"))).status, ShowRead::Status::Missing);

    // A folder exists but is not a plain file, so it fails with its own message rather than a JSON
    // error.
    const ShowRead folder = readShow(m_dir.path());
    QCOMPARE(folder.status, ShowRead::Status::Failed);
    QCOMPARE(folder.error, m_dir.path() + QStringLiteral(": not a plain file"));

    // An empty file fails as JSON at 1:1; it does not count as Missing.
    const QString emptyFile = writeFile({});
    const ShowRead empty = readShow(emptyFile);
    QCOMPARE(empty.status, ShowRead::Status::Failed);
    QCOMPARE(empty.error, emptyFile + QStringLiteral(":1:1: not valid JSON: expected a value (text, number, list, object, true, false or null)"));
}

QTEST_GUILESS_MAIN(TestShowReading)
#include "tst_showreading.moc"
