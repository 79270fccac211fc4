// Every example of the README, of the pages in docs/ and of the manuals, run as a reader would
// run it: the pages' lines that begin with "$ " and the commands of the manuals' EXAMPLES, in one
// folder, one after the other, with the built programs first on the PATH: the README first, then
// the pages in the order of their names (scenes.md goes on with klv640ctl.md's session), then the
// manuals (klv640ctl's checks the update file that klv640ctl.md makes). What a page's command prints
// (standard output and error as a terminal shows them) must be what the page shows under it; a manual
// shows no output, so its commands must succeed. A command ending in "&" keeps running (a
// simulated unit) until the test ends; a window the example opens is opened here, in-process,
// and must hold the address and port its text says.
#include "app/commandline.h"
#include "app/controllerwindow.h"
#include "app/module1.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

namespace {

struct Example
{
    QString place;   // file:line
    QString command; // as the reader types it
    QString comment; // the words beside or below it
    bool outputShown = false;
    QString output;  // what it prints, as shown
};

QByteArray sourceFile(const QString &name)
{
    QFile file(QStringLiteral(KLV_SOURCE_DIR "/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The "$ " lines of a page's sh blocks, each with the lines under it up to a blank line, a
// comment line or the next command.
QList<Example> pageExamples(const QString &page)
{
    QList<Example> examples;
    const QStringList lines = QString::fromUtf8(sourceFile(page)).split(u'\n');
    bool inBlock = false;
    Example *current = nullptr;
    for (qsizetype at = 0; at < lines.size(); ++at) {
        const QString &line = lines[at];
        if (line.startsWith(QStringLiteral("```"))) {
            inBlock = !inBlock && line == QStringLiteral("```sh");
            current = nullptr;
        } else if (inBlock && line.startsWith(QStringLiteral("$ "))) {
            static const QRegularExpression comment(QStringLiteral("^(.*?)\\s{2,}# (.*)$"));
            const QRegularExpressionMatch match = comment.match(line.mid(2));
            examples.append({QStringLiteral("%1:%2").arg(page).arg(at + 1),
                             match.hasMatch() ? match.captured(1) : line.mid(2), match.captured(2), true, {}});
            current = &examples.last();
        } else if (inBlock && current && !line.isEmpty() && !line.startsWith(u'#')) {
            current->output += line + u'\n';
        } else {
            current = nullptr;
        }
    }
    return examples;
}

// The README, then every page in docs/ by name.
QStringList pages()
{
    QStringList pages{QStringLiteral("README.md")};
    const QDir docs(QStringLiteral(KLV_SOURCE_DIR "/docs"));
    for (const QString &name : docs.entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name))
        pages << QStringLiteral("docs/") + name;
    return pages;
}

QString unroff(QString text)
{
    static const QRegularExpression fonts(QStringLiteral("\\\\f[BIRP]"));
    return text.remove(fonts).replace(QStringLiteral("\\-"), QStringLiteral("-")).replace(QStringLiteral("\\e"),
                                                                                            QStringLiteral("\\"));
}

// The EXAMPLES of a help2man include: each ".TP", its ".B" command and the words under it.
QList<Example> manualExamples(const QString &name)
{
    QList<Example> examples;
    const QStringList lines = QString::fromUtf8(sourceFile(QStringLiteral("packaging/man/") + name)).split(u'\n');
    bool inExamples = false;
    for (qsizetype at = 0; at < lines.size(); ++at) {
        const QString &line = lines[at];
        if (line.startsWith(u'['))
            inExamples = line == QStringLiteral("[EXAMPLES]");
        else if (inExamples && line == QStringLiteral(".TP") && at + 1 < lines.size()
                 && lines[at + 1].startsWith(QStringLiteral(".B "))) {
            examples.append({QStringLiteral("packaging/man/%1:%2").arg(name).arg(at + 2),
                             unroff(lines[at + 1].mid(3)), {}, false, {}});
            ++at;
        } else if (inExamples && !examples.isEmpty() && line != QStringLiteral(".TP")) {
            examples.last().comment += unroff(line.startsWith(QStringLiteral(".B ")) ? line.mid(3) : line) + u' ';
        }
    }
    return examples;
}

} // namespace

Q_DECLARE_METATYPE(Example)

class TestExamples : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void examples_data();
    void examples();
    void cleanupTestCase();

private:
    std::unique_ptr<QProcess> startShell(const QString &command);
    void runInTheBackground(const Example &example);
    void runToItsEnd(const Example &example);
    void openTheWindow(const Example &example);

    QTemporaryDir m_folder;
    std::vector<std::unique_ptr<QProcess>> m_background;
};

void TestExamples::initTestCase()
{
    QVERIFY(m_folder.isValid());
    // Each page that the examples are known to live in still has them.
    for (const char *page : {"README.md", "docs/window.md", "docs/klv640ctl.md", "docs/scenes.md", "docs/klv640d.md"})
        QVERIFY2(!pageExamples(QString::fromLatin1(page)).isEmpty(), page);
}

void TestExamples::examples_data()
{
    QTest::addColumn<Example>("example");
    QList<Example> all;
    for (const QString &page : pages())
        all += pageExamples(page);
    for (const char *manual : {"klv640.h2m", "klv640-sim.h2m", "klv640ctl.h2m", "klv640d.h2m"})
        all += manualExamples(QString::fromLatin1(manual));
    for (const Example &example : all)
        QTest::newRow(qPrintable(example.place + u' ' + example.command)) << example;
}

void TestExamples::examples()
{
    QFETCH(Example, example);
    const QStringList words = QProcess::splitCommand(example.command);
    QVERIFY(!words.isEmpty());
    if (example.command.endsWith(u'&'))
        runInTheBackground(example);
    else if (words.first() == QStringLiteral("klv640") && example.output.isEmpty())
        openTheWindow(example);
    else
        runToItsEnd(example);
}

void TestExamples::cleanupTestCase()
{
    for (const auto &process : m_background) {
        process->terminate();
        process->waitForFinished(5000);
    }
}

std::unique_ptr<QProcess> TestExamples::startShell(const QString &command)
{
    auto shell = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"), QStringLiteral(KLV_PROGRAM_DIR ":") + environment.value(QStringLiteral("PATH")));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    shell->setProcessEnvironment(environment);
    shell->setWorkingDirectory(m_folder.path());
    // One stream, in the order written, as a terminal shows the two.
    shell->setProcessChannelMode(QProcess::MergedChannels);
    shell->start(QStringLiteral("bash"), {QStringLiteral("-c"), command});
    return shell;
}

void TestExamples::runToItsEnd(const Example &example)
{
    const std::unique_ptr<QProcess> shell = startShell(example.command);
    QVERIFY(shell->waitForStarted());
    QVERIFY2(shell->waitForFinished(60000), qPrintable(example.command));
    const QString output = QString::fromUtf8(shell->readAll());
    if (example.outputShown)
        QCOMPARE(output, example.output);
    else
        QVERIFY2(shell->exitCode() == 0, qPrintable(output));
}

void TestExamples::runInTheBackground(const Example &example)
{
    // exec: the program itself is what the test ends at the end.
    m_background.push_back(startShell(QStringLiteral("exec ") + example.command.chopped(1)));
    QProcess *program = m_background.back().get();
    QVERIFY(program->waitForStarted());
    // It is ready once it has said what it says when started: the shown output, or its first line.
    const qsizetype lines = std::max<qsizetype>(1, example.output.count(u'\n'));
    QByteArray said;
    const bool ready = QTest::qWaitFor(
        [&] {
            said += program->readAll();
            return said.count('\n') >= lines || program->state() == QProcess::NotRunning;
        },
        10000);
    QVERIFY2(ready && program->state() == QProcess::Running, said.constData());
    if (example.outputShown)
        QCOMPARE(QString::fromUtf8(said), example.output);
}

void TestExamples::openTheWindow(const Example &example)
{
    const CommandLine commandLine = parseCommandLine(QProcess::splitCommand(example.command));
    QCOMPARE(commandLine.outcome, CommandLine::Outcome::Run);
    const auto window = Module1::Main();
    applyCommandLine(commandLine, *window);
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // The words say what the IP address box holds: "with ADDRESS in ...".
    static const QRegularExpression holds(QStringLiteral("with (\\S+) in "));
    const QRegularExpressionMatch match = holds.match(example.comment);
    QVERIFY2(match.hasMatch(), qPrintable(example.comment));
    QCOMPARE(window->txtHost->text(), match.captured(1));
    // ... and, when they name one, what the port box holds: "and PORT in its port box".
    static const QRegularExpression port(QStringLiteral("and (\\d+) in its port box"));
    const QRegularExpressionMatch portMatch = port.match(example.comment);
    QCOMPARE(window->portField->text(), portMatch.hasMatch() ? portMatch.captured(1) : QStringLiteral("10001"));
    QCOMPARE(window->sockMain.state(), 0);
}

QTEST_MAIN(TestExamples)
#include "tst_examples.moc"
