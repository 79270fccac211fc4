// klv640d's MQTT core on its own: the topics and what a command topic addresses, the payloads
// it publishes and reads (also from bytes that are not JSON or not UTF-8), and the Home
// Assistant discovery configs, each parsed back.
#include "link/protocol/levelscale.h"
#include "mqtt/format/discovery.h"
#include "mqtt/format/payloads.h"
#include "mqtt/format/topics.h"

#include <QTest>

#include <nlohmann/json.hpp>

#include <map>
#include <random>
#include <set>

using namespace mqtt;
using nlohmann::json;

// Registers the type so the serviceDiscovery data column can hold a list of scene names.
Q_DECLARE_METATYPE(std::vector<std::string>)

namespace {

// A view over the bytes, with no copy; zero bytes and bytes that are not UTF-8 are kept, as the "a
// zero byte" row needs.
std::string_view view(const QByteArray &bytes) { return {bytes.constData(), static_cast<std::size_t>(bytes.size())}; }
// The reverse of view(), copying exactly size() bytes, embedded zero bytes included.
QByteArray bytesOf(std::string_view text) { return QByteArray(text.data(), static_cast<qsizetype>(text.size())); }

// A base other than the default, so that no topic is right by accident.
TopicBase studio() { return TopicBase{"studio/klv", "ha", "main"}; }

json parsedBack(const std::string &payload)
{
    // With exceptions off, a payload that is not JSON becomes a discarded value. That value is
    // logged and compares unequal, so the test fails instead of throwing.
    const json value = json::parse(payload, nullptr, false);
    if (value.is_discarded())
        qWarning("not JSON: %s", payload.c_str());
    return value;
}

// JSON compared as its canonical text (keys sorted), which a failure also shows.
QByteArray shown(const json &value)
{
    // Compact text with no ASCII escaping. Bytes that are not UTF-8 become U+FFFD instead of
    // throwing. nlohmann's default object keeps keys sorted, so equal JSON gives equal text.
    return bytesOf(value.dump(-1, ' ', false, json::error_handler_t::replace));
}

// Each config by its topic; a topic given twice is a fault.
std::map<std::string, json> configsByTopic(const std::vector<RetainedMessage> &messages)
{
    std::map<std::string, json> configs;
    for (const RetainedMessage &message : messages) {
        // emplace keeps the first config for a topic and reports the second one.
        if (!configs.emplace(message.topic, parsedBack(message.payload)).second)
            qWarning("config topic twice: %s", message.topic.c_str());
    }
    return configs;
}

// The level config topics of unit "Stage_left" start with this; the channel number and "/config"
// follow, as in ".../Stage_left_level_3/config".
const QByteArray UnitBase = "ha/number/klv640_main/Stage_left_level_";

} // namespace

class TestMqttFormat : public QObject
{
    Q_OBJECT

private slots:
    void topics_data();
    void topics();
    void commandTargets_data();
    void commandTargets();
    void levelState_data();
    void levelState();
    void readLevel_data();
    void readLevel();
    void readMode_data();
    void readMode();
    void readRecall_data();
    void readRecall();
    void resultAndError();
    void unitDiscovery_data();
    void unitDiscovery();
    void unitDiscoveryEntities();
    void serviceDiscovery_data();
    void serviceDiscovery();
    void randomPayloadsAreRefusedWithAReason();
};

void TestMqttFormat::topics_data()
{
    QTest::addColumn<QByteArray>("topic");
    QTest::addColumn<QByteArray>("expected");
    // Every builder takes the base explicitly, and each row compares its result with the literal
    // topic.
    const TopicBase base = studio();
    const auto row = [](const char *name, const std::string &topic, const char *expected) {
        QTest::newRow(name) << bytesOf(topic) << QByteArray(expected);
    };
    row("availability", topic::availability(base), "studio/klv/status");
    row("link", topic::unitLink(base, "Stage_left"), "studio/klv/units/Stage_left/link");
    row("mode", topic::unitMode(base, "Stage_left"), "studio/klv/units/Stage_left/mode");
    row("level 1", topic::unitLevel(base, "Stage_left", 1), "studio/klv/units/Stage_left/level/1");
    row("level 6", topic::unitLevel(base, "Stage_left", 6), "studio/klv/units/Stage_left/level/6");
    // commandOf() turns a state topic into its command topic by adding "/set".
    row("command of a level", topic::commandOf(topic::unitLevel(base, "A", 3)), "studio/klv/units/A/level/3/set");
    row("command of the mode", topic::commandOf(topic::unitMode(base, "A")), "studio/klv/units/A/mode/set");
    row("recall", topic::showCommand(base, "recall"), "studio/klv/show/recall/set");
    row("go", topic::showCommand(base, "go"), "studio/klv/show/go/set");
    row("result", topic::showResult(base), "studio/klv/show/result");
    row("errors", topic::errors(base), "studio/klv/error");
    // Discovery topics use the base's second part ("ha"), not the state prefix.
    row("discovery status", topic::discoveryStatus(base), "ha/status");
    row("unit commands", topic::unitCommandFilter(base), "studio/klv/units/#");
    row("show commands", topic::showCommandFilter(base), "studio/klv/show/+/set");
    row("configs", topic::discoveryConfigFilter(base), "ha/+/klv640_main/+/config");
    // The default base is "klv640/service" with discovery under "homeassistant" and node
    // "service", as the two rows show.
    row("default base", topic::availability(TopicBase{}), "klv640/service/status");
    row("default discovery", topic::discoveryConfigFilter(TopicBase{}), "homeassistant/+/klv640_service/+/config");
}

void TestMqttFormat::topics()
{
    QFETCH(QByteArray, topic);
    QFETCH(QByteArray, expected);
    QCOMPARE(topic, expected);
}

void TestMqttFormat::commandTargets_data()
{
    QTest::addColumn<QByteArray>("topic");
    // Rows with kind -1 expect no command target at all; their unit and channel columns are
    // unused.
    QTest::addColumn<int>("kind"); // -1: no command
    QTest::addColumn<QByteArray>("unit");
    QTest::addColumn<int>("channel");
    using Kind = CommandTarget::Kind;
    // Each command row is named by its topic.
    const auto command = [](const char *topic, Kind kind, const char *unit = "", int channel = 0) {
        QTest::newRow(topic) << QByteArray(topic) << static_cast<int>(kind) << QByteArray(unit) << channel;
    };
    const auto none = [](const char *name, const QByteArray &topic) {
        QTest::newRow(name) << topic << -1 << QByteArray() << 0;
    };
    command("studio/klv/units/Stage_left/level/1/set", Kind::Level, "Stage_left", 1);
    command("studio/klv/units/Stage_left/level/6/set", Kind::Level, "Stage_left", 6);
    command("studio/klv/units/a.b-C_9/level/3/set", Kind::Level, "a.b-C_9", 3);
    command("studio/klv/units/Stage_left/mode/set", Kind::Mode, "Stage_left");
    // A unit named "set" is still a unit: its place in the topic decides, not the word.
    command("studio/klv/units/set/mode/set", Kind::Mode, "set");
    command("studio/klv/show/recall/set", Kind::Recall);
    command("studio/klv/show/go/set", Kind::Go);
    command("studio/klv/show/back/set", Kind::Back);
    command("studio/klv/show/undo/set", Kind::Undo);

    none("level state", "studio/klv/units/A/level/1");
    none("mode state", "studio/klv/units/A/mode");
    none("link state", "studio/klv/units/A/link");
    none("link set", "studio/klv/units/A/link/set");
    // Only channels 1 to 6, written as a single digit, are accepted; 0, 7, "01", "10" and "+1" are
    // refused.
    none("channel 0", "studio/klv/units/A/level/0/set");
    none("channel 7", "studio/klv/units/A/level/7/set");
    none("channel 01", "studio/klv/units/A/level/01/set");
    none("channel 10", "studio/klv/units/A/level/10/set");
    none("channel +1", "studio/klv/units/A/level/+1/set");
    none("no channel", "studio/klv/units/A/level/set");
    none("empty channel", "studio/klv/units/A/level//set");
    // A unit must be non-empty, must not be a wildcard, and must have no space and no bytes that
    // are not UTF-8.
    none("empty unit", "studio/klv/units//mode/set");
    none("wildcard unit", "studio/klv/units/+/mode/set");
    none("unit with a space", "studio/klv/units/Stage left/mode/set");
    none("unit not UTF-8", "studio/klv/units/\xff/mode/set");
    none("level get", "studio/klv/units/A/level/1/get");
    none("mode get", "studio/klv/units/A/mode/get");
    none("go get", "studio/klv/show/go/get");
    // "set" and the show actions match only in lower case, and "set" must be the last segment.
    none("set in capitals", "studio/klv/units/A/mode/SET");
    none("set twice", "studio/klv/units/A/mode/set/set");
    none("trailing slash", "studio/klv/units/A/mode/set/");
    none("show result", "studio/klv/show/result");
    none("show go state", "studio/klv/show/go");
    none("unknown action", "studio/klv/show/play/set");
    none("action in capitals", "studio/klv/show/GO/set");
    none("status", "studio/klv/status");
    none("error", "studio/klv/error");
    // The base must match whole segments: "studio/klvx" and "studio" are refused, as is a leading
    // slash.
    none("the base", "studio/klv");
    none("the base and a slash", "studio/klv/");
    none("a longer base", "studio/klvx/show/go/set");
    none("a shorter base", "studio/show/go/set");
    none("another base", "klv640/service/show/go/set");
    none("a leading slash", "/studio/klv/show/go/set");
    none("empty", "");
}

void TestMqttFormat::commandTargets()
{
    QFETCH(QByteArray, topic);
    QFETCH(int, kind);
    QFETCH(QByteArray, unit);
    QFETCH(int, channel);
    // Every row is read against the studio() base.
    const std::optional<CommandTarget> target = commandTarget(studio(), view(topic));
    QCOMPARE(target.has_value(), kind >= 0);
    if (!target)
        return;
    // Kind, unit and channel are checked only when a target was expected and found; the early
    // return covers the refused rows.
    QCOMPARE(static_cast<int>(target->kind), kind);
    QCOMPARE(bytesOf(target->unit), unit);
    QCOMPARE(target->channel, channel);
}

void TestMqttFormat::levelState_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<QByteArray>("expected");
    // db is 12 minus the position, so position 26 gives -14 dB. Off, position 52, reports db -40
    // with text "Off".
    QTest::newRow("top") << protocol::TopPosition << QByteArray(R"({"position": 0, "db": 12, "text": "12 dB"})");
    QTest::newRow("0 dB") << 12 << QByteArray(R"({"position": 12, "db": 0, "text": "0 dB"})");
    QTest::newRow("-14") << 26 << QByteArray(R"({"position": 26, "db": -14, "text": "-14 dB"})");
    QTest::newRow("lowest before Off") << 51 << QByteArray(R"({"position": 51, "db": -39, "text": "-39 dB"})");
    QTest::newRow("Off") << protocol::OffPosition << QByteArray(R"({"position": 52, "db": -40, "text": "Off"})");
}

void TestMqttFormat::levelState()
{
    QFETCH(int, position);
    QFETCH(QByteArray, expected);
    const std::string state = mqtt::levelState(position);
    // Compared as parsed JSON, so key order does not matter. The second check requires compact
    // text, with no ": " anywhere.
    QCOMPARE(shown(parsedBack(state)), shown(json::parse(view(expected))));
    QVERIFY2(state.find(": ") == std::string::npos, "compact JSON");
}

void TestMqttFormat::readLevel_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("position"); // -1: refused
    QTest::addColumn<QByteArray>("error"); // a part of the reason

    // Most refusals end with this common reason after a specific one; rows check only that their
    // part is contained.
    const QByteArray expected = "expected a level: whole dB from 12 to -40, \"Off\", or {\"position\": 0..52}";
    const auto level = [](const char *name, const QByteArray &payload, int position) {
        QTest::newRow(name) << payload << position << QByteArray();
    };
    const auto refused = [](const char *name, const QByteArray &payload, const QByteArray &error) {
        QTest::newRow(name) << payload << -1 << error;
    };
    // Whole dB map to position 12 minus dB: -6 gives 18, 12 gives 0, and -40 gives Off at 52.
    level("number -6", "-6", 18);
    level("number 12", "12", 0);
    level("number 0", "0", 12);
    level("number -39", "-39", 51);
    level("number -40 is Off", "-40", 52);
    // Values with a zero fraction or an exponent count as whole dB.
    level("number -40.0 is Off", "-40.0", 52);
    level("number -6.0", "-6.0", 18);
    level("number -6.00", "-6.00", 18);
    level("number with an exponent", "-6e0", 18);
    // Whitespace around a level is ignored, unlike readModeCommand, which refuses it.
    level("number with spaces", " -6\n", 18);
    level("text -6 dB", "-6 dB", 18);
    level("text -6dB", "-6dB", 18);
    // A "dB" suffix is optional, case-insensitive and may follow a space; a "+" sign is allowed in
    // text form.
    level("text +12", "+12", 0);
    level("text +12 DB", "+12 DB", 0);
    level("text -40 dB is Off", "-40 dB", 52);
    level("text -40.0dB is Off", "-40.0dB", 52);
    level("Off", "Off", 52);
    level("OFF", "OFF", 52);
    level("off with spaces", " off ", 52);
    // A JSON string is read as the text inside it, so "\"-6 dB\"" is -6.
    level("JSON text", "\"-6 dB\"", 18);
    level("JSON text Off", "\"Off\"", 52);
    level("position 0", R"({"position": 0})", 0);
    level("position 52", R"({"position": 52})", 52);
    // A JSON position with a zero fraction is accepted, and members other than "position" or "db"
    // are ignored.
    level("position 26.0", R"({"position": 26.0})", 26);
    level("position and more", R"({"position": 26, "by": "desk"})", 26);
    level("db -14", R"({"db": -14})", 26);
    level("db -40 is Off", R"({"db": -40})", 52);
    level("db 12", R"({"db": 12})", 0);
    level("db -6.0", R"({"db": -6.0})", 18);
    // 2 bytes of number plus 254 spaces is exactly 256 bytes and is accepted; 257 bytes are
    // refused in the "too long" row.
    level("256 bytes", "-6" + QByteArray(254, ' '), 18);

    refused("-6.5", "-6.5", "the level is not whole dB; " + expected);
    refused("-6.5 dB", "-6.5 dB", "the level is not whole dB");
    refused("13", "13", "the level is off the scale; " + expected);
    refused("-41", "-41", "off the scale");
    refused("+13 dB", "+13 dB", "off the scale");
    refused("-41 dB", "-41 dB", "off the scale");
    // 1e400 does not fit a double and is refused with only the common reason.
    refused("1e400", "1e400", expected);
    // A leading zero and "-0" are refused, although each would read as a number.
    refused("leading zero", "06", expected);
    refused("-0", "-0 dB", expected);
    refused("a word", "loud", expected);
    refused("empty", "", expected);
    refused("spaces", "   ", expected);
    refused("true", "true", expected);
    refused("null", "null", expected);
    refused("array", "[-6]", expected);
    refused("JSON text not a level", "\"loud\"", expected);
    refused("object without a level", "{}", expected);
    refused("bad JSON", R"({"position": 0)", "the payload is not valid JSON; " + expected);
    // An out-of-range position, a fractional one, and one given as text or null are each refused
    // with the same kind of reason.
    refused("position 53", R"({"position": 53})", "\"position\" is not a whole number from 0 to 52");
    refused("position -1", R"({"position": -1})", "\"position\" is not a whole number from 0 to 52");
    refused("position 26.5", R"({"position": 26.5})", "\"position\" is not a whole number");
    refused("position as text", R"({"position": "26"})", "\"position\" is not a whole number");
    refused("position null", R"({"position": null})", "\"position\" is not a whole number");
    refused("db 13", R"({"db": 13})", "\"db\" is not whole dB from 12 to -40");
    refused("db -6.5", R"({"db": -6.5})", "\"db\" is not whole dB");
    refused("db as text", R"({"db": "-6"})", "\"db\" is not whole dB");
    // Giving both keys is refused even when they agree, as 26 and -14 do here.
    refused("position and db", R"({"position": 26, "db": -14})", "give \"position\" or \"db\", not both");
    refused("too long", "-6" + QByteArray(255, ' '), "a level is at most 256 bytes");
    // Bytes that are not UTF-8 are refused in plain, number, JSON-string and JSON-object form. The
    // object form fails JSON parsing first.
    refused("not UTF-8", "\xff\xfe", expected);
    refused("a number and a byte that is not UTF-8", "-6\xff", expected);
    refused("JSON text not UTF-8", "\"-6\xff\"", expected);
    refused("JSON object not UTF-8", "{\"position\": \"\xff\"}", "the payload is not valid JSON");
    // The length of 4 keeps the zero byte after "Off", so the payload is not "Off" and is refused.
    refused("a zero byte", QByteArray("Off\0", 4), expected);
}

void TestMqttFormat::readLevel()
{
    QFETCH(QByteArray, payload);
    QFETCH(int, position);
    QFETCH(QByteArray, error);
    // In both branches exactly one of position and error must be set.
    const LevelCommand command = readLevelCommand(view(payload));
    if (position >= 0) {
        QCOMPARE(bytesOf(command.error), QByteArray());
        QCOMPARE(command.position, std::optional<int>(position));
    } else {
        QCOMPARE(command.position, std::nullopt);
        // On failure the actual reason is printed.
        QVERIFY2(bytesOf(command.error).contains(error), command.error.c_str());
    }
}

void TestMqttFormat::readMode_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("mode"); // -1: refused
    // Only the exact lower-case words are accepted: no capitals, no whitespace, no JSON quotes.
    QTest::newRow("remote") << QByteArray("remote") << static_cast<int>(protocol::Mode::Remote);
    QTest::newRow("local") << QByteArray("local") << static_cast<int>(protocol::Mode::Local);
    QTest::newRow("capitals") << QByteArray("Remote") << -1;
    QTest::newRow("space before") << QByteArray(" remote") << -1;
    QTest::newRow("newline after") << QByteArray("local\n") << -1;
    QTest::newRow("JSON text") << QByteArray("\"remote\"") << -1;
    QTest::newRow("number") << QByteArray("1") << -1;
    QTest::newRow("empty") << QByteArray() << -1;
    QTest::newRow("not UTF-8") << QByteArray("remote\xff") << -1;
}

void TestMqttFormat::readMode()
{
    QFETCH(QByteArray, payload);
    QFETCH(int, mode);
    const ModeCommand command = readModeCommand(view(payload));
    if (mode >= 0) {
        QVERIFY(command.mode.has_value());
        QCOMPARE(static_cast<int>(*command.mode), mode);
        QCOMPARE(bytesOf(command.error), QByteArray());
    } else {
        QCOMPARE(command.mode, std::nullopt);
        // Every refused mode gets the same single reason.
        QCOMPARE(bytesOf(command.error), QByteArray("expected a mode: \"remote\" or \"local\""));
    }
}

void TestMqttFormat::readRecall_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("scene");
    // A fade of -1 in a row means no fade is expected.
    QTest::addColumn<double>("fade"); // -1: none
    QTest::addColumn<QByteArray>("error"); // a part of the reason; empty when read

    const QByteArray expected = "expected a scene's name, or {\"scene\": NAME, \"fade\": SECONDS}";
    const auto recall = [](const char *name, const QByteArray &payload, const QByteArray &scene, double fade = -1) {
        QTest::newRow(name) << payload << scene << fade << QByteArray();
    };
    const auto refused = [](const char *name, const QByteArray &payload, const QByteArray &error) {
        QTest::newRow(name) << payload << QByteArray() << -1.0 << error;
    };
    recall("a name", "Opening", "Opening");
    // A plain-text name is taken as given: not trimmed, not unquoted, not checked for UTF-8, up to
    // 4096 bytes.
    recall("a name with spaces, as given", " Act 2 ", " Act 2 ");
    recall("a name that looks like JSON text", "\"Act 2\"", "\"Act 2\"");
    recall("a name that is not UTF-8", "Act \xff", "Act \xff");
    recall("4 KiB", QByteArray(4096, 'a'), QByteArray(4096, 'a'));
    recall("JSON", R"({"scene": "Act 1"})", "Act 1");
    // Only a JSON object is read as JSON, and leading whitespace before it is allowed. A JSON
    // string stays a literal name, quotes included.
    recall("JSON with a fade", R"( {"scene": "Act 1", "fade": 2.5})", "Act 1", 2.5);
    recall("fade 0", R"({"scene": "Act 1", "fade": 0})", "Act 1", 0);
    recall("fade 60", R"({"scene": "Act 1", "fade": 60})", "Act 1", 60);
    recall("JSON with more", R"({"scene": "Act 1", "by": "desk"})", "Act 1");
    recall("JSON in UTF-8", "{\"scene\": \"Caf\xc3\xa9\"}", "Caf\xc3\xa9");

    refused("empty", "", expected);
    // 4097 bytes exceed the 4 KiB limit that the 4096-byte row just meets.
    refused("too long", QByteArray(4097, 'a'), "a recall is at most 4 KiB");
    refused("bad JSON", R"({"scene": "Act 1")", "the payload is not valid JSON; " + expected);
    refused("JSON not UTF-8", "{\"scene\": \"\xff\"}", "the payload is not valid JSON");
    // The scene must be a non-empty JSON string.
    refused("no scene", R"({"fade": 2})", "\"scene\" is not a scene's name; " + expected);
    refused("empty scene", R"({"scene": ""})", "\"scene\" is not a scene's name");
    refused("scene a number", R"({"scene": 5})", "\"scene\" is not a scene's name");
    // The fade must be a JSON number from 0 to 60 inclusive; text, null, values outside the range
    // and 1e400 are refused.
    refused("fade 61", R"({"scene": "A", "fade": 61})", "\"fade\" is not 0 to 60 seconds");
    refused("fade -1", R"({"scene": "A", "fade": -1})", "\"fade\" is not 0 to 60 seconds");
    refused("fade as text", R"({"scene": "A", "fade": "2"})", "\"fade\" is not 0 to 60 seconds");
    refused("fade null", R"({"scene": "A", "fade": null})", "\"fade\" is not 0 to 60 seconds");
    refused("fade huge", R"({"scene": "A", "fade": 1e400})", "\"fade\"");
}

void TestMqttFormat::readRecall()
{
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, scene);
    QFETCH(double, fade);
    QFETCH(QByteArray, error);
    const RecallCommand command = readRecallCommand(view(payload));
    // A refusal must leave the scene empty, because the refused rows expect an empty scene.
    QCOMPARE(bytesOf(command.scene), scene);
    // Without a fade in the row, fadeSeconds must be empty, not 0.
    QCOMPARE(command.fadeSeconds, fade >= 0 ? std::optional<double>(fade) : std::nullopt);
    if (error.isEmpty())
        QCOMPARE(bytesOf(command.error), QByteArray());
    else
        QVERIFY2(bytesOf(command.error).contains(error), command.error.c_str());
}

void TestMqttFormat::resultAndError()
{
    // The second unit's name holds a byte that is not UTF-8; the expected result shows it as
    // U+FFFD.
    const std::vector<UnitResult> units{{"Stage left", true, "recalled"}, {"Booth \xff", false, "not connected"}};
    const std::string result = resultPayload("recall", false, "Act 1: 1 of 2 units failed", units);
    const json recallResult = json::parse(R"({"action": "recall", "ok": false, "text": "Act 1: 1 of 2 units failed",
        "units": [{"name": "Stage left", "ok": true, "text": "recalled"},
                  {"name": "Booth \ufffd", "ok": false, "text": "not connected"}]})");
    QCOMPARE(shown(parsedBack(result)), shown(recallResult));
    const json goResult = json::parse(R"({"action": "go", "ok": true, "text": "cue 3", "units": []})");
    // No units gives an empty array, not a missing member.
    QCOMPARE(shown(parsedBack(resultPayload("go", true, "cue 3", {}))), shown(goResult));

    const json refusal = json::parse(R"({"topic": "studio/klv/units/A/level/1/set", "error": "off the scale"})");
    QCOMPARE(shown(parsedBack(errorPayload("studio/klv/units/A/level/1/set", "off the scale"))), shown(refusal));
    // A topic as a peer wrote it, quoted however it is spelt.
    const json oddTopic = json::parse(R"({"topic": "a/\"b\"/\ufffd", "error": "no"})");
    // Quotes in the topic are escaped and the byte that is not UTF-8 becomes U+FFFD, so the
    // payload stays valid JSON.
    QCOMPARE(shown(parsedBack(errorPayload("a/\"b\"/\xff", "no"))), shown(oddTopic));
}

void TestMqttFormat::unitDiscovery_data()
{
    QTest::addColumn<QByteArray>("topic");
    QTest::addColumn<QByteArray>("pointer");
    QTest::addColumn<QByteArray>("expected"); // JSON
    // Config topics are discovery prefix, component, node ("klv640_main" from "main") and object
    // id from the unit's id.
    const QByteArray level2 = "ha/number/klv640_main/Stage_left_level_2/config";
    const QByteArray level6 = "ha/number/klv640_main/Stage_left_level_6/config";
    const QByteArray mode = "ha/select/klv640_main/Stage_left_mode/config";
    const QByteArray link = "ha/binary_sensor/klv640_main/Stage_left_link/config";
    // The unit's device is identified by node and unit id, and via_device ties it to the service's
    // own device.
    const QByteArray device = R"({"identifiers": ["klv640_main_Stage_left"], "name": "Stage left", "model": "KLV640",
                                  "via_device": "klv640_main"})";
    const QByteArray serviceAndLink = R"([
        {"topic": "studio/klv/status", "payload_available": "online", "payload_not_available": "offline"},
        {"topic": "studio/klv/units/Stage_left/link", "payload_available": "up", "payload_not_available": "down"}])";
    // A row is named by the topic after "/klv640_main/" (13 characters) plus the pointer, for
    // example "Stage_left_level_2/config /name".
    const auto field = [](const QByteArray &topic, const char *pointer, const QByteArray &expected) {
        QTest::newRow((topic.mid(topic.indexOf("/klv640_main/") + 13) + " " + pointer).constData())
            << topic << QByteArray(pointer) << expected;
    };
    field(level2, "/unique_id", R"("klv640_main_Stage_left_level_2")");
    field(level2, "/object_id", R"("klv640_main_Stage_left_level_2")");
    // Channels 1 to 5 are named InputN; channel 6 is "Output".
    field(level2, "/name", R"("Input2")");
    field(level6, "/name", R"("Output")");
    field(level2, "/state_topic", R"("studio/klv/units/Stage_left/level/2")");
    field(level2, "/command_topic", R"("studio/klv/units/Stage_left/level/2/set")");
    field(level6, "/command_topic", R"("studio/klv/units/Stage_left/level/6/set")");
    // Home Assistant takes the number from the "db" member of the level state JSON.
    field(level2, "/value_template", R"("{{ value_json.db }}")");
    // The slider's range matches the level scale, 12 dB at the top to -40 at Off, in steps of 1.
    field(level2, "/min", "-40");
    field(level2, "/max", "12");
    field(level2, "/step", "1");
    field(level2, "/unit_of_measurement", R"("dB")");
    field(level2, "/mode", R"("slider")");
    // With availability_mode "all", level and mode are available only while the service is online
    // and the unit's link is up.
    field(level2, "/availability", serviceAndLink);
    field(level2, "/availability_mode", R"("all")");
    field(level2, "/device", device);
    field(mode, "/unique_id", R"("klv640_main_Stage_left_mode")");
    field(mode, "/object_id", R"("klv640_main_Stage_left_mode")");
    field(mode, "/name", R"("Mode")");
    field(mode, "/state_topic", R"("studio/klv/units/Stage_left/mode")");
    field(mode, "/command_topic", R"("studio/klv/units/Stage_left/mode/set")");
    field(mode, "/options", R"(["remote", "local"])");
    field(mode, "/availability", serviceAndLink);
    field(mode, "/availability_mode", R"("all")");
    field(mode, "/device", device);
    field(link, "/unique_id", R"("klv640_main_Stage_left_link")");
    field(link, "/object_id", R"("klv640_main_Stage_left_link")");
    field(link, "/name", R"("Link")");
    field(link, "/state_topic", R"("studio/klv/units/Stage_left/link")");
    field(link, "/payload_on", R"("up")");
    field(link, "/payload_off", R"("down")");
    field(link, "/device_class", R"("connectivity")");
    // The link is shown while the unit is away; only the service's going makes it unknown.
    field(link, "/availability",
          R"([{"topic": "studio/klv/status", "payload_available": "online", "payload_not_available": "offline"}])");
    field(link, "/device", device);
}

void TestMqttFormat::unitDiscovery()
{
    QFETCH(QByteArray, topic);
    QFETCH(QByteArray, pointer);
    QFETCH(QByteArray, expected);
    // The unit has display name "Stage left" and id "Stage_left": topics and ids use the id, and
    // the device name uses the display name.
    const auto configs = configsByTopic(mqtt::unitDiscovery(studio(), {"Stage left", "Stage_left"}));
    const auto config = configs.find(topic.toStdString());
    QVERIFY2(config != configs.end(), topic.constData());
    // A JSON pointer such as "/device" picks a member. contains() is checked first, so that at()
    // does not throw on a missing member.
    const json::json_pointer at(pointer.toStdString());
    QVERIFY2(config->second.contains(at), config->second.dump().c_str());
    QCOMPARE(shown(config->second.at(at)), shown(json::parse(view(expected))));
}

// The unit's entities, each once, each with the fields its component needs.
void TestMqttFormat::unitDiscoveryEntities()
{
    const auto configs = configsByTopic(mqtt::unitDiscovery(studio(), {"Stage left", "Stage_left"}));
    std::map<std::string, std::string> names;
    // Expected are exactly 8 configs: 6 levels, the mode and the link. The maps must be equal, so
    // an extra config fails too.
    for (int channel = 1; channel <= 6; ++channel) {
        const std::string topic = UnitBase.toStdString() + std::to_string(channel) + "/config";
        names[topic] = channel == 6 ? "Output" : "Input" + std::to_string(channel);
    }
    names["ha/select/klv640_main/Stage_left_mode/config"] = "Mode";
    names["ha/binary_sensor/klv640_main/Stage_left_link/config"] = "Link";
    std::map<std::string, std::string> found;
    std::set<std::string> ids;
    for (const auto &[topic, config] : configs) {
        QVERIFY2(config.is_object(), topic.c_str());
        // A config without a name records "", which then differs from the expected name.
        found[topic] = config.value("name", "");
        // unique_id must differ across all the unit's configs; a second use fails the insert.
        QVERIFY2(ids.insert(config.value("unique_id", "")).second, topic.c_str());
        QVERIFY2(config.contains("device") && config.contains("availability"), topic.c_str());
        // The binary sensor only reports state; every other entity must take commands.
        QVERIFY2(config.contains(topic.find("binary_sensor") != std::string::npos ? "state_topic" : "command_topic"),
                 topic.c_str());
    }
    QCOMPARE(found, names);
}

void TestMqttFormat::serviceDiscovery_data()
{
    QTest::addColumn<std::vector<std::string>>("scenes");
    QTest::addColumn<QByteArray>("expected"); // the configs by topic, as JSON
    // The service's device has no via_device, unlike a unit's.
    const QByteArray device = R"({"identifiers": ["klv640_main"], "name": "klv640d main", "model": "klv640d"})";
    const QByteArray availability
        = R"([{"topic": "studio/klv/status", "payload_available": "online", "payload_not_available": "offline"}])";
    // Builds one button's config as JSON text, keyed by its topic, pressing with "PRESS".
    const auto button = [&](const char *action, const char *name) {
        return "\"ha/button/klv640_main/" + QByteArray(action) + "/config\": {\"unique_id\": \"klv640_main_" + action
               + "\", \"object_id\": \"klv640_main_" + action + "\", \"name\": \"" + name
               + "\", \"command_topic\": \"studio/klv/show/" + action + "/set\", \"payload_press\": \"PRESS\", "
               + "\"device\": " + device + ", \"availability\": " + availability + "}";
    };
    const QByteArray buttons = button("go", "GO") + ", " + button("back", "Back") + ", " + button("undo", "Undo");
    // Without scenes only the three buttons are published, with no scene select.
    QTest::newRow("no scenes") << std::vector<std::string>{} << "{" + buttons + "}";
    // With scenes a select is added whose options keep the given order; the UTF-8 "Café" comes
    // back as the same character.
    QTest::newRow("scenes")
        << std::vector<std::string>{"Act 1", "Caf\xc3\xa9"}
        << "{" + buttons + R"(, "ha/select/klv640_main/scene/config": {"unique_id": "klv640_main_scene",
               "object_id": "klv640_main_scene", "name": "Scene", "command_topic": "studio/klv/show/recall/set",
               "options": ["Act 1", "Caf\u00e9"], "device": )" + device + ", \"availability\": " + availability + "}}";
}

void TestMqttFormat::serviceDiscovery()
{
    QFETCH(std::vector<std::string>, scenes);
    QFETCH(QByteArray, expected);
    json found = json::object();
    // All configs are gathered into one object by topic and compared whole, so a missing or extra
    // config fails.
    for (const auto &[topic, config] : configsByTopic(mqtt::serviceDiscovery(studio(), scenes)))
        found[topic] = config;
    QCOMPARE(shown(found), shown(json::parse(view(expected))));
}

// Bytes from a fixed seed, read as each kind of command: each is read or refused with a reason,
// never both, never thrown.
void TestMqttFormat::randomPayloadsAreRefusedWithAReason()
{
    // A fixed seed, so every run reads the same 3000 payloads.
    std::mt19937 random(640);
    std::uniform_int_distribution<int> length(0, 300);
    std::uniform_int_distribution<int> byte(0, 255);
    // Even rounds draw from characters of numbers, JSON, "dB" and "Off", plus a backslash and
    // 0xff, so payloads come near accepted forms. Odd rounds use any byte.
    const std::string alphabet = "{}[]\":,-+.0123456789eEdBOfn \\\xff";
    std::uniform_int_distribution<std::size_t> letter(0, alphabet.size() - 1);
    for (int round = 0; round < 3000; ++round) {
        // Lengths from 0 to 300 reach both sides of the 256-byte level limit; the 4 KiB recall
        // limit is not reached.
        std::string payload(static_cast<std::size_t>(length(random)), '\0');
        for (char &c : payload)
            c = round % 2 ? static_cast<char>(byte(random)) : alphabet[letter(random)];
        const LevelCommand level = readLevelCommand(payload);
        // Exactly one of a position and a reason, and any position read lies on the scale.
        QVERIFY(level.position.has_value() != !level.error.empty());
        if (level.position)
            QVERIFY(*level.position >= protocol::TopPosition && *level.position <= protocol::OffPosition);
        const RecallCommand recall = readRecallCommand(payload);
        // A recall gives a scene exactly when it gives no reason.
        QVERIFY(recall.scene.empty() != recall.error.empty());
        const ModeCommand mode = readModeCommand(payload);
        QVERIFY(mode.mode.has_value() != !mode.error.empty());
    }
}

// Needs no application object; the tests run without an event loop of their own.
QTEST_APPLESS_MAIN(TestMqttFormat)
#include "tst_mqttformat.moc"
