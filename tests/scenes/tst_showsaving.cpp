/*
 * Tests saveShow, which applies a change to the show file on disk and reports whether it saved
 * and, if not, why. Each test starts in a fresh temporary folder made by init. The tests cover
 * several cases. A missing file is created. A bad file or a refused change leaves the bytes
 * untouched. A lock held elsewhere ends in an error naming its holder. Two processes saving at
 * once both get their scenes in. A helper program whose path is KLV_SHOW_SAVER runs savers in
 * other processes.
 */
#include "scenes/showjson.h"
#include "scenes/showreading.h"
#include "scenes/showsaving.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLockFile>
#include <QSysInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Saving a show: a change is applied to the file as it is, under a lock, and the file is
// replaced whole or not at all.
class TestShowSaving : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test, so each test gets its own empty folder and the previous folder goes
    // with the old QTemporaryDir.
    void init();
    void createsAMissingShow();
    void keepsWhatOtherToolsWrote();
    void leavesABadFileAsItIs_data();
    void leavesABadFileAsItIs();
    void aSaverThatNeverEndsIsNamed();
    void twoSaversAtOnceKeepBothScenes();
    void aSaverKilledBeforeTheRenameLeavesTheOldShow();

private:
    // Held by pointer so init can swap in a new folder before each test.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

namespace {

// Returns empty bytes when the file cannot be opened, so a missing file compares as empty.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Builds a change that stores one unit at the host and port 10001, with all six levels set and no
// mode. The lambda captures by value, so it can outlive this call.
ShowOperation storing(const QString &scene, const QString &host, int level)
{
    return [=](Show &show) {
        return storeScene(show, scene, {UnitState{host, 10001, {level, level, level, level, level, level}, std::nullopt}});
    };
}

// The one unit has no port, so it is the unit at 10001 that storing matches. Fields such as "by",
// "rack", "lock" and "cueColours" must come through a save unchanged.
const QByteArray OtherToolsShow = R"({
  "format": "klv640-show", "version": 1, "by": "another tool",
  "units": [ { "name": "Stage left", "host": "127.0.0.231", "safe": [5], "rack": 3 } ],
  "scenes": [ { "name": "Evening", "fade": 2.0, "note": "warm",
                "units": { "Stage left": { "levels": [12, 18, 24, 30, null, 6], "mode": "remote", "lock": true } } } ],
  "cues": [ "Doors", "Evening", "Late" ], "cueColours": ["red"]
})";

} // namespace

void TestShowSaving::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_path = m_dir->filePath(QStringLiteral("show.json"));
}

void TestShowSaving::createsAMissingShow()
{
    // The show file does not exist yet; the save must write it with the one scene.
    const ShowSaved saved = saveShow(m_path, storing(QStringLiteral("Evening"), QStringLiteral("127.0.0.231"), 12));
    QCOMPARE(saved.error, QString());
    QVERIFY(saved.saved);

    const ShowRead read = readShow(m_path);
    QCOMPARE(read.status, ShowRead::Status::Read);
    QCOMPARE(read.show->units.size(), 1);
    // No unit was known, so the new unit is named host:port.
    QCOMPARE(read.show->units[0].name, QStringLiteral("127.0.0.231:10001"));
    QCOMPARE(read.show->scene(QStringLiteral("Evening"))->units.value(QStringLiteral("127.0.0.231:10001")).levels,
             (Levels{12, 12, 12, 12, 12, 12}));
    // The lock goes with the save; only the show is left.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"show.json"});
}

void TestShowSaving::keepsWhatOtherToolsWrote()
{
    writeBytes(m_path, OtherToolsShow);

    // A change that does nothing still saves. The rewritten file holds the same JSON object, and
    // only the object is compared, not the bytes.
    QVERIFY(saveShow(m_path, [](Show &) { return Refusal(); }).saved);
    QCOMPARE(QJsonDocument::fromJson(bytesOf(m_path)).object(), QJsonDocument::fromJson(OtherToolsShow).object());

    QVERIFY(saveShow(m_path, storing(QStringLiteral("Evening"), QStringLiteral("127.0.0.231"), 40)).saved);
    QJsonObject expected = QJsonDocument::fromJson(OtherToolsShow).object();
    // Storing replaces the levels and, since the new state has no mode, drops "remote"; the unit's
    // "lock" field stays.
    QJsonObject scene = QJsonDocument::fromJson(R"({ "name": "Evening", "fade": 2.0, "note": "warm",
        "units": { "Stage left": { "levels": [40, 40, 40, 40, 40, 40], "lock": true } } })").object();
    expected[QStringLiteral("scenes")] = QJsonArray{scene};
    QCOMPARE(QJsonDocument::fromJson(bytesOf(m_path)).object(), expected);
}

void TestShowSaving::leavesABadFileAsItIs_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");

    // Each row's message ends with the reader's complaint plus "(left as it is)". A refused change
    // passes its own text through unchanged.
    QTest::newRow("not JSON") << QByteArray("{\n  \"format\": \"klv640-show\",\n  \"version\": 1\n  \"cues\": []\n}")
                              << ":4:3: not valid JSON: expected , or } after a field (left as it is)";
    QTest::newRow("a newer version") << QByteArray(R"({"format": "klv640-show", "version": 2, "scenes": 1})")
                                     << ": version: expected version 1 (the version this program reads), found 2 (left as it is)";
    QTest::newRow("a level out of range")
        << QByteArray(R"({"format": "klv640-show", "version": 1, "units": [{"name": "A", "host": "h"}],
                          "scenes": [{"name": "S", "units": {"A": {"levels": [0, 0, 0, 0, 0, 99]}}}]})")
        << R"(: scenes[0].units["A"].levels[5]: expected a fader position from 0 to 52 or null, found 99 (left as it is))";
    QTest::newRow("a refused change") << OtherToolsShow << "refused by the change";
}

void TestShowSaving::leavesABadFileAsItIs()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);

    writeBytes(m_path, bytes);
    // A change that would go through on any other show.
    const ShowSaved saved = saveShow(m_path, [](Show &show) -> Refusal {
        if (show.scene(QStringLiteral("Evening")))
            return QStringLiteral("refused by the change");
        return storing(QStringLiteral("Late"), QStringLiteral("127.0.0.231"), 1)(show);
    });
    QVERIFY(!saved.saved);
    QVERIFY2(saved.error.endsWith(error), qPrintable(saved.error));
    // The exact old bytes are still there, and no lock or other file is left beside them.
    QCOMPARE(bytesOf(m_path), bytes);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"show.json"});
}

void TestShowSaving::aSaverThatNeverEndsIsNamed()
{
    writeBytes(m_path, OtherToolsShow);
    // Holds the lock file a save uses, the path plus ".lock", from this process, so saveShow finds
    // it taken.
    QLockFile other(m_path + QStringLiteral(".lock"));
    QVERIFY(other.tryLock(0));

    ShowSaving saving;
    // Gives up after waiting 200 ms for the lock.
    saving.lockWait = std::chrono::milliseconds(200);
    const ShowSaved saved = saveShow(m_path, storing(QStringLiteral("Late"), QStringLiteral("127.0.0.231"), 1), saving);
    QVERIFY(!saved.saved);
    // The message names the lock's holder, here this very process, so the expected name, pid and
    // host are the test's own.
    QCOMPARE(saved.error, QStringLiteral("%1: not saved: %2 (process %3 on %4) is saving it")
                              .arg(m_path, QCoreApplication::applicationName())
                              .arg(QCoreApplication::applicationPid())
                              .arg(QSysInfo::machineHostName()));
    QCOMPARE(bytesOf(m_path), OtherToolsShow);

    // The folder does not exist, so the lock file cannot be made and the save stops there.
    const QString nowhere = m_dir->filePath(QStringLiteral("no folder/show.json"));
    QCOMPARE(saveShow(nowhere, storing(QStringLiteral("Late"), QStringLiteral("127.0.0.231"), 1)).error,
             nowhere + QStringLiteral(": not saved: the lock file ") + nowhere
                 + QStringLiteral(".lock cannot be made (is the folder there and writable?)"));
}

void TestShowSaving::twoSaversAtOnceKeepBothScenes()
{
    constexpr int Times = 40;
    QProcess evening;
    QProcess late;
    // Both savers run at the same time on the same file, storing different scenes that must end up
    // with levels Times and Times + 1.
    evening.start(QStringLiteral(KLV_SHOW_SAVER),
                  {"store", m_path, "Evening", "127.0.0.231", QString::number(Times)});
    late.start(QStringLiteral(KLV_SHOW_SAVER), {"store", m_path, "Late", "127.0.0.231", QString::number(Times + 1)});
    for (QProcess *saver : {&evening, &late}) {
        // Each saver gets two minutes; on a non-zero exit, what it wrote to standard error is
        // shown.
        QVERIFY(saver->waitForFinished(120000));
        QCOMPARE(saver->exitStatus(), QProcess::NormalExit);
        QVERIFY2(saver->exitCode() == 0, saver->readAllStandardError().constData());
    }

    const ShowRead read = readShow(m_path);
    QCOMPARE(read.status, ShowRead::Status::Read);
    // Both stored at one host and port, so they share one unit, whatever it is named.
    QCOMPARE(read.show->units.size(), 1);
    const QString unit = read.show->units[0].name;
    // Each scene holding its own level shows that neither save overwrote the other's change.
    QCOMPARE(read.show->scene(QStringLiteral("Evening"))->units.value(unit).levels[0], Times);
    QCOMPARE(read.show->scene(QStringLiteral("Late"))->units.value(unit).levels[0], Times + 1);
}

void TestShowSaving::aSaverKilledBeforeTheRenameLeavesTheOldShow()
{
    QVERIFY(saveShow(m_path, storing(QStringLiteral("Evening"), QStringLiteral("127.0.0.231"), 12)).saved);
    const QByteArray before = bytesOf(m_path);

    QProcess saver;
    saver.start(QStringLiteral(KLV_SHOW_SAVER), {"stall", m_path, "Late", "127.0.0.231"});
    QVERIFY(saver.waitForStarted());
    // Waits up to 30 seconds for the helper's first line or its exit. The line must be "written",
    // and the helper is then killed.
    QTRY_VERIFY_WITH_TIMEOUT(saver.canReadLine() || saver.state() == QProcess::NotRunning, 30000);
    QCOMPARE(saver.readLine(), QByteArray("written\n"));
    saver.kill();
    QVERIFY(saver.waitForFinished());

    // The old bytes are still in place, so what the helper wrote never reached the show file
    // itself.
    QCOMPARE(bytesOf(m_path), before);
    const ShowRead read = readShow(m_path);
    QCOMPARE(read.status, ShowRead::Status::Read);
    QVERIFY(read.show->scene(QStringLiteral("Evening")));
    QVERIFY(!read.show->scene(QStringLiteral("Late")));

    // The lock the killed saver held does not keep the next save out.
    ShowSaving saving;
    // The killed saver's lock may still be on disk; with five seconds to wait, the next save must
    // get past it and succeed.
    saving.lockWait = std::chrono::seconds(5);
    const ShowSaved saved = saveShow(m_path, storing(QStringLiteral("Late"), QStringLiteral("127.0.0.231"), 3), saving);
    QCOMPARE(saved.error, QString());
    // The new save's scene is now in the file.
    QVERIFY(readShow(m_path).show->scene(QStringLiteral("Late")));
}

QTEST_GUILESS_MAIN(TestShowSaving)
#include "tst_showsaving.moc"
