// The window's own command line: read in-process, applied to a real window, and the built program
// run as a process for what must work without any display.
#include "app/commandline.h"
#include "app/controllerwindow.h"
#include "app/module1.h"
#include "tests/support/finishedprocess.h"
#include "version/programversion.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>

namespace {

// The loopback address the tests listen on to learn whether the window reaches out to the address
// it was given.
const QHostAddress QuietPeer(QStringLiteral("127.0.0.96"));

// The built program run to its end with no display at all: anything that reached the window
// system would abort instead of ending with an exit code.
FinishedProcess runWithoutDisplay(const QStringList &arguments)
{
    // Both display variables are dropped and xcb is forced, so the program has no display to open.
    // An inherited QT_QPA_PLATFORM, such as the offscreen one the tests run with, would otherwise
    // let it paint without a display.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return runToEnd(QStringLiteral(KLV_WINDOW_PROGRAM), arguments, environment);
}

// parseCommandLine expects a full argument list with the program name first, the way
// QCoreApplication::arguments gives it.
QStringList programAnd(const QStringList &arguments) { return QStringList{QStringLiteral("klv640")} + arguments; }

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void hostIsRead_data();
    void hostIsRead();
    void wrongCommandLine_data();
    void wrongCommandLine();
    void hostOnlyFillsTheBox();
    void noHostKeepsTheStartText();
    void hostAndPortFillTheBoxes();

    void programHelp();
    void programVersion();
    void programRejects_data();
    void programRejects();
};

void TestCommandLine::hostIsRead_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port"); // empty: the port box keeps its start text
    QTest::newRow("nothing") << QStringList{} << QString() << QString();
    QTest::newRow("separate value") << QStringList{QStringLiteral("--host"), QStringLiteral("192.168.1.20")}
                                    << QStringLiteral("192.168.1.20") << QString();
    QTest::newRow("joined value") << QStringList{QStringLiteral("--host=mixer-2.studio")}
                                  << QStringLiteral("mixer-2.studio") << QString();
    // A port is split off at the colon. With brackets, [::1]:10101 gives ::1 and 10101, while a
    // bare IPv6 address such as fe80::1:1010 stays whole because its colons belong to the address.
    QTest::newRow("host and port") << QStringList{QStringLiteral("--host"), QStringLiteral("127.0.0.1:10101")}
                                   << QStringLiteral("127.0.0.1") << QStringLiteral("10101");
    QTest::newRow("name and port") << QStringList{QStringLiteral("--host=mixer-2.studio:65535")}
                                   << QStringLiteral("mixer-2.studio") << QStringLiteral("65535");
    QTest::newRow("the default port written out") << QStringList{QStringLiteral("--host=10.0.0.7:10001")}
                                                  << QStringLiteral("10.0.0.7") << QStringLiteral("10001");
    QTest::newRow("IPv6 in brackets") << QStringList{QStringLiteral("--host"), QStringLiteral("[fe80::1]")}
                                      << QStringLiteral("fe80::1") << QString();
    QTest::newRow("IPv6 in brackets and port") << QStringList{QStringLiteral("--host"), QStringLiteral("[::1]:10101")}
                                               << QStringLiteral("::1") << QStringLiteral("10101");
    // Its last group is no port: a bare IPv6 address is all host.
    QTest::newRow("bare IPv6") << QStringList{QStringLiteral("--host"), QStringLiteral("fe80::1:1010")}
                               << QStringLiteral("fe80::1:1010") << QString();
    // Spaces around the value are trimmed before host and port are split.
    QTest::newRow("spaces around") << QStringList{QStringLiteral("--host"), QStringLiteral(" 10.0.0.7:1 ")}
                                   << QStringLiteral("10.0.0.7") << QStringLiteral("1");
}

void TestCommandLine::hostIsRead()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, host);
    QFETCH(QString, port);
    const CommandLine commandLine = parseCommandLine(programAnd(arguments));
    QCOMPARE(commandLine.outcome, CommandLine::Outcome::Run);
    QCOMPARE(commandLine.host, host);
    QCOMPARE(commandLine.port, port);
}

void TestCommandLine::wrongCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("complaint");
    // Only part of each message is matched: an unknown option or stray argument is named, and a
    // bad value is echoed after "not" or answered with the range hint.
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--connect")} << QStringLiteral("connect");
    QTest::newRow("host without value") << QStringList{QStringLiteral("--host")} << QStringLiteral("host");
    QTest::newRow("empty host") << QStringList{QStringLiteral("--host"), QStringLiteral("  ")}
                                << QStringLiteral("--host wants an address");
    QTest::newRow("host twice") << QStringList{QStringLiteral("--host=10.0.0.1"), QStringLiteral("--host=10.0.0.2")}
                                << QStringLiteral("more than once");
    QTest::newRow("stray argument") << QStringList{QStringLiteral("10.0.0.1")} << QStringLiteral("10.0.0.1");
    QTest::newRow("port 0") << QStringList{QStringLiteral("--host=10.0.0.1:0")}
                            << QStringLiteral("PORT from 1 to 65535");
    QTest::newRow("port 70000") << QStringList{QStringLiteral("--host=10.0.0.1:70000")}
                                << QStringLiteral("not 10.0.0.1:70000");
    QTest::newRow("port not a number") << QStringList{QStringLiteral("--host=10.0.0.1:x")}
                                       << QStringLiteral("not 10.0.0.1:x");
    QTest::newRow("colon without port") << QStringList{QStringLiteral("--host=10.0.0.1:")}
                                        << QStringLiteral("not 10.0.0.1:");
    QTest::newRow("IPv6 port 0") << QStringList{QStringLiteral("--host=[::1]:0")} << QStringLiteral("not [::1]:0");
    // Brackets are only taken around an IPv6 address; an IPv4 address inside them is rejected.
    QTest::newRow("brackets around no IPv6") << QStringList{QStringLiteral("--host=[10.0.0.1]:10101")}
                                             << QStringLiteral("not [10.0.0.1]:10101");
    // A slash can appear in no host name, so the whole argument is rejected.
    QTest::newRow("not a host name") << QStringList{QStringLiteral("--host=mixer/2:10101")}
                                     << QStringLiteral("not mixer/2:10101");
}

void TestCommandLine::wrongCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, complaint);
    const CommandLine commandLine = parseCommandLine(programAnd(arguments));
    QCOMPARE(commandLine.outcome, CommandLine::Outcome::Invalid);
    QVERIFY2(commandLine.text.contains(complaint), qPrintable(commandLine.text));
}

void TestCommandLine::hostOnlyFillsTheBox()
{
    // A unit listening on the very address given: the program must not reach out to it.
    QTcpServer unit;
    // Listens on port 10001, the port box's start text, at the address given. A connection the
    // window started on its own would land here.
    QVERIFY(unit.listen(QuietPeer, 10001));
    const CommandLine commandLine =
        parseCommandLine(programAnd({QStringLiteral("--host"), QuietPeer.toString()}));
    const auto window = Module1::Main();
    applyCommandLine(commandLine, *window);
    QCOMPARE(window->txtHost->text(), QuietPeer.toString());
    // State 0 is what a fresh window's socket reports, as windowItself checks. It is compared
    // before and after the window shows, so neither applying the host nor showing the window may
    // start a connection.
    QCOMPARE(window->sockMain.state(), 0);
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(window->sockMain.state(), 0);
    QVERIFY(!unit.hasPendingConnections());
}

void TestCommandLine::noHostKeepsTheStartText()
{
    const auto window = Module1::Main();
    applyCommandLine(parseCommandLine(programAnd({})), *window);
    // Without --host, both boxes keep the text the window starts with.
    QCOMPARE(window->txtHost->text(), QStringLiteral("0.0.0.0"));
    QCOMPARE(window->portField->text(), QStringLiteral("10001"));
}

void TestCommandLine::hostAndPortFillTheBoxes()
{
    // A service's unit port on the address given: still nothing reaches out to it.
    QTcpServer unitPort;
    // With no port given, listen picks a free one, which is not the box's 10001. That is how the
    // test shows the given port is the one used.
    QVERIFY(unitPort.listen(QuietPeer));
    const QString address = QStringLiteral("%1:%2").arg(QuietPeer.toString()).arg(unitPort.serverPort());
    const auto window = Module1::Main();
    applyCommandLine(parseCommandLine(programAnd({QStringLiteral("--host"), address})), *window);
    QCOMPARE(window->txtHost->text(), QuietPeer.toString());
    // The port box shows exactly the number given after the colon.
    QCOMPARE(window->portField->text(), QString::number(unitPort.serverPort()));
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(window->sockMain.state(), 0);
    QVERIFY(!unitPort.hasPendingConnections());
    // Connect goes to the port given, not the unit's own.
    window->cmdConnect->click();
    // The connection is made asynchronously, so the test polls for up to ten seconds for it to
    // arrive.
    QTRY_VERIFY_WITH_TIMEOUT(unitPort.hasPendingConnections(), 10000);
}

void TestCommandLine::programHelp()
{
    const FinishedProcess help = runWithoutDisplay({QStringLiteral("--help")});
    // --help ends with exit code 0 and prints its text to standard output only, before anything
    // needs a display.
    QCOMPARE(help.exitCode, 0);
    const QString text = QString::fromLocal8Bit(help.standardOutput);
    for (const char *option : {"--host <HOST[:PORT]>", "--help", "--version"})
        QVERIFY2(text.contains(QLatin1String(option)), option);
    QVERIFY(text.startsWith(QStringLiteral("Usage: ")));
    // Qt's own options are not taken, so none is offered.
    QVERIFY(!text.contains(QStringLiteral("--help-all")));
    // QCommandLineParser's built-in version option would list "-v, --version"; no "-v," shows that
    // --version has no short form here.
    QVERIFY(!text.contains(QStringLiteral("-v,")));
    QVERIFY(help.standardError.isEmpty());
}

void TestCommandLine::programVersion()
{
    const FinishedProcess version = runWithoutDisplay({QStringLiteral("--version")});
    QCOMPARE(version.exitCode, 0);
    // The exact text: program name, the built-in version string and a single newline.
    QCOMPARE(version.standardOutput, QByteArray("klv640 ") + ProgramVersion + '\n');
}

void TestCommandLine::programRejects_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("complaint");
    // The expected text ends with a space, so it matches the whole option name and not just its
    // start.
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--bogus")} << QByteArray("unknown option: --bogus ");
    QTest::newRow("unknown short option") << QStringList{QStringLiteral("-x")} << QByteArray("unknown option: -x ");
    // Qt's own options are not taken, and are named as written.
    QTest::newRow("Qt's -platform") << QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen")}
                                    << QByteArray("unknown option: -platform ");
    QTest::newRow("no help-all") << QStringList{QStringLiteral("--help-all")} << QByteArray("unknown option: --help-all ");
    // -v means --verbose where a program has one; here it is nothing.
    QTest::newRow("no -v") << QStringList{QStringLiteral("-v")} << QByteArray("unknown option: -v ");
    // A missing value is reported with the option name in quotes.
    QTest::newRow("host without value") << QStringList{QStringLiteral("--host")} << QByteArray("'--host'");
    QTest::newRow("good host, stray argument")
        << QStringList{QStringLiteral("--host"), QStringLiteral("10.0.0.1"), QStringLiteral("extra")}
        << QByteArray("extra");
    // A port outside 1 to 65535 gets the usage hint, the same as any other malformed --host value.
    QTest::newRow("port out of range") << QStringList{QStringLiteral("--host"), QStringLiteral("127.0.0.1:70000")}
                                       << QByteArray("--host wants HOST, HOST:PORT");
}

void TestCommandLine::programRejects()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, complaint);
    const FinishedProcess rejected = runWithoutDisplay(arguments);
    // A rejected line exits with 2 and writes nothing to standard output.
    QCOMPARE(rejected.exitCode, 2);
    QVERIFY(rejected.standardOutput.isEmpty());
    QVERIFY2(rejected.standardError.startsWith("klv640: "), rejected.standardError.constData());
    QVERIFY2(rejected.standardError.contains(complaint), rejected.standardError.constData());
    // One newline that is also the last byte means exactly one line with nothing after it.
    QCOMPARE(rejected.standardError.count('\n'), 1);
    QVERIFY(rejected.standardError.endsWith('\n'));
}

QTEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
