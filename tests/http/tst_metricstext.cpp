// The metrics exposition as a scraper reads it, in-process: a room's units under their address
// names, the histogram of each, and the service's OSC counters, checked by a reader of the text
// format of our own and by promtool where it is installed.
#include "http/metricstext.h"
#include "room/room.h"
#include "room/servicecounters.h"
#include "tests/http/exposition.h"

#include <QProcess>
#include <QTest>

namespace {

// Builds a unit that has only a name. A room made of such units is never started, so each one
// reads as down.
ShowUnit unitNamed(const QString &name)
{
    ShowUnit unit;
    unit.name = name;
    unit.host = QStringLiteral("127.0.0.9"); // never reached: the room is not started
    return unit;
}

} // namespace

class TestMetricsText : public QObject
{
    Q_OBJECT

private slots:
    void unitsUnderTheirAddressNames_data();
    void unitsUnderTheirAddressNames();
    void everyFamilyOfARoomNotUp();
    void oscPacketsByResult();
    void httpRefusalsByReason();
    void promtoolTakesIt();
};

// Each row pairs a unit name with the label value the exposition must give it. Letters, digits,
// hyphen, underscore and dot are kept, and every other character becomes one underscore. A
// character beyond 16 bits takes two UTF-16 units yet still gives a single underscore, so "Mic "
// followed by it becomes "Mic__". A combining accent counts as a character of its own, so "e" plus
// the accent becomes "e_".
void TestMetricsText::unitsUnderTheirAddressNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("label");
    QTest::newRow("kept as it is") << "Desk-2_left.main" << "Desk-2_left.main";
    QTest::newRow("space") << "Stage left" << "Stage_left";
    QTest::newRow("address and port") << "127.0.0.9:10001" << "127.0.0.9_10001";
    QTest::newRow("slash and quote") << "a/b\"c\\d" << "a_b_c_d";
    QTest::newRow("letter outside ASCII") << QStringLiteral("B\u00fchne 1") << "B_hne_1";
    QTest::newRow("character beyond 16 bits") << QStringLiteral("Mic \U0001F3A4") << "Mic__";
    QTest::newRow("combining accent") << QStringLiteral("e\u0301") << "e_";
}

void TestMetricsText::unitsUnderTheirAddressNames()
{
    QFETCH(QString, name);
    QFETCH(QString, label);
    const Room room({unitNamed(name)}, LinkKeeping(), QString());
    // The exposition is parsed by the reader in tests/http/exposition.h. A parse error fails
    // first, with the reader's own message, so malformed text is not reported as a wrong value.
    const Exposition metrics = Exposition::parse(metricsText(room, ServiceCounters()));
    QVERIFY2(metrics.error.isEmpty(), qPrintable(metrics.error));
    // The unit is looked up by its sanitised label. Its up gauge must read 0, because the room
    // never reached it.
    QCOMPARE(metrics.value(QStringLiteral("klv640_unit_up"), {{QStringLiteral("unit"), label}}), std::optional(0.0));
}

// Units never reached: down, no levels or mode (they would not be the units' own), every counter
// at zero and an empty histogram for each.
void TestMetricsText::everyFamilyOfARoomNotUp()
{
    const Room room({unitNamed(QStringLiteral("Left")), unitNamed(QStringLiteral("Right"))}, LinkKeeping(), QString());
    const Exposition metrics = Exposition::parse(metricsText(room, ServiceCounters()));
    QVERIFY2(metrics.error.isEmpty(), qPrintable(metrics.error));
    // The declared families and their TYPEs must equal this map exactly. A family that is added,
    // dropped or retyped fails here until the map is changed to match.
    const QMap<QString, QString> families{
        {QStringLiteral("klv640_unit_up"), QStringLiteral("gauge")},
        {QStringLiteral("klv640_level_position"), QStringLiteral("gauge")},
        {QStringLiteral("klv640_mode_remote"), QStringLiteral("gauge")},
        {QStringLiteral("klv640_commands_total"), QStringLiteral("counter")},
        {QStringLiteral("klv640_reconnects_total"), QStringLiteral("counter")},
        {QStringLiteral("klv640_command_seconds"), QStringLiteral("histogram")},
        {QStringLiteral("klv640_osc_packets_total"), QStringLiteral("counter")},
        {QStringLiteral("klv640_osc_messages_total"), QStringLiteral("counter")},
        {QStringLiteral("klv640_osc_held_bundles"), QStringLiteral("gauge")},
        {QStringLiteral("klv640_osc_held_bytes"), QStringLiteral("gauge")},
        {QStringLiteral("klv640_osc_bundles_held_total"), QStringLiteral("counter")},
        {QStringLiteral("klv640_osc_dropped_datagrams_total"), QStringLiteral("counter")},
        {QStringLiteral("klv640_http_refused_total"), QStringLiteral("counter")},
    };
    QCOMPARE(metrics.types, families);
    // Both families are declared but carry no samples.
    QVERIFY(metrics.named(QStringLiteral("klv640_level_position")).isEmpty());
    QVERIFY(metrics.named(QStringLiteral("klv640_mode_remote")).isEmpty());
    // Each known message result is already present at zero before anything is counted.
    for (const QString &result : ServiceCounters::OscMessageResults)
        QCOMPARE(metrics.value(QStringLiteral("klv640_osc_messages_total"), {{QStringLiteral("result"), result}}),
                 std::optional(0.0));
    // The held and dropped figures have no labels and start at zero.
    for (const char *name : {"klv640_osc_held_bundles", "klv640_osc_held_bytes", "klv640_osc_bundles_held_total",
                             "klv640_osc_dropped_datagrams_total"})
        QCOMPARE(metrics.value(QString::fromLatin1(name)), std::optional(0.0));
    for (const QString &unit : {QStringLiteral("Left"), QStringLiteral("Right")}) {
        const QMap<QString, QString> labels{{QStringLiteral("unit"), unit}};
        QCOMPARE(metrics.value(QStringLiteral("klv640_unit_up"), labels), std::optional(0.0));
        QCOMPARE(metrics.value(QStringLiteral("klv640_commands_total"), labels), std::optional(0.0));
        QCOMPARE(metrics.value(QStringLiteral("klv640_reconnects_total"), labels), std::optional(0.0));
        // A unit with no commands has an empty histogram: a count of zero and zero in the 0.1
        // bucket. Only that one bound is checked.
        QCOMPARE(metrics.value(QStringLiteral("klv640_command_seconds_count"), labels), std::optional(0.0));
        QCOMPARE(metrics.value(QStringLiteral("klv640_command_seconds_bucket"),
                               {{QStringLiteral("unit"), unit}, {QStringLiteral("le"), QStringLiteral("0.1")}}),
                 std::optional(0.0));
    }
}

void TestMetricsText::oscPacketsByResult()
{
    // A room with no units still exposes all of the service's OSC and HTTP counters.
    const Room room({}, LinkKeeping(), QString());
    ServiceCounters counters;
    for (int i = 0; i < 3; ++i)
        counters.countOscPacket(QStringLiteral("ok"));
    // Three "ok" and one "refused" are counted, so the expected values below are 3 and 1.
    counters.countOscPacket(QStringLiteral("refused"));
    // A result the counters do not know is counted under its own name, written as the format
    // wants it.
    counters.countOscPacket(QStringLiteral("odd \"one\"\\"));
    const Exposition metrics = Exposition::parse(metricsText(room, counters));
    QVERIFY2(metrics.error.isEmpty(), qPrintable(metrics.error));
    // Looks up one result's packet count. The odd result is passed here unescaped, so the reader
    // must undo the quote and backslash escapes for that match to hold.
    const auto packets = [&](const QString &result) {
        return metrics.value(QStringLiteral("klv640_osc_packets_total"), {{QStringLiteral("result"), result}});
    };
    QCOMPARE(packets(QStringLiteral("ok")), std::optional(3.0));
    QCOMPARE(packets(QStringLiteral("refused")), std::optional(1.0));
    QCOMPARE(packets(QStringLiteral("odd \"one\"\\")), std::optional(1.0));
    // Known results that were never counted still appear, each at zero.
    for (const QString &result : ServiceCounters::OscResults) {
        if (result != QStringLiteral("ok") && result != QStringLiteral("refused"))
            QCOMPARE(packets(result), std::optional(0.0));
    }
}

void TestMetricsText::httpRefusalsByReason()
{
    const Room room({}, LinkKeeping(), QString());
    ServiceCounters counters;
    counters.countHttpRefused(QStringLiteral("slow"));
    counters.countHttpRefused(QStringLiteral("slow"));
    const Exposition metrics = Exposition::parse(metricsText(room, counters));
    QVERIFY2(metrics.error.isEmpty(), qPrintable(metrics.error));
    // There is exactly one sample per known reason, so no unknown reason series appears alongside
    // them.
    QCOMPARE(metrics.named(QStringLiteral("klv640_http_refused_total")).size(), ServiceCounters::HttpRefusals.size());
    // Only "slow" was counted, twice, so it reads 2 and every other reason reads 0.
    for (const QString &reason : ServiceCounters::HttpRefusals)
        QCOMPARE(metrics.value(QStringLiteral("klv640_http_refused_total"), {{QStringLiteral("reason"), reason}}),
                 std::optional(reason == QStringLiteral("slow") ? 2.0 : 0.0));
}

// KLV_PROMTOOL holds the path of promtool when the build found one; without it the test is skipped
// rather than failed.
void TestMetricsText::promtoolTakesIt()
{
#ifndef KLV_PROMTOOL
    QSKIP("promtool is not installed (Debian's prometheus package has it)");
#else
    // A name with a space and one counted packet give promtool a sanitised label and a non-zero
    // counter to check, as well as the zeros.
    const Room room({unitNamed(QStringLiteral("Stage left")), unitNamed(QStringLiteral("Desk"))}, LinkKeeping(), QString());
    ServiceCounters counters;
    counters.countOscPacket(QStringLiteral("malformed"));
    QProcess promtool;
    // Merging the channels collects promtool's output from both stdout and stderr into one buffer,
    // which the failure messages show.
    promtool.setProcessChannelMode(QProcess::MergedChannels);
    promtool.start(QStringLiteral(KLV_PROMTOOL), {QStringLiteral("check"), QStringLiteral("metrics")});
    QVERIFY(promtool.waitForStarted());
    promtool.write(metricsText(room, counters));
    // Closing the write channel ends promtool's input so that it can finish within the 30-second
    // wait.
    promtool.closeWriteChannel();
    QVERIFY(promtool.waitForFinished(30000));
    const QByteArray said = promtool.readAll();
    QVERIFY2(promtool.exitCode() == 0, said.constData());
    // Passing needs both a zero exit code and no output at all, so any finding promtool prints
    // fails the test.
    QVERIFY2(said.trimmed().isEmpty(), said.constData());
#endif
}

QTEST_GUILESS_MAIN(TestMetricsText)
#include "tst_metricstext.moc"
