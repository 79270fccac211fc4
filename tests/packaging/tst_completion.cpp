// Bash completion for klv640ctl: the completion file sourced into a real bash and asked, word
// by word, as bash asks it when Tab is pressed.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The words offered for a command line whose last word is the one being completed.
QStringList offered(const QStringList &words)
{
    QProcess bash;
    const QString script = QStringLiteral(
        "source \"$1\" || exit 3; shift; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); "
        "_klv640ctl; printf '%s\\n' \"${COMPREPLY[@]}\"");
    // Bash gets the script and then "bash" as $0, the completion file as $1, the program name and
    // the words; after the shift, COMP_WORDS holds the whole command line and COMP_CWORD indexes
    // its last word, just as bash sets them on Tab. For example, words {"level", ""} give
    // COMP_WORDS=(klv640ctl level "") and COMP_CWORD=2.
    bash.start(QStringLiteral("bash"), QStringList{QStringLiteral("-c"), script, QStringLiteral("bash"),
                                                   QStringLiteral(KLV_COMPLETION), QStringLiteral("klv640ctl")} +
                                           words);
    // A source failure exits with 3, and a timeout or any other nonzero exit does the same job:
    // the result becomes a single entry carrying bash's stderr, so the comparison fails and shows
    // why.
    if (!bash.waitForFinished(10000) || bash.exitCode() != 0)
        return {QStringLiteral("<bash failed: %1>").arg(QString::fromLocal8Bit(bash.readAllStandardError()))};
    // An empty COMPREPLY still makes printf print one empty line; SkipEmptyParts drops it, so
    // "nothing offered" compares equal to an empty list.
    QStringList result = QString::fromLocal8Bit(bash.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // Sorted because the completion function may fill COMPREPLY in any order, and the expected
    // lists are compared whole.
    result.sort();
    return result;
}

// Takes its argument by value and sorts that copy, so expected lists can be written in a readable
// order and still match the sorted result of offered().
QStringList sorted(QStringList words)
{
    words.sort();
    return words;
}

// Counts down from first to last, both included, and returns an empty list when first is below
// last. For example, levelsFrom(12, -39) yields 52 strings from "12" to "-39".
QStringList levelsFrom(int first, int last)
{
    QStringList levels;
    for (int level = first; level >= last; --level)
        levels << QString::number(level);
    return levels;
}

} // namespace

class TestCompletion : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void offers_data();
    void offers();
    void optionsWhereTheyBelong_data();
    void optionsWhereTheyBelong();
    void everyOptionTheProgramTakes_data();
    void everyOptionTheProgramTakes();

private:
    // Holds the empty files that the filename rows complete against; it must stay valid from
    // initTestCase until the data functions run.
    QTemporaryDir m_files;
};

void TestCompletion::initTestCase()
{
    QVERIFY(m_files.isValid());
    // Opening for writing creates each file empty, and the QFile closes it at the end of the loop
    // body. The "st" and "up" prefixes in the rows each match exactly one of these names.
    for (const char *name : {"studio.txt", "update.hex"}) {
        QFile file(m_files.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
}

void TestCompletion::offers_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QStringList>("expected");
    // The trailing slash makes the directory part of every typed prefix, so completion matches
    // names inside it and returns full paths.
    const QString files = m_files.path() + QStringLiteral("/");
    const QStringList commands{QStringLiteral("check"), QStringLiteral("dump"), QStringLiteral("level"),
                               QStringLiteral("mode"), QStringLiteral("ports"), QStringLiteral("scene"),
                               QStringLiteral("send"), QStringLiteral("watch")};

    // A null QString is the empty word under the cursor, so every command is offered.
    QTest::newRow("commands") << QStringList{QString()} << commands;
    QTest::newRow("command begun") << QStringList{QStringLiteral("l")} << QStringList{QStringLiteral("level")};
    QTest::newRow("host option begun") << QStringList{QStringLiteral("--ho")}
                                       << QStringList{QStringLiteral("--host"), QStringLiteral("--hosts")};
    // An empty expectation means the completion stays silent for the word after -H instead of
    // offering commands or files.
    QTest::newRow("host value is not guessed") << QStringList{QStringLiteral("-H"), QString()} << QStringList{};
    QTest::newRow("command after host value")
        << QStringList{QStringLiteral("-H"), QStringLiteral("10.0.0.1:10001"), QStringLiteral("--json"),
                       QStringLiteral("d")}
        << QStringList{QStringLiteral("dump")};
    QTest::newRow("command after timeout value")
        << QStringList{QStringLiteral("--timeout"), QStringLiteral("500"), QStringLiteral("m")}
        << QStringList{QStringLiteral("mode")};
    QTest::newRow("hosts file") << QStringList{QStringLiteral("--hosts"), files + QStringLiteral("st")}
                                << QStringList{files + QStringLiteral("studio.txt")};
    QTest::newRow("check file") << QStringList{QStringLiteral("check"), files + QStringLiteral("up")}
                                << QStringList{files + QStringLiteral("update.hex")};
    QTest::newRow("send file") << QStringList{QStringLiteral("send"), files + QStringLiteral("up")}
                               << QStringList{files + QStringLiteral("update.hex")};
    QTest::newRow("channels") << QStringList{QStringLiteral("level"), QString()}
                              << sorted({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                                         QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"),
                                         QStringLiteral("input1"), QStringLiteral("input2"), QStringLiteral("input3"),
                                         QStringLiteral("input4"), QStringLiteral("input5"), QStringLiteral("output")});
    QTest::newRow("channel begun") << QStringList{QStringLiteral("level"), QStringLiteral("o")}
                                   << QStringList{QStringLiteral("output")};
    // Any level value: 12 down to -39 and "off" make 53 words; the channel before it does not
    // narrow the range.
    QTest::newRow("every value") << QStringList{QStringLiteral("level"), QStringLiteral("output"), QString()}
                                 << sorted(levelsFrom(12, -39) << QStringLiteral("off"));
    // Prefix "-3" matches "-3" itself and "-30" through "-39", so 11 values are expected, and no
    // other ones.
    QTest::newRow("negative value begun")
        << QStringList{QStringLiteral("level"), QStringLiteral("2"), QStringLiteral("-3")}
        << sorted(QStringList{QStringLiteral("-3")} + levelsFrom(-30, -39));
    QTest::newRow("off") << QStringList{QStringLiteral("level"), QStringLiteral("6"), QStringLiteral("o")}
                         << QStringList{QStringLiteral("off")};
    // After "level 6 off" one channel and value pair is complete, so the fourth word is a channel
    // again; "i" matches only the five inputs.
    QTest::newRow("the next pair's channel")
        << QStringList{QStringLiteral("level"), QStringLiteral("6"), QStringLiteral("off"), QStringLiteral("i")}
        << QStringList{QStringLiteral("input1"), QStringLiteral("input2"), QStringLiteral("input3"),
                       QStringLiteral("input4"), QStringLiteral("input5")};
    QTest::newRow("the next pair's value")
        << QStringList{QStringLiteral("level"), QStringLiteral("6"), QStringLiteral("off"), QStringLiteral("1"),
                       QStringLiteral("o")}
        << QStringList{QStringLiteral("off")};
    QTest::newRow("scene subcommands")
        << QStringList{QStringLiteral("scene"), QString()}
        << sorted({QStringLiteral("store"), QStringLiteral("recall"), QStringLiteral("undo"), QStringLiteral("go"),
                   QStringLiteral("back"), QStringLiteral("jump"), QStringLiteral("list"), QStringLiteral("delete"),
                   QStringLiteral("rename"), QStringLiteral("safe"), QStringLiteral("cues")});
    // The --show file and its value must not be taken as the scene subcommand, so "re" is still
    // completed from the subcommand list.
    QTest::newRow("scene subcommand after the show")
        << QStringList{QStringLiteral("scene"), QStringLiteral("--show"), files + QStringLiteral("studio.txt"),
                       QStringLiteral("re")}
        << QStringList{QStringLiteral("recall"), QStringLiteral("rename")};
    QTest::newRow("show file") << QStringList{QStringLiteral("scene"), QStringLiteral("--show"), files + QStringLiteral("st")}
                               << QStringList{files + QStringLiteral("studio.txt")};
    // Each value after "scene safe" and the name completes from the channel words; "n" matches
    // only "none".
    QTest::newRow("safe channels")
        << QStringList{QStringLiteral("scene"), QStringLiteral("safe"), QStringLiteral("Stage"), QStringLiteral("n")}
        << QStringList{QStringLiteral("none")};
    QTest::newRow("fade not guessed")
        << QStringList{QStringLiteral("scene"), QStringLiteral("recall"), QStringLiteral("A"), QStringLiteral("--fade"),
                       QString()}
        << QStringList{};
    QTest::newRow("modes") << QStringList{QStringLiteral("mode"), QString()}
                           << QStringList{QStringLiteral("local"), QStringLiteral("remote")};
    QTest::newRow("every seconds not guessed")
        << QStringList{QStringLiteral("watch"), QStringLiteral("--every"), QString()} << QStringList{};
}

void TestCompletion::offers()
{
    QFETCH(QStringList, words);
    QFETCH(QStringList, expected);
    QCOMPARE(offered(words), expected);
}

// Each row checks a few options that must appear and a few that must not, rather than the whole
// list, so unrelated options can be added without editing these rows.
void TestCompletion::optionsWhereTheyBelong_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");
    const QStringList common{QStringLiteral("-H"),     QStringLiteral("--host"),  QStringLiteral("--hosts"),
                             QStringLiteral("--timeout"), QStringLiteral("--jobs"), QStringLiteral("--json"),
                             QStringLiteral("--quiet"), QStringLiteral("-v"),      QStringLiteral("--help"),
                             QStringLiteral("--version")};
    const QStringList own{QStringLiteral("--position"), QStringLiteral("--force"), QStringLiteral("--dry-run"),
                          QStringLiteral("--every")};
    // Before any command only the global options belong; every command's own option is expected
    // absent.
    QTest::newRow("before the command") << QStringList{QStringLiteral("-")} << common << own;
    QTest::newRow("level") << QStringList{QStringLiteral("level"), QStringLiteral("-")}
                           << common + QStringList{QStringLiteral("--position"), QStringLiteral("--force")}
                           << QStringList{QStringLiteral("--dry-run"), QStringLiteral("--every")};
    // After "send", its own --dry-run and the global --host are both offered, but level's --force
    // and watch's --every are not.
    QTest::newRow("send") << QStringList{QStringLiteral("send"), QStringLiteral("--")}
                          << QStringList{QStringLiteral("--dry-run"), QStringLiteral("--host")}
                          << QStringList{QStringLiteral("--force"), QStringLiteral("--every")};
    QTest::newRow("watch") << QStringList{QStringLiteral("watch"), QStringLiteral("--")}
                           << QStringList{QStringLiteral("--every"), QStringLiteral("--json")}
                           << QStringList{QStringLiteral("--dry-run"), QStringLiteral("--position")};
    QTest::newRow("dump") << QStringList{QStringLiteral("dump"), QStringLiteral("--")}
                          << QStringList{QStringLiteral("--json")} << own;
    // The options are asked for after the scene subcommand word, so scene's own options must still
    // be found there.
    QTest::newRow("scene") << QStringList{QStringLiteral("scene"), QStringLiteral("recall"), QStringLiteral("--")}
                           << QStringList{QStringLiteral("--show"), QStringLiteral("--fade"), QStringLiteral("--force"),
                                          QStringLiteral("--unit"), QStringLiteral("--json")}
                           << QStringList{QStringLiteral("--dry-run"), QStringLiteral("--position")};
}

void TestCompletion::optionsWhereTheyBelong()
{
    QFETCH(QStringList, words);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    const QStringList got = offered(words);
    for (const QString &option : present)
        QVERIFY2(got.contains(option), qPrintable(option + QStringLiteral(" missing from ") + got.join(u' ')));
    // Only the offending option is reported, since the failure already says it was offered where
    // it should not be.
    for (const QString &option : absent)
        QVERIFY2(!got.contains(option), qPrintable(option));
}

void TestCompletion::everyOptionTheProgramTakes_data()
{
    QTest::addColumn<QString>("command");
    for (const char *command : {"check", "dump", "level", "mode", "ports", "scene", "send", "watch"})
        QTest::newRow(command) << QString::fromLatin1(command);
}

// What the program itself lists in its help is offered, so the two cannot drift apart.
void TestCompletion::everyOptionTheProgramTakes()
{
    QFETCH(QString, command);
    QProcess program;
    program.start(QStringLiteral(KLV_CTL_PROGRAM), {command, QStringLiteral("--help")});
    QVERIFY(program.waitForFinished(10000));
    const QString help = QString::fromLocal8Bit(program.readAllStandardOutput());
    QStringList listed;
    // Matches indented help lines that start with an optional short form "-x, " and then a long
    // option. Group 1 holds the short form, or nothing, and group 2 the long one.
    const QRegularExpression option(QStringLiteral("^\\s+(?:(-\\w), )?(--[\\w-]+)"),
                                    QRegularExpression::MultilineOption);
    for (const QRegularExpressionMatch &match : option.globalMatch(help)) {
        // "--help-all" is listed in the help but is not required among the completions.
        if (match.captured(2) != QStringLiteral("--help-all"))
            listed << match.captured(2);
        if (match.hasCaptured(1) && !match.captured(1).isEmpty())
            listed << match.captured(1);
    }
    // Without this guard, a help text in an unexpected layout would yield no matches and the loop
    // below would pass vacuously; the help is printed so the layout can be seen.
    QVERIFY2(listed.contains(QStringLiteral("--host")), qPrintable(help));
    // Completing a lone "-" after the command makes every option of that command a candidate,
    // short and long alike.
    const QStringList got = offered({command, QStringLiteral("-")});
    for (const QString &each : listed)
        QVERIFY2(got.contains(each), qPrintable(each + QStringLiteral(" missing from ") + got.join(u' ')));
}

// Runs the tests with a QCoreApplication, since no GUI is needed; the moc include after it is
// required because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestCompletion)
#include "tst_completion.moc"
