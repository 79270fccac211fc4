// The Debian package as an installer gets it: unpacked into a temporary root, its files, its
// control fields and the version everywhere, its programs run from there (the window on a
// virtual display of its own, seen from outside), the service's unit as systemd judges it, and
// the maintainer scripts as dpkg runs them, with systemd's helpers recording what they are asked.
#include "tests/support/finishedprocess.h"
#include "version/programversion.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

namespace {

// initTestCase unpacks the package file once with dpkg-deb, its data into m_root and its control
// files into m_control, and every later slot reads those two directories or asks dpkg-deb about
// the package file itself. expectedFiles is the one list that both holds and holdsNothingElse
// check, so any file added to the package needs an entry there. Slots about klv640ctl or klv640d
// skip when the build makes neither. Outside tools run through runToEnd, whose result carries the
// exit code and both outputs. The window test gets its own Xvfb from VirtualDisplay and passes
// that display's name to the program as DISPLAY.
const QString WindowTitle = QStringLiteral(" VEK KLV640 Mixer Ethernet Controller");
// An X server of its own, with no network listener, ended with the test.
class VirtualDisplay
{
public:
    bool start()
    {
        // Only the error output is forwarded, so standard output stays readable for the display
        // number the server writes.
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // With -displayfd 1 the server picks a free display number and writes it to descriptor 1,
        // its standard output, which start reads below.
        m_server.start(QStringLiteral(KLV_XVFB), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                                  QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                                  // By default the server resets when its last
                                                  // client (the readiness probe) leaves, and drops
                                                  // a client that connected meanwhile.
                                                  QStringLiteral("-noreset"),
                                                  QStringLiteral("-screen"), QStringLiteral("0"),
                                                  QStringLiteral("1024x768x24")});
        // If the Xvfb program cannot be started at all, start fails here rather than waiting out
        // the timeouts below.
        if (!m_server.waitForStarted())
            return false;
        // It writes its display number once it is ready for clients.
        if (!QTest::qWaitFor([this] { return m_server.canReadLine() || m_server.state() != QProcess::Running; },
                             20000))
            return false;
        // The server writes only the number, so a line "99\n" becomes the name ":99".
        m_name = QStringLiteral(":") + QString::fromLatin1(m_server.readLine().trimmed());
        // A name of just ":" means the line was empty; a server that died while writing it fails
        // here too.
        if (m_server.state() != QProcess::Running || m_name.size() <= 1)
            return false;
        // Ready means a client gets through: ask for the root window until one does.
        return QTest::qWaitFor(
            [this] {
                // xwininfo exits 0 only once it could connect and query the root window; a server
                // that died ends the wait early, and the check after the wait turns that into
                // failure.
                return runToEnd(QStringLiteral(KLV_XWININFO), {QStringLiteral("-display"), m_name, QStringLiteral("-root")})
                           .exitCode == 0
                       || m_server.state() != QProcess::Running;
            },
            20000)
               && m_server.state() == QProcess::Running;
    }
    // Stops the server when the display goes out of scope, so a failed test still leaves no Xvfb
    // behind; it waits at most five seconds.
    ~VirtualDisplay()
    {
        m_server.terminate();
        m_server.waitForFinished(5000);
    }
    // Empty until start has read a display number.
    QString name() const { return m_name; }

private:
    // Owns the Xvfb process for the whole life of the display.
    QProcess m_server;
    // The display name in the ":N" form that X clients take through -display or DISPLAY.
    QString m_name;
};

} // namespace

// m_root and m_control are filled once by initTestCase and only read afterwards, so the slots may
// run in any order after it.
class TestPackage : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this before every other slot; if it fails, no test function runs, since nothing
    // else could find the unpacked files.
    void initTestCase();

    void holds_data();
    // Runs once per row of holds_data, one row per expected file.
    void holds();
    void holdsNothingElse();
    void controlFields();
    void versionEverywhere();
    void nothingPointsIntoTheBuildTree();
    void simulatedUnitRuns();
    void controlProgramRuns();
    void serviceRuns();
    void serviceUnitVerifies();
    void serviceUnitExposure();
    void maintainerScripts_data();
    void maintainerScripts();
    void maintainerScriptsPassLintian();
    void maintainerScriptCalls_data();
    // Runs once per row of maintainerScriptCalls_data, each row one dpkg call of one script.
    void maintainerScriptCalls();
    void windowShowsWithItsIcon();

private:
    // Paths are relative to the package root with no leading slash, for example "usr/bin/klv640".
    QString unpacked(const QString &path) const { return m_root.filePath(path); }
    // Reads one field of the package's control file straight from the package file, not from
    // m_control.
    QByteArray controlField(const char *field) const;

    // The installed tree as dpkg-deb -x lays it out; the directory is removed when the test object
    // is destroyed.
    QTemporaryDir m_root;
    QTemporaryDir m_control; // the package's control files: conffiles and maintainer scripts
};

// dpkg-deb -x extracts the data archive and -e the control archive; both must succeed before
// anything else is checked.
void TestPackage::initTestCase()
{
    // The message names the expected package path, so a missing build shows where it was looked
    // for.
    QVERIFY2(QFile::exists(QStringLiteral(KLV_PACKAGE_FILE)), KLV_PACKAGE_FILE);
    QVERIFY(m_root.isValid());
    const FinishedProcess extracted =
        runToEnd(QStringLiteral(KLV_DPKG_DEB), {QStringLiteral("-x"), QStringLiteral(KLV_PACKAGE_FILE), m_root.path()});
    QVERIFY2(extracted.exitCode == 0, extracted.standardError.constData());
    QVERIFY(m_control.isValid());
    const FinishedProcess control = runToEnd(QStringLiteral(KLV_DPKG_DEB),
                                             {QStringLiteral("-e"), QStringLiteral(KLV_PACKAGE_FILE), m_control.path()});
    QVERIFY2(control.exitCode == 0, control.standardError.constData());
}

// Every file the package must hold, and whether it is a program.
QList<std::pair<QString, bool>> expectedFiles()
{
    // Each entry pairs a path relative to the package root with whether it must carry the
    // executable bit.
    QList<std::pair<QString, bool>> files;
    QStringList programs{QStringLiteral("klv640"), QStringLiteral("klv640-sim")};
    if (KLV_HAS_CTL) {
        programs << QStringLiteral("klv640ctl");
        files.append({QStringLiteral("usr/share/bash-completion/completions/klv640ctl"), false});
    }
    if (KLV_HAS_DAEMON) {
        programs << QStringLiteral("klv640d");
        // mid(1) drops the leading slash of the absolute unit directory so the entry has the same
        // relative form as the others.
        files.append({QStringLiteral(KLV_SYSTEMD_UNIT_DIR "/klv640d.service").mid(1), false});
        files.append({QStringLiteral("etc/default/klv640d"), false});
    }
    for (const QString &program : programs) {
        files.append({QStringLiteral("usr/bin/") + program, true});
        files.append({QStringLiteral("usr/share/man/man1/%1.1.gz").arg(program), false});
    }
    files.append({QStringLiteral("usr/share/applications/klv640.desktop"), false});
    // %1 appears twice and arg fills both, so 48 gives
    // "usr/share/icons/hicolor/48x48/apps/klv640.png"; nine sizes, nine icons.
    for (int size : {16, 24, 32, 48, 64, 72, 96, 128, 256})
        files.append({QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/klv640.png").arg(size), false});
    files.append({QStringLiteral("usr/share/metainfo/" KLV_APPSTREAM_ID ".metainfo.xml"), false});
    files.append({QStringLiteral("usr/share/doc/klv640/copyright"), false});
    files.append({QStringLiteral("usr/share/doc/klv640/changelog.gz"), false});
    return files;
}

// Each row is named by its path, so a failure names the missing file.
void TestPackage::holds_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("executable");
    for (const auto &[path, executable] : expectedFiles())
        QTest::newRow(qPrintable(path)) << path << executable;
}

// A nonzero size catches empty placeholders, and comparing the executable bit both ways also fails
// a data file that was made executable.
void TestPackage::holds()
{
    QFETCH(QString, path);
    QFETCH(bool, executable);
    const QFileInfo file(unpacked(path));
    QVERIFY2(file.isFile(), qPrintable(path));
    QVERIFY(file.size() > 0);
    QCOMPARE(file.isExecutable(), executable);
}

// Both lists are sorted before comparing, so only their contents count; hidden and system files
// are listed too, so a stray dotfile fails the test.
void TestPackage::holdsNothingElse()
{
    QStringList expected;
    for (const auto &file : expectedFiles())
        expected << file.first;
    expected.sort();
    QStringList found;
    QDirIterator files(m_root.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext())
        found << QDir(m_root.path()).relativeFilePath(files.next());
    found.sort();
    QCOMPARE(found, expected);
}

// dpkg-deb prints the field's value followed by a newline, which trimmed removes; the exit code is
// not looked at, so callers judge only the text.
QByteArray TestPackage::controlField(const char *field) const
{
    return runToEnd(QStringLiteral(KLV_DPKG_DEB),
                    {QStringLiteral("--field"), QStringLiteral(KLV_PACKAGE_FILE), QString::fromLatin1(field)})
        .standardOutput.trimmed();
}

void TestPackage::controlFields()
{
    // An exact comparison, not a substring one.
    QCOMPARE(controlField("Package"), QByteArray("klv640"));
    QVERIFY(!controlField("Maintainer").isEmpty());
    QVERIFY(controlField("Description").contains("KLV640"));
    const QByteArray depends = controlField("Depends");
    // Computed from the binaries, and what they need without linking it.
    for (const char *package : {"libqt6widgets6", "libqt6network6", "libc6", "qt6-qpa-plugins", "fonts-liberation",
                                "fonts-crosextra-carlito", "fonts-dejavu-core"})
        QVERIFY2(depends.contains(package), package);
    if (KLV_HAS_DAEMON) {
        // The service's web remote socket; its HTTP is its own (Beast's parser is headers alone).
        QVERIFY(depends.contains("libqt6websockets6"));
        // Its MQTT client.
        QVERIFY(depends.contains("libmosquitto1"));
        // Its MIDI ports for fader surfaces.
        QVERIFY(depends.contains("librtmidi"));
        QVERIFY(!depends.contains("libqt6httpserver6"));
        // The service's options are the administrator's: dpkg keeps their changes.
        const FinishedProcess conffiles = runToEnd(QStringLiteral(KLV_DPKG_DEB),
                                                   {QStringLiteral("--info"), QStringLiteral(KLV_PACKAGE_FILE),
                                                    QStringLiteral("conffiles")});
        // The whole output must match exactly, so any second conffile or a missing one fails.
        QCOMPARE(conffiles.standardOutput, QByteArray("/etc/default/klv640d\n"));
    }
}

void TestPackage::versionEverywhere()
{
    // ProgramVersion is the string the build compiled into the programs, so package, metainfo,
    // manual and --version must all agree with it.
    QCOMPARE(controlField("Version"), QByteArray(ProgramVersion));
    QFile metainfo(unpacked(QStringLiteral("usr/share/metainfo/" KLV_APPSTREAM_ID ".metainfo.xml")));
    QVERIFY(metainfo.open(QIODevice::ReadOnly));
    // The closing quote is part of the match, so version 1.2 does not match a release entry of
    // 1.2.1.
    QVERIFY(metainfo.readAll().contains(QByteArray("<release version=\"") + ProgramVersion + '"'));
    const FinishedProcess manual =
        runToEnd(QStringLiteral("gzip"), {QStringLiteral("-dc"), unpacked(QStringLiteral("usr/share/man/man1/klv640.1.gz"))});
    QCOMPARE(manual.exitCode, 0);
    QVERIFY(manual.standardOutput.contains(QByteArray("klv640 ") + ProgramVersion));
    // The manual is the program's own help, examples beside it.
    QVERIFY(manual.standardOutput.contains("host"));
    QVERIFY(manual.standardOutput.contains("EXAMPLES"));
    const FinishedProcess version = runToEnd(unpacked(QStringLiteral("usr/bin/klv640")), {QStringLiteral("--version")});
    // The whole output is compared, trailing newline included, so nothing else may be printed.
    QCOMPARE(version.standardOutput, QByteArray("klv640 ") + ProgramVersion + '\n');
}

// Reads every unpacked file whole, binaries included, so an embedded path such as a run path or a
// source path anywhere fails the test.
void TestPackage::nothingPointsIntoTheBuildTree()
{
    const QByteArray buildTree(KLV_BUILD_TREE);
    QDirIterator files(m_root.path(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(!file.readAll().contains(buildTree), qPrintable(file.fileName()));
    }
}

void TestPackage::simulatedUnitRuns()
{
    const FinishedProcess help = runToEnd(unpacked(QStringLiteral("usr/bin/klv640-sim")), {QStringLiteral("--help")});
    QCOMPARE(help.exitCode, 0);
    // The simulator's help must offer its listening option.
    QVERIFY(help.standardOutput.contains("--listen"));
}

void TestPackage::controlProgramRuns()
{
    // Skips rather than fails, since the build was set up without the control program.
    if (!KLV_HAS_CTL)
        QSKIP("this tree builds no klv640ctl");
    const FinishedProcess version = runToEnd(unpacked(QStringLiteral("usr/bin/klv640ctl")), {QStringLiteral("--version")});
    QCOMPARE(version.exitCode, 0);
    QVERIFY(version.standardOutput.contains(ProgramVersion));
}

void TestPackage::serviceRuns()
{
    if (!KLV_HAS_DAEMON)
        QSKIP("this tree builds no klv640d");
    const FinishedProcess version = runToEnd(unpacked(QStringLiteral("usr/bin/klv640d")), {QStringLiteral("--version")});
    QCOMPARE(version.exitCode, 0);
    // Like the GUI program, the service must print exactly its name, a space, the version and a
    // newline.
    QCOMPARE(version.standardOutput, QByteArray("klv640d ") + ProgramVersion + '\n');
}

// systemd's own check of the unit as installed: its settings, the program it starts and the
// manual it names, found in the unpacked package; the units it orders itself after are this
// system's, copied beside it.
void TestPackage::serviceUnitVerifies()
{
    if (!KLV_HAS_DAEMON)
        QSKIP("this tree builds no klv640d");
    // A fresh root for systemd-analyze: the unpacked package plus this system's unit directory at
    // the same path inside it.
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString unitDir = QStringLiteral(KLV_SYSTEMD_UNIT_DIR);
    for (const auto &[from, to] : {std::pair{m_root.path() + QStringLiteral("/."), root.path()},
                                   std::pair{unitDir + QStringLiteral("/."), root.path() + unitDir}}) {
        // cp -a from "dir/." copies the contents of dir into the target rather than dir itself,
        // keeping modes and links.
        const FinishedProcess copied = runToEnd(QStringLiteral("cp"), {QStringLiteral("-a"), from, to});
        QVERIFY2(copied.exitCode == 0, copied.standardError.constData());
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Points systemd-analyze's manual lookup at the copied pages inside the temporary root.
    environment.insert(QStringLiteral("MANPATH"), root.filePath(QStringLiteral("usr/share/man")));
    const FinishedProcess verified = runToEnd(QStringLiteral(KLV_SYSTEMD_ANALYZE),
                                              {QStringLiteral("verify"), QStringLiteral("--root=") + root.path(),
                                               unitDir + QStringLiteral("/klv640d.service")},
                                              environment);
    QVERIFY2(verified.exitCode == 0, verified.standardError.constData());
    // Exit code 0 is not enough: any warning printed on either output also fails the test.
    QCOMPARE(verified.standardError + verified.standardOutput, QByteArray());
}

// systemd's own rating of the unit's sandbox, offline, as installed: at most 2.0 of 10 (what
// stays open is the network the service is for, and the netlink and local sockets name lookups
// use).
void TestPackage::serviceUnitExposure()
{
    if (!KLV_HAS_DAEMON)
        QSKIP("this tree builds no klv640d");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Turns off coloured output so escape codes cannot split the line the pattern below looks for.
    environment.insert(QStringLiteral("SYSTEMD_COLORS"), QStringLiteral("0"));
    const FinishedProcess rated = runToEnd(
        QStringLiteral(KLV_SYSTEMD_ANALYZE),
        {QStringLiteral("security"), QStringLiteral("--offline=true"), QStringLiteral("--no-pager"),
         unpacked(QStringLiteral(KLV_SYSTEMD_UNIT_DIR "/klv640d.service").mid(1))},
        environment);
    QVERIFY2(rated.exitCode == 0, rated.standardError.constData());
    // The level is printed with one decimal, so a report of "1.7" reads as 1.7 and passes, while
    // "2.1" fails.
    const QRegularExpressionMatch overall =
        QRegularExpression(QStringLiteral("Overall exposure level for klv640d\\.service: (\\d+\\.\\d)"))
            .match(QString::fromUtf8(rated.standardOutput));
    QVERIFY2(overall.hasMatch(), rated.standardOutput.constData());
    const double exposure = overall.captured(1).toDouble();
    // The failure message carries the whole report, so the settings that raised the level can be
    // read from it.
    QVERIFY2(exposure <= 2.0, qPrintable(QStringLiteral("exposure %1:\n").arg(exposure) + QString::fromUtf8(rated.standardOutput)));
}

void TestPackage::maintainerScripts_data()
{
    QTest::addColumn<QString>("script");
    // The three maintainer scripts the package must carry.
    for (const char *script : {"postinst", "prerm", "postrm"})
        QTest::newRow(script) << QString::fromLatin1(script);
}

// Each script is in the package, runs (executable, a shell script sh reads) and exits 0 at its
// end whatever systemd answered, as dpkg wants.
void TestPackage::maintainerScripts()
{
    if (!KLV_HAS_DAEMON)
        QSKIP("this tree builds no klv640d");
    QFETCH(QString, script);
    // m_control holds the control archive extracted in initTestCase.
    const QFileInfo file(m_control.filePath(script));
    QVERIFY2(file.isFile(), qPrintable(script));
    QVERIFY(file.isExecutable());
    QFile text(file.filePath());
    QVERIFY(text.open(QIODevice::ReadOnly));
    const QByteArray contents = text.readAll();
    // The first line must be exactly this interpreter line, and set -e must stand on a line of its
    // own.
    QVERIFY(contents.startsWith("#!/bin/sh\n"));
    QVERIFY(contents.contains("\nset -e\n"));
    // The unit name has to appear single-quoted, as the script writes it.
    QVERIFY(contents.contains("'klv640d.service'"));
    // sh -n only parses the script, so nothing in it runs on this machine.
    const FinishedProcess parsed = runToEnd(QStringLiteral("sh"), {QStringLiteral("-n"), file.filePath()});
    QVERIFY2(parsed.exitCode == 0, parsed.standardError.constData());
}

// lintian warns of nothing in the scripts or the unit they register (errors anywhere in the
// package fail package_lintian).
void TestPackage::maintainerScriptsPassLintian()
{
    if (!KLV_HAS_DAEMON)
        QSKIP("this tree builds no klv640d");
    // Skips when the build found no lintian program and left its path empty.
    if (QByteArray(KLV_LINTIAN).isEmpty())
        QSKIP("no lintian here");
    QProcess lintian;
    lintian.start(QStringLiteral(KLV_LINTIAN), {QStringLiteral(KLV_PACKAGE_FILE)});
    // Allows lintian up to five minutes; only its words are judged, not its exit code.
    QVERIFY(lintian.waitForFinished(300000));
    const QByteArray said = lintian.readAllStandardOutput() + lintian.readAllStandardError();
    // Any line naming one of these, for example a tag that mentions klv640d.service, fails with
    // that line as the message.
    for (const QByteArray &line : said.split('\n')) {
        for (const char *about : {"postinst", "prerm", "postrm", "maintainer-script", "systemd", "klv640d.service"})
            QVERIFY2(!line.contains(about), line.constData());
    }
}

void TestPackage::maintainerScriptCalls_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("systemdRuns");
    // The stub answers deb-systemd-helper debian-installed with this value.
    QTest::addColumn<bool>("installedBefore"); // the unit was installed by an earlier version
    QTest::addColumn<bool>("enabled");         // the administrator had enabled it
    // The commands the stubs must have recorded, in order, each as the program name followed by
    // its arguments.
    QTest::addColumn<QStringList>("calls");

    const QString unit = QStringLiteral("klv640d.service");
    const QString helper = QStringLiteral("deb-systemd-helper ");
    const QString invoke = QStringLiteral("deb-systemd-invoke ");
    const QString reload = QStringLiteral("systemctl --system daemon-reload");
    const QStringList install{QStringLiteral("configure")};
    // dpkg gives postinst configure the previously configured version as its second argument; its
    // presence is what marks an upgrade.
    const QStringList upgrade{QStringLiteral("configure"), QStringLiteral("0.9")};
    // Prefixes shared by the rows below: a fresh install only asks whether the unit was installed
    // before, an upgrade also unmasks it and asks whether it was enabled.
    const QStringList registered{helper + "debian-installed " + unit};
    const QStringList unmasked{helper + "debian-installed " + unit, helper + "unmask " + unit,
                               helper + "--quiet was-enabled " + unit};

    // Installed: registered with systemd, not enabled, not started.
    QTest::newRow("install") << "postinst" << install << true << false << false
                             << registered + QStringList{helper + "update-state " + unit, reload};
    // Without /run/systemd/system the script skips the daemon reload but still records the unit's
    // state.
    QTest::newRow("install without systemd") << "postinst" << install << false << false << false
                                             << registered + QStringList{helper + "update-state " + unit};
    // Upgraded: an enabled service stays enabled, a running one runs the new program.
    QTest::newRow("upgrade, enabled") << "postinst" << upgrade << true << true << true
                                      << unmasked + QStringList{helper + "enable " + unit, helper + "update-state " + unit,
                                                                reload, invoke + "try-restart " + unit};
    // Not enabled, so no enable call; the service is still restarted only if it is already
    // running.
    QTest::newRow("upgrade, not enabled") << "postinst" << upgrade << true << true << false
                                          << unmasked + QStringList{helper + "update-state " + unit, reload,
                                                                    invoke + "try-restart " + unit};
    // Enabled state is still kept, but with no systemd running there is neither a reload nor a
    // restart.
    QTest::newRow("upgrade without systemd") << "postinst" << upgrade << false << true << true
                                             << unmasked + QStringList{helper + "enable " + unit, helper + "update-state " + unit};
    // Removed: stopped first, then forgotten; purged: its enabling links go too.
    QTest::newRow("remove: stop") << "prerm" << QStringList{QStringLiteral("remove")} << true << true << true
                                  << QStringList{invoke + "stop " + unit};
    // With no systemd running, prerm calls nothing at all.
    QTest::newRow("remove without systemd: stop") << "prerm" << QStringList{QStringLiteral("remove")} << false << true << true
                                                  << QStringList{};
    // prerm during an upgrade leaves the service running; postinst of the new version restarts it
    // with try-restart.
    QTest::newRow("upgrade: not stopped") << "prerm" << QStringList{QStringLiteral("upgrade"), QStringLiteral("1.1")} << true
                                          << true << true << QStringList{};
    QTest::newRow("remove: reload") << "postrm" << QStringList{QStringLiteral("remove")} << true << true << true
                                    << QStringList{reload};
    // Purging only forgets the enabling state; this row records no daemon reload.
    QTest::newRow("purge") << "postrm" << QStringList{QStringLiteral("purge")} << true << true << true
                           << QStringList{helper + "purge " + unit};
    QTest::newRow("upgrade: nothing after") << "postrm" << QStringList{QStringLiteral("upgrade"), QStringLiteral("1.1")}
                                            << true << true << true << QStringList{};
}

// The scripts as dpkg runs them, with deb-systemd-helper, deb-systemd-invoke and systemctl
// replaced by stubs that record each call, in a mount namespace of their own where /run is
// empty but for /run/systemd/system when systemd is to run: nothing of this machine is touched.
void TestPackage::maintainerScriptCalls()
{
    if (!KLV_HAS_DAEMON)
        QSKIP("this tree builds no klv640d");
    QFETCH(QString, script);
    QFETCH(QStringList, arguments);
    QFETCH(bool, systemdRuns);
    QFETCH(bool, installedBefore);
    QFETCH(bool, enabled);
    QFETCH(QStringList, calls);

    // A new user namespace that maps the caller to root makes it possible to mount inside a
    // private mount namespace.
    const QStringList sandbox{QStringLiteral("--user"), QStringLiteral("--map-root-user"), QStringLiteral("--mount")};
    // A trial run of true shows whether this system allows such namespaces; if not, the test skips
    // instead of failing.
    if (runToEnd(QStringLiteral(KLV_UNSHARE), sandbox + QStringList{QStringLiteral("true")}).exitCode != 0)
        QSKIP("no user and mount namespaces here to run the scripts in");

    QTemporaryDir stubs;
    QVERIFY(stubs.isValid());
    // Each stub appends its name and arguments to the log, answers the two yes-or-no questions
    // from the environment and exits 0 for every other call.
    const QByteArray stub = R"(#!/bin/sh
echo "$(basename "$0") $*" >> "$KLV_CALLS"
case "$(basename "$0") $*" in
    "deb-systemd-helper debian-installed "*) [ "$KLV_INSTALLED_BEFORE" = 1 ] ;;
    "deb-systemd-helper --quiet was-enabled "*) [ "$KLV_ENABLED" = 1 ] ;;
esac
)";
    for (const char *name : {"deb-systemd-helper", "deb-systemd-invoke", "systemctl"}) {
        QFile file(stubs.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(stub), stub.size());
        file.close();
        // Only the owner may read, write and run the stubs.
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    const QString log = stubs.filePath(QStringLiteral("calls"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without DPKG_ROOT the scripts act on the root as seen inside the sandbox.
    environment.remove(QStringLiteral("DPKG_ROOT"));
    // The stub directory comes first on PATH, so the stubs shadow the real deb-systemd-helper,
    // deb-systemd-invoke and systemctl.
    environment.insert(QStringLiteral("PATH"), stubs.path() + QStringLiteral(":/usr/sbin:/usr/bin:/sbin:/bin"));
    environment.insert(QStringLiteral("KLV_CALLS"), log);
    environment.insert(QStringLiteral("KLV_INSTALLED_BEFORE"), installedBefore ? QStringLiteral("1") : QStringLiteral("0"));
    environment.insert(QStringLiteral("KLV_ENABLED"), enabled ? QStringLiteral("1") : QStringLiteral("0"));
    environment.insert(QStringLiteral("KLV_SYSTEMD_RUNS"), systemdRuns ? QStringLiteral("1") : QStringLiteral("0"));
    // A fresh tmpfs over /run hides this machine's /run/systemd/system, which is recreated only
    // when systemd is to run; exec then replaces the shell with the script.
    const QString inSandbox = QStringLiteral(
        "mount -t tmpfs tmpfs /run && { [ \"$KLV_SYSTEMD_RUNS\" = 0 ] || mkdir -p /run/systemd/system; } && exec \"$@\"");
    // "sandbox" becomes $0 of the inner shell, so $@ is the script and its arguments, for example
    // postinst configure 0.9.
    const FinishedProcess ran = runToEnd(QStringLiteral(KLV_UNSHARE),
                                         sandbox + QStringList{QStringLiteral("sh"), QStringLiteral("-c"), inSandbox,
                                                               QStringLiteral("sandbox"), m_control.filePath(script)}
                                             + arguments,
                                         environment);
    // The scripts must exit 0 in every case, including those where systemd is absent.
    QVERIFY2(ran.exitCode == 0, ran.standardError.constData());

    QFile recorded(log);
    QStringList made;
    // A script that calls nothing never creates the log, which leaves the list empty, as the rows
    // with no calls expect.
    if (recorded.open(QIODevice::ReadOnly))
        made = QString::fromUtf8(recorded.readAll()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(made, calls);
}

void TestPackage::windowShowsWithItsIcon()
{
    // The display lives until the end of this test, and its destructor stops the server.
    VirtualDisplay display;
    QVERIFY(display.start());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removing the Wayland display and forcing xcb makes the program open its window on the
    // virtual X server.
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("DISPLAY"), display.name());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // The unpacked icon theme, where a desktop finds the installed one.
    environment.insert(QStringLiteral("XDG_DATA_DIRS"), m_root.filePath(QStringLiteral("usr/share")));

    // A unit on the address given: --host only fills the box, so it is never reached.
    QTcpServer unit;
    // Something listens at the address the program is given; if the program connected, the check
    // at the end would see it.
    QVERIFY(unit.listen(QHostAddress(QStringLiteral("127.0.0.97")), 10001));

    QProcess window;
    window.setProcessEnvironment(environment);
    window.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    window.start(unpacked(QStringLiteral("usr/bin/klv640")), {QStringLiteral("--host"), QStringLiteral("127.0.0.97")});
    QVERIFY(window.waitForStarted());

    // xwininfo and xprop find the window by its exact title as it stands in WindowTitle.
    const QStringList byTitle{QStringLiteral("-display"), display.name(), QStringLiteral("-name"), WindowTitle};
    QByteArray seen;
    // Polls until the window is viewable or the program has ended; seen keeps the last xwininfo
    // output for the checks below.
    QTRY_VERIFY_WITH_TIMEOUT(
        window.state() != QProcess::Running ||
            (seen = runToEnd(QStringLiteral(KLV_XWININFO), byTitle, environment).standardOutput).contains("IsViewable"),
        20000);
    QVERIFY2(window.state() == QProcess::Running, "the window program ended");
    // The window must come up exactly 549 pixels wide.
    QVERIFY(seen.contains("Width: 549"));
    const FinishedProcess icon =
        runToEnd(QStringLiteral(KLV_XPROP), byTitle + QStringList{QStringLiteral("_NET_WM_ICON")}, environment);
    // The property is listed with its type only when the window manager icon property is set on
    // the window.
    QVERIFY2(icon.standardOutput.contains("_NET_WM_ICON(CARDINAL)"), icon.standardOutput.constData());

    // The program is stopped before the listener is checked, so any connection made during its
    // whole run would be pending by then.
    window.terminate();
    QVERIFY(window.waitForFinished(5000));
    QVERIFY(!unit.hasPendingConnections());
}

// QTEST_GUILESS_MAIN supplies main with a core application, since the window runs in its own
// process and is only inspected from outside.
QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
