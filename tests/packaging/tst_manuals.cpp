// The manuals as built: each program's options, and for klv640ctl each command's own options
// in that command's part of the COMMANDS section, found in the manual as a reader gets it.
#include "tests/support/finishedprocess.h"

#include <QRegularExpression>
#include <QTest>

namespace {

const QStringList Commands{QStringLiteral("check"), QStringLiteral("dump"), QStringLiteral("level"),
                           QStringLiteral("mode"),  QStringLiteral("send"), QStringLiteral("watch")};

QString programPath(const QString &program) { return QStringLiteral(KLV_PROGRAM_DIR "/") + program; }

// The manual's text with the font changes and escapes that help2man writes taken out.
QString manualOf(const QString &program)
{
    const FinishedProcess gzip =
        runToEnd(QStringLiteral("gzip"), {QStringLiteral("-dc"), QStringLiteral(KLV_MANUAL_DIR "/%1.1.gz").arg(program)});
    QString text = QString::fromUtf8(gzip.standardOutput);
    static const QRegularExpression fonts(QStringLiteral("\\\\f[BIRP]"));
    text.remove(fonts);
    return text.replace(QStringLiteral("\\-"), QStringLiteral("-")).replace(QStringLiteral("\\e"), QStringLiteral("\\"));
}

// From a heading line that begins with `heading` to the next heading of the same or a higher level.
QString part(const QString &manual, const QString &heading)
{
    const qsizetype start = manual.indexOf(u'\n' + heading);
    if (start < 0)
        return {};
    static const QRegularExpression next(QStringLiteral("\\n\\.S[HS] "));
    const qsizetype end = manual.indexOf(next, start + 1);
    return manual.mid(start, end < 0 ? -1 : end - start);
}

// The options a help text lists, as "-H" and "--host".
QStringList optionsIn(const QByteArray &help)
{
    QStringList options;
    static const QRegularExpression option(QStringLiteral("^  (-\\S.*?)  "), QRegularExpression::MultilineOption);
    static const QRegularExpression name(QStringLiteral("--?[a-zA-Z][-a-zA-Z]*"));
    for (const QRegularExpressionMatch &match : option.globalMatch(QString::fromLocal8Bit(help))) {
        for (const QRegularExpressionMatch &each : name.globalMatch(match.captured(1)))
            options << each.captured();
    }
    return options;
}

} // namespace

class TestManuals : public QObject
{
    Q_OBJECT

private slots:
    void everyOptionOfTheProgram_data();
    void everyOptionOfTheProgram();
    void everyOptionOfEachCommand_data();
    void everyOptionOfEachCommand();
};

void TestManuals::everyOptionOfTheProgram_data()
{
    QTest::addColumn<QString>("program");
    for (const char *program : {"klv640", "klv640-sim", "klv640ctl", "klv640d"})
        QTest::newRow(program) << QString::fromLatin1(program);
}

void TestManuals::everyOptionOfTheProgram()
{
    QFETCH(QString, program);
    const FinishedProcess help = runToEnd(programPath(program), {QStringLiteral("--help")});
    QCOMPARE(help.exitCode, 0);
    const QStringList options = optionsIn(help.standardOutput);
    QVERIFY(options.contains(QStringLiteral("--version")));
    const QString manual = part(manualOf(program), QStringLiteral(".SH OPTIONS"));
    QVERIFY2(!manual.isEmpty(), qPrintable(program));
    for (const QString &option : options)
        QVERIFY2(manual.contains(option), qPrintable(option));
    QVERIFY(!manual.contains(QStringLiteral("--help-all")));
}

void TestManuals::everyOptionOfEachCommand_data()
{
    QTest::addColumn<QString>("command");
    for (const QString &command : Commands)
        QTest::newRow(qPrintable(command)) << command;
}

void TestManuals::everyOptionOfEachCommand()
{
    QFETCH(QString, command);
    const FinishedProcess help = runToEnd(programPath(QStringLiteral("klv640ctl")), {command, QStringLiteral("--help")});
    QCOMPARE(help.exitCode, 0);
    const QString manual = manualOf(QStringLiteral("klv640ctl"));
    const QString options = part(manual, QStringLiteral(".SH OPTIONS"));
    const QString own = part(manual, QStringLiteral(".SS \"klv640ctl %1").arg(command));
    QVERIFY2(!own.isEmpty(), qPrintable(manual));
    // What the command is, in its own words: the line after the usage.
    const QByteArray about = help.standardOutput.split('\n').value(1);
    QVERIFY2(own.contains(QString::fromLocal8Bit(about)), about.constData());
    // Each option is told either among the options every command takes or in the command's part.
    for (const QString &option : optionsIn(help.standardOutput)) {
        static const QRegularExpression told(QStringLiteral("(^|[^-\\w])%1($|[^-\\w])"));
        const QRegularExpression named(told.pattern().arg(QRegularExpression::escape(option)),
                                       QRegularExpression::MultilineOption);
        QVERIFY2(options.contains(named) || own.contains(named), qPrintable(option));
    }
}

QTEST_GUILESS_MAIN(TestManuals)
#include "tst_manuals.moc"
