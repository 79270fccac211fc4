// The OSC layer on its own: stream framings, packets (and their check as a whole), the address
// space, unit names, the bounds on bundles held and the packets the service sends; and against
// liblo's oscsend and oscdump as peers.
#include "link/protocol/levelscale.h"
#include "osc/format/feedback.h"
#include "osc/format/holdbudget.h"
#include "osc/format/levelvalues.h"
#include "osc/format/messageencoder.h"
#include "osc/format/packetcheck.h"
#include "osc/format/packetdecoder.h"
#include "osc/format/packetstream.h"
#include "osc/format/requests.h"
#include "osc/format/unitselection.h"
#include "tests/osc/liblobuilder.h"
#include "tests/osc/oscpeers.h"

#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>

#include <cmath>
#include <limits>

using namespace osc;

// Registering these types lets them serve as data-driven columns through QTest::addColumn and
// QFETCH.
Q_DECLARE_METATYPE(osc::Framing)
Q_DECLARE_METATYPE(std::optional<osc::Framing>)
Q_DECLARE_METATYPE(osc::TimeTag)
Q_DECLARE_METATYPE(std::vector<osc::Argument>)

namespace {

// Both conversions carry an explicit length, so packets with embedded zero bytes, which every
// padded OSC string has, keep all of their bytes in either direction.
QByteArray bytesOf(std::string_view text) { return QByteArray(text.data(), static_cast<qsizetype>(text.size())); }
std::string_view view(const QByteArray &bytes) { return {bytes.constData(), static_cast<std::size_t>(bytes.size())}; }

// The leading "!" keeps a fault's entry apart from packet bytes in the same list; "!?" covers a
// value outside the three named faults.
const char *faultName(FramingFault fault)
{
    switch (fault) {
    case FramingFault::Oversize:
        return "!Oversize";
    case FramingFault::BadEscape:
        return "!BadEscape";
    case FramingFault::BadLength:
        return "!BadLength";
    }
    return "!?";
}

// What a stream yielded, one entry each: the packet's bytes, or "!" and the fault.
QByteArrayList describe(const std::vector<Framed> &framed)
{
    QByteArrayList items;
    for (const Framed &item : framed) {
        if (const auto *packet = std::get_if<std::string>(&item))
            items.append(bytesOf(*packet));
        else
            items.append(faultName(std::get<FramingError>(item).fault));
    }
    return items;
}

// Feeds the chunks one after the other and gathers everything yielded.
template<typename Decoder>
QByteArrayList feedAll(Decoder &decoder, const QByteArrayList &chunks)
{
    // One decoder takes every chunk, so its state carries from one chunk to the next; the rows
    // that split an escape or a length across chunks depend on this.
    QByteArrayList items;
    for (const QByteArray &chunk : chunks)
        items += describe(decoder.feed(view(chunk)));
    return items;
}

// Feeding single bytes makes the decoder stop between every pair of bytes, so each of its
// intermediate states is crossed at least once.
QByteArrayList oneByteChunks(const QByteArray &bytes)
{
    QByteArrayList chunks;
    for (char byte : bytes)
        chunks.append(QByteArray(1, byte));
    return chunks;
}

// A dated tag prints both halves as eight lower-case hex digits, zero padded: Later, {0xE0000000,
// 0x80000000}, prints as "e0000000.80000000".
QByteArray timeText(TimeTag time)
{
    if (time.isImmediate())
        return "now";
    return QByteArray::number(time.seconds, 16).rightJustified(8, '0') + "."
           + QByteArray::number(time.fraction, 16).rightJustified(8, '0');
}

// A message as one line: its time, address and arguments ("now /a i:1 f:0.5 s:x d").
QByteArray describe(const Message &message)
{
    // Floats print through QByteArray::number's default format, so 0.5f gives "0.5" and 1.0f gives
    // "1"; an argument of another type prints as its type letter alone, such as "d".
    QByteArray line = timeText(message.time) + " " + bytesOf(message.address);
    for (const Argument &argument : message.arguments) {
        if (const auto *number = std::get_if<std::int32_t>(&argument))
            line += " i:" + QByteArray::number(*number);
        else if (const auto *fraction = std::get_if<float>(&argument))
            line += " f:" + QByteArray::number(*fraction);
        else if (const auto *text = std::get_if<std::string>(&argument))
            line += " s:" + bytesOf(*text);
        else
            line += " " + QByteArray(1, std::get<OtherArgument>(argument).type);
    }
    return line;
}

// One line per message, in the order the decoder flattened them.
QByteArrayList describe(const DecodedPacket &decoded)
{
    QByteArrayList lines;
    for (const Message &message : decoded.messages)
        lines.append(describe(message));
    return lines;
}

// Every mode other than Remote prints as "Local".
QByteArray modeText(protocol::Mode mode) { return mode == protocol::Mode::Remote ? "Remote" : "Local"; }

// A request as one line, every field in it ("LevelSet 1 3 20"); a refusal as "error: REASON".
QByteArray describe(const Request &request)
{
    // The final branch takes every alternative not named before it as a refusal, which must carry
    // a reason; refusedRequests relies on the "error: " prefix. Optional parts print only when
    // present: a recall's fade, a subscription's " at PORT", and a learn's unit name, channel and
    // scene when non-empty or non-zero.
    return std::visit(
        [](const auto &asked) -> QByteArray {
            using Asked = std::decay_t<decltype(asked)>;
            if constexpr (std::is_same_v<Asked, LevelSet>)
                return "LevelSet " + bytesOf(asked.unit) + " " + QByteArray::number(asked.channel) + " "
                       + QByteArray::number(asked.position);
            else if constexpr (std::is_same_v<Asked, LevelQuery>)
                return "LevelQuery " + bytesOf(asked.unit) + " " + QByteArray::number(asked.channel);
            else if constexpr (std::is_same_v<Asked, ModeSet>)
                return "ModeSet " + bytesOf(asked.unit) + " " + modeText(asked.mode);
            else if constexpr (std::is_same_v<Asked, ModeQuery>)
                return "ModeQuery " + bytesOf(asked.unit);
            else if constexpr (std::is_same_v<Asked, StateQuery>)
                return "StateQuery " + bytesOf(asked.unit);
            else if constexpr (std::is_same_v<Asked, SceneRecall>)
                return "SceneRecall " + bytesOf(asked.name)
                       + (asked.fade ? " " + QByteArray::number(*asked.fade) : QByteArray());
            else if constexpr (std::is_same_v<Asked, CueGo>)
                return "CueGo";
            else if constexpr (std::is_same_v<Asked, CueBack>)
                return "CueBack";
            else if constexpr (std::is_same_v<Asked, Undo>)
                return "Undo";
            else if constexpr (std::is_same_v<Asked, Subscribe>)
                return "Subscribe " + QByteArray::number(asked.seconds)
                       + (asked.port ? " at " + QByteArray::number(*asked.port) : QByteArray());
            else if constexpr (std::is_same_v<Asked, Unsubscribe>)
                return "Unsubscribe";
            else if constexpr (std::is_same_v<Asked, MidiLearn>)
                return "MidiLearn " + bytesOf(std::string(midi::targetName(asked.target)))
                       + (asked.unitName.empty() ? QByteArray() : " " + bytesOf(asked.unitName))
                       + (asked.channel ? " " + QByteArray::number(asked.channel) : QByteArray())
                       + (asked.scene.empty() ? QByteArray() : " " + bytesOf(asked.scene));
            else
                return "error: " + bytesOf(asked.reason);
        },
        request);
}

// Requests are parsed from immediate messages, so the time never enters these rows.
Message message(const char *address, std::vector<Argument> arguments = {})
{
    return Message{address, std::move(arguments), Immediately};
}

// Most significant byte first: 4 gives 00 00 00 04, and 0x10203 gives 00 01 02 03.
QByteArray bigEndian(quint32 value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>(value >> (24 - 8 * i));
    return bytes;
}

// A bundle's frame written out by hand, for the malformed ones liblo will not write.
QByteArray bundleHead(TimeTag time = Immediately)
{
    // "#bundle" with its terminating zero is 8 bytes; the two halves of the time tag add 8 more,
    // so the head is 16 bytes before the first element.
    return QByteArray("#bundle\0", 8) + bigEndian(time.seconds) + bigEndian(time.fraction);
}

// A bundle element is its size as a 4-byte big-endian count, followed by the element itself.
QByteArray sized(const QByteArray &element) { return bigEndian(static_cast<quint32>(element.size())) + element; }

// Depth 0 is the bare message; each further level wraps it in one more immediate bundle, so
// nested(n) has n bundle levels around "/deep".
LibloElement nested(int depth)
{
    LibloElement element = libloMessage("/deep");
    for (int level = 0; level < depth; ++level)
        element = libloBundle(Immediately, {element});
    return element;
}

// Both tags share the seconds and differ only in the fraction, so Later is the later one; the
// nesting rows check that an inner tag never moves a message before its outer bundle.
const TimeTag Later{0xE0000000u, 0x80000000u};
const TimeTag Sooner{0xE0000000u, 0x00000001u};

// Units in show order as index and name. Some names look like indices ("5" on unit 5, "1" on unit
// 11), some are one character long, and one has a dot, so the matching rows can tell index matches
// from name matches.
const std::vector<UnitAddress> Units = {
    {1, "Stage_left"}, {2, "Stage_right"}, {3, "FOH"},  {4, "Monitor.1"}, {5, "5"},  {6, "x"},
    {7, "y"},          {8, "z"},           {9, "Rig"}, {10, "Balcony"},   {11, "1"},
};

// QCOMPARE needs a QList to print both sides when they differ.
QList<int> listOf(const std::vector<int> &values) { return QList<int>(values.begin(), values.end()); }

} // namespace

// QTest runs the private slots in declaration order; each _data slot fills the rows that its
// namesake then fetches one row at a time.
class TestOscFormat : public QObject
{
    Q_OBJECT

private slots:
    void slipDecoding_data();
    void slipDecoding();
    void slipEncoding_data();
    void slipEncoding();
    void lengthDecoding_data();
    void lengthDecoding();
    void lengthEncoding();
    void streamFraming_data();
    void streamFraming();

    void decodePacket_data();
    void decodePacket();
    void packetErrors_data();
    void packetErrors();

    void requests_data();
    void requests();
    void refusedRequests_data();
    void refusedRequests();
    void packetsCheckedWhole_data();
    void packetsCheckedWhole();
    void holdBudget();

    void unitsMatching_data();
    void unitsMatching();
    void unitPatternFaults_data();
    void unitPatternFaults();

    void levelValues();
    void feedback_data();
    void feedback();
    void timeTags_data();
    void timeTags();

    // These tests run liblo's oscsend and oscdump as separate processes on loopback, so they also
    // check byte compatibility with a peer that did not share our code.
    void oscsendOverUdp_data();
    void oscsendOverUdp();
    void oscsendOverTcpIsLengthFramed();
    void oscdumpReadsOurPackets_data();
    void oscdumpReadsOurPackets();
};

// Chunks are fed in order to one decoder with the given packet limit; insidePacket is the
// decoder's state after the last chunk.
void TestOscFormat::slipDecoding_data()
{
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QByteArrayList>("yielded");
    QTest::addColumn<bool>("insidePacket");

    // 0xC0 is SLIP's END; ESC 0xDB followed by 0xDC stands for END, and ESC followed by 0xDD
    // stands for ESC.
    const QByteArray end("\xC0", 1);
    QTest::newRow("END before and after") << QByteArrayList{end + "abcd" + end} << 64 << QByteArrayList{"abcd"} << false;
    QTest::newRow("no END before") << QByteArrayList{"abcd" + end} << 64 << QByteArrayList{"abcd"} << false;
    QTest::newRow("two packets, one END between")
        << QByteArrayList{"ab" + end + "cd" + end} << 64 << QByteArrayList{"ab", "cd"} << false;
    // Runs of END bytes close empty packets, which yield nothing at all rather than an empty
    // entry.
    QTest::newRow("empty packets ignored")
        << QByteArrayList{end + end + end + "ab" + end + end} << 64 << QByteArrayList{"ab"} << false;
    QTest::newRow("escaped END and ESC")
        << QByteArrayList{end + "a\xDB\xDC" "b\xDB\xDD" + end} << 64 << QByteArrayList{"a\xC0" "b\xDB"} << false;
    QTest::newRow("escape split over chunks")
        << QByteArrayList{"a\xDB", "\xDC" "b" + end} << 64 << QByteArrayList{"a\xC0" "b"} << false;
    QTest::newRow("byte by byte") << oneByteChunks(end + "a\xDB\xDD" "b" + end + "cd" + end) << 64
                                  << QByteArrayList{"a\xDB" "b", "cd"} << false;
    // An ESC followed by any byte other than 0xDC or 0xDD spoils the whole packet: one fault is
    // yielded, the rest of the packet up to its END is dropped, and "cd" after it is read as
    // usual.
    QTest::newRow("bad escape drops its packet only")
        << QByteArrayList{"a\xDBx" "bc" + end + "cd" + end} << 64 << QByteArrayList{"!BadEscape", "cd"} << false;
    // The fault comes out as soon as the bad pair is seen, before any END; the decoder is still
    // inside the spoiled packet until that END arrives.
    QTest::newRow("bad escape reported at once")
        << QByteArrayList{"a\xDB\x01" "b"} << 64 << QByteArrayList{"!BadEscape"} << true;
    // An ESC directly before END is also a bad escape, yet the END still closes the packet, so "c"
    // after it is read.
    QTest::newRow("ESC before END") << QByteArrayList{"a\xDB" + end + "c" + end} << 64
                                    << QByteArrayList{"!BadEscape", "c"} << false;
    QTest::newRow("at the limit") << QByteArrayList{"abcd" + end} << 4 << QByteArrayList{"abcd"} << false;
    // The limit counts decoded bytes: seven bytes on the wire decode to four, which is exactly the
    // limit and so accepted.
    QTest::newRow("escaped bytes count once") << QByteArrayList{"\xDB\xDC\xDB\xDC\xDB\xDD" "d" + end} << 4
                                              << QByteArrayList{"\xC0\xC0\xDB" "d"} << false;
    // Five decoded bytes against a limit of 4: only that packet is dropped, and "ab" after its END
    // is read.
    QTest::newRow("over the limit dropped, next read")
        << QByteArrayList{"abcde" + end + "ab" + end} << 4 << QByteArrayList{"!Oversize", "ab"} << false;
    // The packet crosses the limit inside the first chunk and keeps growing in the second, yet
    // only one fault is yielded for it.
    QTest::newRow("over the limit reported once")
        << QByteArrayList{"abcdefgh", "ijkl" + end} << 2 << QByteArrayList{"!Oversize"} << false;
    // Bytes with no closing END stay held: nothing is yielded and the decoder reports that it is
    // inside a packet.
    QTest::newRow("unended packet held") << QByteArrayList{end + "ab"} << 64 << QByteArrayList{} << true;
    QTest::newRow("trailing END only") << QByteArrayList{end} << 64 << QByteArrayList{} << false;
}

void TestOscFormat::slipDecoding()
{
    QFETCH(QByteArrayList, chunks);
    QFETCH(int, limit);
    QFETCH(QByteArrayList, yielded);
    QFETCH(bool, insidePacket);

    SlipDecoder decoder(static_cast<std::size_t>(limit));
    QCOMPARE(feedAll(decoder, chunks), yielded);
    QCOMPARE(decoder.insidePacket(), insidePacket);
}

void TestOscFormat::slipEncoding_data()
{
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<QByteArray>("framed");
    // Every packet is framed with END on both sides, and only END and ESC are escaped.
    QTest::newRow("plain") << QByteArray("/a\0\0,\0\0\0", 8) << QByteArray("\xC0/a\0\0,\0\0\0\xC0", 10);
    QTest::newRow("END and ESC inside") << QByteArray("a\xC0" "b\xDB" "c") << QByteArray("\xC0" "a\xDB\xDC" "b\xDB\xDD" "c\xC0");
    // 0xDC and 0xDD mean something only after ESC, so on their own they pass through unchanged.
    QTest::newRow("escape bytes alone") << QByteArray("\xDC\xDD") << QByteArray("\xC0\xDC\xDD\xC0");
    QTest::newRow("empty") << QByteArray() << QByteArray("\xC0\xC0");
}

// The round trip gives back the packet, except that an empty packet comes back as nothing, since
// the decoder skips empty packets between ENDs.
void TestOscFormat::slipEncoding()
{
    QFETCH(QByteArray, packet);
    QFETCH(QByteArray, framed);

    QCOMPARE(bytesOf(slipEncode(view(packet))), framed);
    SlipDecoder decoder;
    const QByteArrayList back = describe(decoder.feed(view(framed)));
    QCOMPARE(back, packet.isEmpty() ? QByteArrayList{} : QByteArrayList{packet});
}

// A length prefix is four big-endian bytes followed by exactly that many bytes of packet; failed
// marks a stream that has stopped reading for good.
void TestOscFormat::lengthDecoding_data()
{
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QByteArrayList>("yielded");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<bool>("insidePacket");

    const QByteArray four = bigEndian(4);
    QTest::newRow("one packet") << QByteArrayList{four + "abcd"} << 64 << QByteArrayList{"abcd"} << false << false;
    QTest::newRow("two in one chunk") << QByteArrayList{four + "abcd" + bigEndian(8) + "efghijkl"} << 64
                                      << QByteArrayList{"abcd", "efghijkl"} << false << false;
    QTest::newRow("byte by byte") << oneByteChunks(four + "abcd" + four + "efgh") << 64
                                  << QByteArrayList{"abcd", "efgh"} << false << false;
    // A zero length yields no packet and is no fault; the prefix that follows it is read as usual.
    QTest::newRow("zero length ignored") << QByteArrayList{bigEndian(0) + four + "abcd"} << 64
                                         << QByteArrayList{"abcd"} << false << false;
    QTest::newRow("at the limit") << QByteArrayList{four + "abcd"} << 4 << QByteArrayList{"abcd"} << false << false;
    // A length above the limit ends the stream: one fault, failed set, and the following chunk,
    // though well formed, is never read.
    QTest::newRow("over the limit ends the stream")
        << QByteArrayList{bigEndian(5) + "abcde", four + "abcd"} << 4 << QByteArrayList{"!BadLength"} << true << false;
    // A length with its top bit set is taken as a negative count and refused in the same way as
    // one that is too long.
    QTest::newRow("negative ends the stream")
        << QByteArrayList{bigEndian(0xFFFFFFFCu) + "abcd"} << 64 << QByteArrayList{"!BadLength"} << true << false;
    // Packets completed before the bad length still come out, ahead of the fault.
    QTest::newRow("packets before a bad length kept")
        << QByteArrayList{four + "abcd" + bigEndian(0x80000000u)} << 64 << QByteArrayList{"abcd", "!BadLength"}
        << true << false;
    // Eight bytes announced but four arrived: nothing is yielded until the rest comes.
    QTest::newRow("unfinished packet held") << QByteArrayList{bigEndian(8) + "abcd"} << 64 << QByteArrayList{}
                                            << false << true;
    // Only two of the four prefix bytes arrived, which already counts as being inside a packet.
    QTest::newRow("unfinished length held") << QByteArrayList{QByteArray(2, '\0')} << 64 << QByteArrayList{}
                                            << false << true;
}

void TestOscFormat::lengthDecoding()
{
    QFETCH(QByteArrayList, chunks);
    QFETCH(int, limit);
    QFETCH(QByteArrayList, yielded);
    QFETCH(bool, failed);
    QFETCH(bool, insidePacket);

    LengthDecoder decoder(static_cast<std::size_t>(limit));
    QCOMPARE(feedAll(decoder, chunks), yielded);
    QCOMPARE(decoder.failed(), failed);
    QCOMPARE(decoder.insidePacket(), insidePacket);
}

void TestOscFormat::lengthEncoding()
{
    // The empty packet still gets its four-byte prefix of zero.
    QCOMPARE(bytesOf(lengthEncode("abcd")), QByteArray("\0\0\0\x04" "abcd", 8));
    QCOMPARE(bytesOf(lengthEncode("")), QByteArray(4, '\0'));
    // A length of 0x10203 puts a distinct value in the three low bytes, so the prefix 00 01 02 03
    // checks the byte order across the whole prefix.
    const std::string big(0x10203, 'x');
    QCOMPARE(bytesOf(lengthEncode(big)).left(4), QByteArray("\0\x01\x02\x03", 4));
}

// firstByte checks framingOf on its own; forced, when set, overrides the guess. bytes is then fed
// to a fresh stream, which must end up with framing and yield the listed entries.
void TestOscFormat::streamFraming_data()
{
    QTest::addColumn<QByteArray>("firstByte");
    QTest::addColumn<std::optional<Framing>>("forced");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Framing>("framing");
    QTest::addColumn<QByteArrayList>("yielded");

    const QByteArray slipped("\xC0" "abcd\xC0");
    const QByteArray prefixed = bigEndian(4) + "abcd";
    // A first byte of 0xC0 is SLIP's END, so the stream reads SLIP.
    QTest::newRow("END starts SLIP") << slipped.left(1) << std::optional<Framing>() << slipped << Framing::Slip
                                     << QByteArrayList{"abcd"};
    QTest::newRow("anything else a length") << prefixed.left(1) << std::optional<Framing>() << prefixed
                                            << Framing::Length << QByteArrayList{"abcd"};
    // An OSC packet begins with '/' or '#bundle': a SLIP peer that sends no END before its
    // first packet. No length taken begins with those bytes (nor with anything but 0x00).
    QTest::newRow("a message without an END first is SLIP")
        << QByteArray("/") << std::optional<Framing>() << QByteArray("/abc\xC0") << Framing::Slip
        << QByteArrayList{"/abc"};
    QTest::newRow("a bundle without an END first is SLIP")
        << QByteArray("#") << std::optional<Framing>() << QByteArray("#bun\xC0" "/de\xC0") << Framing::Slip
        << QByteArrayList{"#bun", "/de"};
    // The prefix 00 01 00 00 announces 65536 bytes, the largest length accepted: the stream
    // neither fails nor yields, because the body has not arrived.
    QTest::newRow("the largest length taken") << QByteArray("\0", 1) << std::optional<Framing>()
                                              << bigEndian(0x10000) << Framing::Length << QByteArrayList{};
    // A first byte of 0x01 makes the length at least 0x01000000, far over the limit, so the stream
    // fails at once.
    QTest::newRow("any other byte a length, refused when too long")
        << QByteArray("\x01") << std::optional<Framing>() << QByteArray("\x01\0\0\0", 4) << Framing::Length
        << QByteArrayList{"!BadLength"};
    // Only the first byte is looked at: once it is 0x00, the '/' four bytes later is read as
    // packet data, not as the start of a SLIP packet.
    QTest::newRow("a length's first byte alone decides")
        << QByteArray("\0", 1) << std::optional<Framing>() << QByteArray("\0\0\0\x04/abc", 8) << Framing::Length
        << QByteArrayList{"/abc"};
    QTest::newRow("forced SLIP without an END first")
        << QByteArray("a") << std::optional<Framing>(Framing::Slip) << QByteArray("abcd\xC0") << Framing::Slip
        << QByteArrayList{"abcd"};
    // Forced to lengths, the SLIP bytes C0 61 62 63 are read as a prefix with its top bit set,
    // which is refused.
    QTest::newRow("forced length with an END first")
        << QByteArray("\xC0") << std::optional<Framing>(Framing::Length) << slipped << Framing::Length
        << QByteArrayList{"!BadLength"};
}

void TestOscFormat::streamFraming()
{
    QFETCH(QByteArray, firstByte);
    QFETCH(std::optional<Framing>, forced);
    QFETCH(QByteArray, bytes);
    QFETCH(Framing, framing);
    QFETCH(QByteArrayList, yielded);

    // Only unforced rows check the guess, because a forced row's first byte may point to the other
    // framing.
    if (!forced)
        QCOMPARE(framingOf(static_cast<std::uint8_t>(firstByte[0])), framing);
    PacketStream stream(forced);
    // Before any bytes arrive, the framing is only what was forced, or none.
    QCOMPARE(stream.framing(), forced);
    // An empty chunk yields nothing.
    QCOMPARE(describe(stream.feed(std::string_view())), QByteArrayList{});
    QCOMPARE(describe(stream.feed(view(bytes))), yielded);
    QCOMPARE(stream.framing(), std::optional<Framing>(framing));
    // Only a bad length ends a stream, so failed matches exactly the rows that yield "!BadLength".
    QCOMPARE(stream.failed(), yielded.contains("!BadLength"));
    // Answers go back framed as the peer frames.
    QCOMPARE(bytesOf(stream.frame("wxyz")), framing == Framing::Slip ? QByteArray("\xC0wxyz\xC0") : bigEndian(4) + "wxyz");
}

// Each packet must decode without error into the listed messages, each written as describe prints
// it.
void TestOscFormat::decodePacket_data()
{
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<QByteArrayList>("messages");

    // liblo writes this message with type tags ",ifs", which the decoder returns as an int, a
    // float and a string.
    QTest::newRow("message") << libloBytes(libloMessage("/klv640/1/level/3", {20, 0.5f, std::string("-6")}))
                             << QByteArrayList{"now /klv640/1/level/3 i:20 f:0.5 s:-6"};
    QTest::newRow("no arguments") << libloBytes(libloMessage("/klv640/cue/go")) << QByteArrayList{"now /klv640/cue/go"};
    // Written by hand: "/a" padded to 4 bytes, ",dTh" padded to 8, an 8-byte double, no data for
    // T, and an 8-byte int64, 28 bytes in all; types outside int, float and string come back by
    // their letter alone.
    QTest::newRow("types the address space never takes")
        << QByteArray("/a\0\0,dTh\0\0\0\0" "\x40\x09\x21\xFB\x54\x44\x2D\x18" "\0\0\0\0\0\0\0\x07", 28)
        << QByteArrayList{"now /a d T h"};
    // The int stands 4 bytes into liblo's copy of the arguments, aligned as OSC aligns, not as
    // liblo's 8-byte lo_arg is.
    QTest::newRow("int after a blob") << QByteArray("/a\0\0,bi\0\0\0\0\x01\x11\0\0\0\0\0\0\x07", 20)
                                      << QByteArrayList{"now /a b i:7"};
    // A bundle's messages come out in the order written, each stamped with the bundle's time.
    QTest::newRow("immediate bundle, messages in order")
        << libloBytes(libloBundle(Immediately, {libloMessage("/one", {1}), libloMessage("/two", {2})}))
        << QByteArrayList{"now /one i:1", "now /two i:2"};
    QTest::newRow("future bundle") << libloBytes(libloBundle(Later, {libloMessage("/one")}))
                                   << QByteArrayList{"e0000000.80000000 /one"};
    // Nested bundles are flattened depth-first into one list; each message takes the time of its
    // innermost bundle, in this row either "now" or Later.
    QTest::newRow("nested, flattened in order")
        << libloBytes(libloBundle(Immediately, {libloMessage("/one"), libloBundle(Later, {libloMessage("/two")}),
                                                libloMessage("/three")}))
        << QByteArrayList{"now /one", "e0000000.80000000 /two", "now /three"};
    // A message's time is the later of its own bundle's and its outer bundle's, so "immediately"
    // inside Later still waits for Later.
    QTest::newRow("immediate inside a future bundle: the future")
        << libloBytes(libloBundle(Later, {libloBundle(Immediately, {libloMessage("/one")})}))
        << QByteArrayList{"e0000000.80000000 /one"};
    QTest::newRow("sooner inside later: the later")
        << libloBytes(libloBundle(Later, {libloBundle(Sooner, {libloMessage("/one")})}))
        << QByteArrayList{"e0000000.80000000 /one"};
    // An empty bundle decodes without error to no messages.
    QTest::newRow("empty bundle") << libloBytes(libloBundle(Immediately, {})) << QByteArrayList{};
    // Exactly MaxBundleDepth bundle levels are accepted; packetErrors refuses one level more.
    QTest::newRow("nested as deep as taken") << libloBytes(nested(MaxBundleDepth)) << QByteArrayList{"now /deep"};
}

void TestOscFormat::decodePacket()
{
    QFETCH(QByteArray, packet);
    QFETCH(QByteArrayList, messages);

    const DecodedPacket decoded = osc::decodePacket(view(packet));
    // Comparing the reason first makes a failing row print it, before ok() is checked.
    QCOMPARE(QByteArray::fromStdString(decoded.error), QByteArray());
    QVERIFY(decoded.ok());
    QCOMPARE(describe(decoded), messages);
}

// Each reason is a substring that the decoder's error must contain.
void TestOscFormat::packetErrors_data()
{
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<QByteArray>("reason");

    // good is "/one" padded to 8 bytes, ",i" padded to 4, and the 4-byte int: 16 bytes, which the
    // bundle rows below use.
    const QByteArray good = libloBytes(libloMessage("/one", {1}));
    QTest::newRow("empty") << QByteArray() << QByteArray("empty packet");
    // Two extra bytes leave 18, which is not a multiple of 4.
    QTest::newRow("not a multiple of 4") << good + "xy" << QByteArray("not a multiple of 4");
    QTest::newRow("over the limit") << QByteArray(static_cast<qsizetype>(MaxPacketSize) + 4, '/')
                                    << QByteArray("more than 65536");
    QTest::newRow("no '/'") << QByteArray("abc\0,\0\0\0", 8) << QByteArray("must begin with '/'");
    // The 8 bytes hold only the padded address, with nothing left for a type tag string.
    QTest::newRow("no type tags") << QByteArray("/abc\0\0\0\0", 8) << QByteArray("no type tag string");
    QTest::newRow("type tags without ','") << QByteArray("/abc\0\0\0\0i\0\0\0\0\0\0\x01", 16)
                                           << QByteArray("does not begin with ','");
    // Eight bytes with no zero byte among them, so the address never ends inside the packet.
    QTest::newRow("unterminated address") << QByteArray("/abcdefg") << QByteArray("address is not");
    // ",i" announces an int, but the packet ends right after the type tags.
    QTest::newRow("argument missing") << QByteArray("/abc\0\0\0\0,i\0\0", 12) << QByteArray("argument");
    // A whole message followed by four zero bytes is refused rather than read past.
    QTest::newRow("bytes after the arguments") << good + QByteArray(4, '\0') << QByteArray("fill the message exactly");
    // Twelve bytes: "#bundle" with its zero and only half of the time tag.
    QTest::newRow("bundle too short") << QByteArray("#bundle\0\0\0\0\0", 12) << QByteArray("bundle shorter");
    // After the 16-byte head and the 4-byte size, 16 bytes are left, but the size says 20.
    QTest::newRow("element beyond the bundle") << bundleHead() + bigEndian(static_cast<quint32>(good.size()) + 4) + good
                                               << QByteArray("bundle element 1: size 20 is not a positive multiple of 4 within the 16 bytes left");
    QTest::newRow("element of size 0") << bundleHead() + bigEndian(0) << QByteArray("bundle element 1: size 0");
    // 0xFFFFFFF0 is read as a signed size, -16.
    QTest::newRow("negative element size") << bundleHead() + bigEndian(0xFFFFFFF0u) + good
                                           << QByteArray("bundle element 1: size -16");
    // Elements are counted from 1; the second is malformed, and the good third element does not
    // save the bundle.
    QTest::newRow("one bad message refuses the whole bundle")
        << bundleHead() + sized(good) + sized(QByteArray("/abc\0\0\0\0,i\0\0", 12)) + sized(good)
        << QByteArray("bundle element 2: malformed message");
    // The element numbers of enclosing bundles prefix the reason, outermost first: element 2 is a
    // bundle whose element 1 has the address "xyz".
    QTest::newRow("the fault named inside nested bundles")
        << bundleHead() + sized(good) + sized(bundleHead() + sized(QByteArray("xyz\0,\0\0\0", 8)))
        << QByteArray("bundle element 2: bundle element 1: a message's address must begin with '/'");
    QTest::newRow("nested deeper than taken") << libloBytes(nested(MaxBundleDepth + 1))
                                              << QByteArray("nested deeper than 8");
}

void TestOscFormat::packetErrors()
{
    QFETCH(QByteArray, packet);
    QFETCH(QByteArray, reason);

    const DecodedPacket decoded = osc::decodePacket(view(packet));
    QVERIFY(!decoded.ok());
    QVERIFY2(bytesOf(decoded.error).contains(reason), decoded.error.c_str());
    // A refused packet gives back no messages at all, not the ones read before the fault.
    QVERIFY(decoded.messages.empty());
}

// Each address and its arguments must parse into the request as describe prints it. Positions run
// from 0 at the top to 52 for Off.
void TestOscFormat::requests_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<std::vector<Argument>>("arguments");
    QTest::addColumn<QByteArray>("request");

    using Arguments = std::vector<Argument>;
    const auto text = [](const char *value) { return Argument(std::string(value)); };
    QTest::newRow("position") << QByteArray("/klv640/1/level/3") << Arguments{20} << QByteArray("LevelSet 1 3 20");
    QTest::newRow("position top") << QByteArray("/klv640/1/level/1") << Arguments{0} << QByteArray("LevelSet 1 1 0");
    QTest::newRow("position Off") << QByteArray("/klv640/1/level/6") << Arguments{52} << QByteArray("LevelSet 1 6 52");
    // A float is a fraction of the range with 1.0 at the top; the position is 52 × (1 − fraction)
    // rounded to the nearest, so 0.5 gives 26.
    QTest::newRow("float 1.0 the top") << QByteArray("/klv640/2/level/3") << Arguments{1.0f} << QByteArray("LevelSet 2 3 0");
    QTest::newRow("float 0.0 Off") << QByteArray("/klv640/2/level/3") << Arguments{0.0f} << QByteArray("LevelSet 2 3 52");
    QTest::newRow("float 0.5") << QByteArray("/klv640/2/level/3") << Arguments{0.5f} << QByteArray("LevelSet 2 3 26");
    QTest::newRow("float of -6 dB") << QByteArray("/klv640/2/level/3") << Arguments{fractionOfPosition(18)}
                                    << QByteArray("LevelSet 2 3 18");
    // 0.99 gives 52 × 0.01 = 0.52, which rounds to 1; 0.995 gives 0.26, which rounds to 0.
    QTest::newRow("float rounds down") << QByteArray("/klv640/2/level/3") << Arguments{0.99f}
                                       << QByteArray("LevelSet 2 3 1");
    QTest::newRow("float rounds up") << QByteArray("/klv640/2/level/3") << Arguments{0.995f}
                                     << QByteArray("LevelSet 2 3 0");
    // Text is a level in dB, 12 minus the position over positions 0 to 51: "-6" gives 12 + 6 = 18,
    // "0" gives 12, "-39" gives 51, and "Off" gives 52.
    QTest::newRow("text -6") << QByteArray("/klv640/1/level/2") << Arguments{text("-6")} << QByteArray("LevelSet 1 2 18");
    QTest::newRow("text 12") << QByteArray("/klv640/1/level/2") << Arguments{text("12")} << QByteArray("LevelSet 1 2 0");
    QTest::newRow("text +12") << QByteArray("/klv640/1/level/2") << Arguments{text("+12")} << QByteArray("LevelSet 1 2 0");
    QTest::newRow("text 0") << QByteArray("/klv640/1/level/2") << Arguments{text("0")} << QByteArray("LevelSet 1 2 12");
    QTest::newRow("text -39") << QByteArray("/klv640/1/level/2") << Arguments{text("-39")} << QByteArray("LevelSet 1 2 51");
    QTest::newRow("text Off") << QByteArray("/klv640/1/level/2") << Arguments{text("Off")} << QByteArray("LevelSet 1 2 52");
    // A trailing " dB" is accepted, and "Off" is matched in any case.
    QTest::newRow("text -6 dB, as klv640ctl takes it") << QByteArray("/klv640/1/level/2") << Arguments{text("-6 dB")}
                                                       << QByteArray("LevelSet 1 2 18");
    QTest::newRow("text oFF") << QByteArray("/klv640/1/level/2") << Arguments{text("oFF")} << QByteArray("LevelSet 1 2 52");
    QTest::newRow("level query") << QByteArray("/klv640/4/level/6") << Arguments{} << QByteArray("LevelQuery 4 6");
    // The unit part is kept as it was written, name or pattern alike; matching it against the
    // units is left to checkPacket.
    QTest::newRow("unit by name") << QByteArray("/klv640/Stage_left/level/1") << Arguments{3}
                                  << QByteArray("LevelSet Stage_left 1 3");
    QTest::newRow("unit pattern *") << QByteArray("/klv640/*/level/1") << Arguments{3} << QByteArray("LevelSet * 1 3");
    QTest::newRow("unit pattern {1,3}") << QByteArray("/klv640/{1,3}/state") << Arguments{}
                                        << QByteArray("StateQuery {1,3}");
    QTest::newRow("unit pattern [1-4]") << QByteArray("/klv640/[1-4]/mode") << Arguments{}
                                        << QByteArray("ModeQuery [1-4]");
    // Three parts with a unit-style suffix are read as a unit's address even when the first part
    // is the name of a global address.
    QTest::newRow("unit named like a global address") << QByteArray("/klv640/undo/mode") << Arguments{}
                                                      << QByteArray("ModeQuery undo");
    QTest::newRow("mode remote") << QByteArray("/klv640/1/mode") << Arguments{text("remote")}
                                 << QByteArray("ModeSet 1 Remote");
    QTest::newRow("mode local") << QByteArray("/klv640/1/mode") << Arguments{text("local")} << QByteArray("ModeSet 1 Local");
    QTest::newRow("mode Remote") << QByteArray("/klv640/1/mode") << Arguments{text("Remote")}
                                 << QByteArray("ModeSet 1 Remote");
    // A mode also accepts 1 or 0, as int or float, for remote and local.
    QTest::newRow("mode 1") << QByteArray("/klv640/1/mode") << Arguments{1} << QByteArray("ModeSet 1 Remote");
    QTest::newRow("mode 0") << QByteArray("/klv640/1/mode") << Arguments{0} << QByteArray("ModeSet 1 Local");
    QTest::newRow("mode 1.0") << QByteArray("/klv640/1/mode") << Arguments{1.0f} << QByteArray("ModeSet 1 Remote");
    QTest::newRow("mode 0.0") << QByteArray("/klv640/1/mode") << Arguments{0.0f} << QByteArray("ModeSet 1 Local");
    QTest::newRow("mode query") << QByteArray("/klv640/1/mode") << Arguments{} << QByteArray("ModeQuery 1");
    QTest::newRow("state") << QByteArray("/klv640/2/state") << Arguments{} << QByteArray("StateQuery 2");
    QTest::newRow("recall") << QByteArray("/klv640/scene/recall") << Arguments{text("Evening")}
                            << QByteArray("SceneRecall Evening");
    // A recall's fade may be a float or an int, from 0 to 60 seconds.
    QTest::newRow("recall, fade float") << QByteArray("/klv640/scene/recall") << Arguments{text("Evening"), 2.5f}
                                        << QByteArray("SceneRecall Evening 2.5");
    QTest::newRow("recall, fade int 60") << QByteArray("/klv640/scene/recall") << Arguments{text("Evening"), 60}
                                         << QByteArray("SceneRecall Evening 60");
    QTest::newRow("recall, fade 0") << QByteArray("/klv640/scene/recall") << Arguments{text("Evening"), 0}
                                    << QByteArray("SceneRecall Evening 0");
    QTest::newRow("cue go") << QByteArray("/klv640/cue/go") << Arguments{} << QByteArray("CueGo");
    QTest::newRow("cue back") << QByteArray("/klv640/cue/back") << Arguments{} << QByteArray("CueBack");
    QTest::newRow("undo") << QByteArray("/klv640/undo") << Arguments{} << QByteArray("Undo");
    // With no argument a subscription lasts 10 seconds; a second int names the port to send to.
    QTest::newRow("subscribe") << QByteArray("/klv640/subscribe") << Arguments{} << QByteArray("Subscribe 10");
    QTest::newRow("subscribe int") << QByteArray("/klv640/subscribe") << Arguments{30} << QByteArray("Subscribe 30");
    QTest::newRow("subscribe float") << QByteArray("/klv640/subscribe") << Arguments{0.5f}
                                     << QByteArray("Subscribe 0.5");
    QTest::newRow("subscribe at a port") << QByteArray("/klv640/subscribe") << Arguments{30, 9700}
                                         << QByteArray("Subscribe 30 at 9700");
    QTest::newRow("subscribe an hour") << QByteArray("/klv640/subscribe") << Arguments{3600}
                                       << QByteArray("Subscribe 3600");
    QTest::newRow("unsubscribe") << QByteArray("/klv640/unsubscribe") << Arguments{} << QByteArray("Unsubscribe");
    const QByteArray learn("/klv640/midi/learn");
    // A learn names its target first, then what that target needs: a level takes a unit's name and
    // a channel, a mode takes a unit, a recall takes a scene, and go and undo take nothing.
    QTest::newRow("learn a level") << learn << Arguments{text("level"), text("Stage left"), 6}
                                   << QByteArray("MidiLearn level Stage left 6");
    QTest::newRow("learn a mode") << learn << Arguments{text("mode"), text("Stage_left")} << QByteArray("MidiLearn mode Stage_left");
    QTest::newRow("learn a recall") << learn << Arguments{text("recall"), text("Low")} << QByteArray("MidiLearn recall Low");
    QTest::newRow("learn go") << learn << Arguments{text("go")} << QByteArray("MidiLearn go");
    QTest::newRow("learn undo") << learn << Arguments{text("undo")} << QByteArray("MidiLearn undo");
    // A unit's name in a learn is a name, not a pattern.
    QTest::newRow("learn a unit named *") << learn << Arguments{text("mode"), text("*")} << QByteArray("MidiLearn mode *");
}

void TestOscFormat::requests()
{
    QFETCH(QByteArray, address);
    QFETCH(std::vector<Argument>, arguments);
    QFETCH(QByteArray, request);

    // The parser sees only the message, with no list of units.
    const Request parsed = parseRequest(message(address.constData(), arguments));
    QCOMPARE(describe(parsed), request);
    // Only level, mode and state requests address a unit; a learn's unit name is not reported
    // here.
    const std::string *unit = unitOf(parsed);
    QCOMPARE(unit != nullptr, request.startsWith("Level") || request.startsWith("Mode") || request.startsWith("State"));
}

// Each message must be refused with a reason that contains the listed text.
void TestOscFormat::refusedRequests_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<std::vector<Argument>>("arguments");
    QTest::addColumn<QByteArray>("reason");

    using Arguments = std::vector<Argument>;
    const auto text = [](const char *value) { return Argument(std::string(value)); };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A 'd' argument, a type the address space never takes, represented by its type letter alone.
    const Argument doubleArgument = OtherArgument{'d'};
    const QByteArray learn("/klv640/midi/learn");
    QTest::newRow("learn nothing") << learn << Arguments{} << QByteArray("/klv640/midi/learn: takes a target");
    QTest::newRow("learn an unknown target") << learn << Arguments{text("fade")} << QByteArray("not \"fade\" first");
    // A target given as a number is named in the reason as the number itself.
    QTest::newRow("learn a target as a number") << learn << Arguments{1} << QByteArray("not 1 first");
    QTest::newRow("learn a level without channel") << learn << Arguments{text("level"), text("A")}
                                                   << QByteArray("takes \"level\", a unit's name and a channel, not 2");
    QTest::newRow("learn a level of channel 7") << learn << Arguments{text("level"), text("A"), 7}
                                                << QByteArray("the channel must be an int32 1 to 6, not 7");
    QTest::newRow("learn a level of channel 0") << learn << Arguments{text("level"), text("A"), 0} << QByteArray("not 0");
    QTest::newRow("learn a level of channel as text") << learn << Arguments{text("level"), text("A"), text("3")}
                                                      << QByteArray("not \"3\"");
    QTest::newRow("learn a mode of an empty unit") << learn << Arguments{text("mode"), text("")}
                                                   << QByteArray("the unit must be a unit's name, not \"\"");
    QTest::newRow("learn a recall of a number") << learn << Arguments{text("recall"), 3}
                                                << QByteArray("the scene must be a scene's name, not 3");
    QTest::newRow("learn back with a scene") << learn << Arguments{text("back"), text("Low")}
                                             << QByteArray("takes \"back\" alone, not 2 arguments");
    // Learning is at its exact address only; one more part is an unknown address.
    QTest::newRow("learn under another address") << QByteArray("/klv640/midi/learn/now") << Arguments{text("go")}
                                                 << QByteArray("unknown address");
    QTest::newRow("other root") << QByteArray("/mixer/1/level/3") << Arguments{1}
                                << QByteArray("unknown address /mixer/1/level/3");
    QTest::newRow("root alone") << QByteArray("/klv640") << Arguments{} << QByteArray("unknown address /klv640");
    QTest::newRow("root and slash") << QByteArray("/klv640/") << Arguments{} << QByteArray("unknown address /klv640/");
    QTest::newRow("unknown unit address") << QByteArray("/klv640/1/volume/3") << Arguments{1}
                                          << QByteArray("unknown address /klv640/1/volume/3");
    QTest::newRow("level without channel") << QByteArray("/klv640/1/level") << Arguments{1}
                                           << QByteArray("unknown address /klv640/1/level");
    QTest::newRow("one part too many") << QByteArray("/klv640/1/level/3/4") << Arguments{1}
                                       << QByteArray("unknown address");
    QTest::newRow("cue alone") << QByteArray("/klv640/cue") << Arguments{} << QByteArray("unknown address /klv640/cue");
    QTest::newRow("pattern outside UNIT") << QByteArray("/klv640/cue/{go,back}") << Arguments{}
                                          << QByteArray("unknown address");
    // Bytes that cannot be printed appear in the reason as \x and two upper-case hex digits.
    QTest::newRow("unprintable bytes shown escaped") << QByteArray("/klv640/\x01\xFF") << Arguments{}
                                                     << QByteArray("unknown address /klv640/\\x01\\xFF");
    QTest::newRow("channel 0") << QByteArray("/klv640/1/level/0") << Arguments{1}
                               << QByteArray("/klv640/1/level/0: channel \"0\" is not 1 to 6");
    QTest::newRow("channel 7") << QByteArray("/klv640/1/level/7") << Arguments{1} << QByteArray("channel \"7\" is not 1 to 6");
    // Channels are the digits 1 to 6 exactly: no leading zero, no pattern.
    QTest::newRow("channel 03") << QByteArray("/klv640/1/level/03") << Arguments{1} << QByteArray("channel \"03\"");
    QTest::newRow("channel pattern") << QByteArray("/klv640/1/level/*") << Arguments{1} << QByteArray("channel \"*\"");
    // Positions outside 0 to 52 are refused, not clamped.
    QTest::newRow("position -1") << QByteArray("/klv640/1/level/3") << Arguments{-1}
                                 << QByteArray("/klv640/1/level/3: position -1 is not 0 to 52");
    QTest::newRow("position 53") << QByteArray("/klv640/1/level/3") << Arguments{53} << QByteArray("position 53 is not 0 to 52");
    QTest::newRow("float above 1") << QByteArray("/klv640/1/level/3") << Arguments{1.01f}
                                   << QByteArray("level 1.01 is not 0.0 to 1.0");
    QTest::newRow("float below 0") << QByteArray("/klv640/1/level/3") << Arguments{-0.01f}
                                   << QByteArray("level -0.01 is not 0.0 to 1.0");
    // NaN is refused along with fractions outside 0.0 to 1.0.
    QTest::newRow("float NaN") << QByteArray("/klv640/1/level/3") << Arguments{nan} << QByteArray("level nan is not");
    // Only the texts the level display writes are accepted: -40 and 13 are beyond the scale, and
    // "+0", "+-6" and "-06" are not written that way.
    QTest::newRow("text -40") << QByteArray("/klv640/1/level/3") << Arguments{text("-40")}
                              << QByteArray("\"-40\" is not a level as the window writes it");
    QTest::newRow("text 13") << QByteArray("/klv640/1/level/3") << Arguments{text("13")} << QByteArray("\"13\" is not a level");
    QTest::newRow("text +0") << QByteArray("/klv640/1/level/3") << Arguments{text("+0")} << QByteArray("\"+0\" is not a level");
    QTest::newRow("text +-6") << QByteArray("/klv640/1/level/3") << Arguments{text("+-6")} << QByteArray("is not a level");
    QTest::newRow("text -06") << QByteArray("/klv640/1/level/3") << Arguments{text("-06")} << QByteArray("is not a level");
    QTest::newRow("empty text") << QByteArray("/klv640/1/level/3") << Arguments{text("")} << QByteArray("\"\" is not a level");
    QTest::newRow("level as double") << QByteArray("/klv640/1/level/3") << Arguments{doubleArgument}
                                     << QByteArray("takes an int32, a float32 or a string, not an argument of type 'd'");
    // A level takes exactly one argument; a second is refused, not ignored.
    QTest::newRow("two levels") << QByteArray("/klv640/1/level/3") << Arguments{1, 2}
                                << QByteArray("/klv640/1/level/3: takes one argument");
    QTest::newRow("mode on") << QByteArray("/klv640/1/mode") << Arguments{text("on")}
                             << QByteArray("/klv640/1/mode: mode is \"remote\" or \"local\" (or 1 or 0), not \"on\"");
    QTest::newRow("mode 2") << QByteArray("/klv640/1/mode") << Arguments{2} << QByteArray("not 2");
    QTest::newRow("mode 0.5") << QByteArray("/klv640/1/mode") << Arguments{0.5f} << QByteArray("not 0.5");
    QTest::newRow("mode twice") << QByteArray("/klv640/1/mode") << Arguments{text("remote"), text("local")}
                                << QByteArray("not 2 arguments");
    QTest::newRow("state with an argument") << QByteArray("/klv640/1/state") << Arguments{1}
                                            << QByteArray("/klv640/1/state: takes no argument, not 1 argument");
    QTest::newRow("recall without a name") << QByteArray("/klv640/scene/recall") << Arguments{}
                                           << QByteArray("takes a scene name");
    QTest::newRow("recall with a number") << QByteArray("/klv640/scene/recall") << Arguments{3}
                                          << QByteArray("the scene name must be a string, not 3");
    QTest::newRow("recall with an empty name") << QByteArray("/klv640/scene/recall") << Arguments{text("")}
                                               << QByteArray("the scene name is empty");
    // A fade is bounded to 0 to 60 seconds whether it is given as int or float.
    QTest::newRow("recall, fade 61") << QByteArray("/klv640/scene/recall") << Arguments{text("Evening"), 61}
                                     << QByteArray("the fade 61 is not 0 to 60 seconds");
    QTest::newRow("recall, fade -1") << QByteArray("/klv640/scene/recall") << Arguments{text("Evening"), -1.0f}
                                     << QByteArray("the fade -1 is not 0 to 60 seconds");
    QTest::newRow("recall, fade NaN") << QByteArray("/klv640/scene/recall") << Arguments{text("Evening"), nan}
                                      << QByteArray("the fade nan is not");
    QTest::newRow("recall, fade text") << QByteArray("/klv640/scene/recall") << Arguments{text("Evening"), text("2")}
                                       << QByteArray("the fade must be an int32 or a float32, not \"2\"");
    QTest::newRow("recall, three") << QByteArray("/klv640/scene/recall") << Arguments{text("Evening"), 1, 2}
                                   << QByteArray("not 3 arguments");
    QTest::newRow("cue go with an argument") << QByteArray("/klv640/cue/go") << Arguments{1}
                                             << QByteArray("/klv640/cue/go: takes no argument");
    QTest::newRow("cue back with an argument") << QByteArray("/klv640/cue/back") << Arguments{text("x")}
                                               << QByteArray("takes no argument");
    QTest::newRow("undo with an argument") << QByteArray("/klv640/undo") << Arguments{1} << QByteArray("takes no argument");
    QTest::newRow("unsubscribe with an argument") << QByteArray("/klv640/unsubscribe") << Arguments{1}
                                                  << QByteArray("takes no argument");
    // A subscription must last more than 0 and at most 3600 seconds.
    QTest::newRow("subscribe 0") << QByteArray("/klv640/subscribe") << Arguments{0}
                                 << QByteArray("the subscription 0 is not more than 0 and at most 3600 seconds");
    QTest::newRow("subscribe -5") << QByteArray("/klv640/subscribe") << Arguments{-5.0f} << QByteArray("subscription -5 is not");
    QTest::newRow("subscribe 3601") << QByteArray("/klv640/subscribe") << Arguments{3601}
                                    << QByteArray("subscription 3601 is not");
    QTest::newRow("subscribe text") << QByteArray("/klv640/subscribe") << Arguments{text("ten")}
                                    << QByteArray("must be an int32 or a float32");
    QTest::newRow("subscribe three") << QByteArray("/klv640/subscribe") << Arguments{1, 2, 3} << QByteArray("not 3 arguments");
    // The port must be an int32 from 1 to 65535.
    QTest::newRow("subscribe port 0") << QByteArray("/klv640/subscribe") << Arguments{1, 0} << QByteArray("port 0 is outside 1 to 65535");
    QTest::newRow("subscribe port as text") << QByteArray("/klv640/subscribe") << Arguments{1, text("9700")}
                                            << QByteArray("the port must be an int32");
    // An empty unit part is refused before any pattern rule is applied.
    QTest::newRow("no unit") << QByteArray("/klv640//mode") << Arguments{} << QByteArray("/klv640//mode: no unit named");
    QTest::newRow("unit pattern too long") << QByteArray("/klv640/" + QByteArray(256, 'a') + "/state") << Arguments{}
                                           << QByteArray("unit pattern longer than 255 bytes");
    // Four '*' go over the limit of three '*' and '{' in a unit pattern.
    QTest::newRow("unit pattern too branched") << QByteArray("/klv640/*a*b*c*/state") << Arguments{}
                                               << QByteArray("more than 3 of '*' and '{'");
}

void TestOscFormat::refusedRequests()
{
    QFETCH(QByteArray, address);
    QFETCH(std::vector<Argument>, arguments);
    QFETCH(QByteArray, reason);

    const Request parsed = parseRequest(message(address.constData(), arguments));
    const QByteArray described = describe(parsed);
    QVERIFY2(described.startsWith("error: ") && described.contains(reason), described.constData());
    // A refusal never reports a unit.
    QVERIFY(!unitOf(parsed));
}

// The service's now, for packets dated around it.
const std::chrono::system_clock::time_point CheckedAt = systemTime(TimeTag{0xE8000000u, 0});

// Negative counts give a time before CheckedAt.
TimeTag secondsAhead(int seconds) { return timeTag(CheckedAt + std::chrono::seconds(seconds)); }

// Decoded packets are checked against Units at CheckedAt. taken lists what would be applied,
// faulty counts the refused messages and reasons lists what is reported.
void TestOscFormat::packetsCheckedWhole_data()
{
    QTest::addColumn<QByteArray>("packet");
    // Each request taken and when it is due: "now" or seconds ahead of CheckedAt.
    QTest::addColumn<QByteArrayList>("taken");
    QTest::addColumn<int>("faulty");
    QTest::addColumn<QByteArrayList>("reasons");

    const LibloElement good = libloMessage("/klv640/1/level/1", {4});
    const LibloElement alsoGood = libloMessage("/klv640/FOH/mode", {std::string("local")});
    // Every bundle's reason ends with this suffix, counting the bundle's messages after nested
    // bundles are flattened: here the good one and the bad one.
    const QByteArray notApplied = " (nothing of the bundle's 2 messages was applied)";
    QTest::newRow("a message") << libloBytes(good) << QByteArrayList{"LevelSet 1 1 4 now"} << 0 << QByteArrayList{};
    QTest::newRow("a bundle, in order")
        << libloBytes(libloBundle(Immediately, {good, alsoGood}))
        << QByteArrayList{"LevelSet 1 1 4 now", "ModeSet FOH Local now"} << 0 << QByteArrayList{};
    QTest::newRow("an empty bundle") << libloBytes(libloBundle(Immediately, {})) << QByteArrayList{} << 0
                                     << QByteArrayList{};
    // A lone message's reason carries no bundle suffix.
    QTest::newRow("a bad message alone, told as it is")
        << libloBytes(libloMessage("/klv640/1/level/1", {99})) << QByteArrayList{} << 1
        << QByteArrayList{"/klv640/1/level/1: position 99 is not 0 to 52"};

    // One bad message and nothing of the bundle is taken, whatever makes it bad.
    const auto spoiled = [&](const char *name, const LibloElement &bad, const QByteArray &reason) {
        // The good message comes first, yet nothing is taken: a bundle is applied whole or not at
        // all.
        QTest::newRow(name) << libloBytes(libloBundle(Immediately, {good, bad})) << QByteArrayList{} << 1
                            << QByteArrayList{reason + notApplied};
    };
    spoiled("out of range", libloMessage("/klv640/1/level/1", {99}), "/klv640/1/level/1: position 99 is not 0 to 52");
    spoiled("unknown address", libloMessage("/klv640/1/volume", {3}), "unknown address /klv640/1/volume");
    spoiled("wrong type", libloMessage("/klv640/1/mode", {2.5f}),
            "/klv640/1/mode: mode is \"remote\" or \"local\" (or 1 or 0), not 2.5");
    spoiled("wrong count", libloMessage("/klv640/cue/go", {1}), "/klv640/cue/go: takes no argument, not 1 argument");
    // Unit names are resolved here against Units, not while parsing; a name that matches no unit
    // refuses the message.
    spoiled("a unit that matches nothing", libloMessage("/klv640/Nowhere/level/2", {3}),
            "/klv640/Nowhere/level/2: no unit matches \"Nowhere\"");
    // x, y and z are units, but none of their names or indices also ends in q.
    spoiled("a pattern that matches nothing", libloMessage("/klv640/[x-z]*q/state"),
            "/klv640/[x-z]*q/state: no unit matches \"[x-z]*q\"");
    spoiled("bad in a nested bundle", libloBundle(Immediately, {libloMessage("/klv640/1/level/7", {3})}),
            "/klv640/1/level/7: channel \"7\" is not 1 to 6");
    // 601 seconds is past the 10-minute limit; the reason names the nested message that would be
    // held, not its bundle.
    spoiled("more than 10 minutes ahead, nested",
            libloBundle(secondsAhead(601), {libloMessage("/klv640/1/level/2", {3})}),
            "/klv640/1/level/2: time tag more than 10 minutes ahead");
    // The bad message and one good message in a nested bundle make 2 in the suffix.
    QTest::newRow("a bad message before a nested good one")
        << libloBytes(libloBundle(Immediately, {libloMessage("/klv640/1/level/1", {-1}), libloBundle(Immediately, {good})}))
        << QByteArrayList{} << 1 << QByteArrayList{"/klv640/1/level/1: position -1 is not 0 to 52" + notApplied};

    // Exactly 600 seconds ahead is still accepted and held until then.
    QTest::newRow("10 minutes ahead is held")
        << libloBytes(libloBundle(secondsAhead(600), {good})) << QByteArrayList{"LevelSet 1 1 4 +600"} << 0
        << QByteArrayList{};
    // A time already past is applied at once, as "now".
    QTest::newRow("a time past is at once")
        << libloBytes(libloBundle(secondsAhead(-5), {good})) << QByteArrayList{"LevelSet 1 1 4 now"} << 0
        << QByteArrayList{};
    // The inner bundle at +1 is raised to the outer +2, since no message runs before its outer
    // bundle; the one at +3 keeps its own time.
    QTest::newRow("nested, each at its own time, never before the outer")
        << libloBytes(libloBundle(secondsAhead(2), {good, libloBundle(secondsAhead(1), {alsoGood}),
                                                    libloBundle(secondsAhead(3), {alsoGood})}))
        << QByteArrayList{"LevelSet 1 1 4 +2", "ModeSet FOH Local +2", "ModeSet FOH Local +3"} << 0 << QByteArrayList{};

    // Many bad messages: a few told, the rest counted in one more reason.
    std::vector<LibloElement> many{good};
    // Positions 60 to 65 are all out of range, which together with good makes 7 messages.
    for (int i = 0; i < 6; ++i)
        many.push_back(libloMessage("/klv640/1/level/1", {60 + i}));
    const QByteArray manyNotApplied = " (nothing of the bundle's 7 messages was applied)";
    // Four faults are reported one by one and the other two are counted in a fifth reason, each
    // with the bundle's suffix; faulty still counts all six.
    QTest::newRow("six bad messages")
        << libloBytes(libloBundle(Immediately, many)) << QByteArrayList{} << 6
        << QByteArrayList{"/klv640/1/level/1: position 60 is not 0 to 52" + manyNotApplied,
                          "/klv640/1/level/1: position 61 is not 0 to 52" + manyNotApplied,
                          "/klv640/1/level/1: position 62 is not 0 to 52" + manyNotApplied,
                          "/klv640/1/level/1: position 63 is not 0 to 52" + manyNotApplied,
                          "and 2 more messages that cannot be taken" + manyNotApplied};
}

void TestOscFormat::packetsCheckedWhole()
{
    QFETCH(QByteArray, packet);
    QFETCH(QByteArrayList, taken);
    QFETCH(int, faulty);
    QFETCH(QByteArrayList, reasons);

    const DecodedPacket decoded = osc::decodePacket(view(packet));
    QVERIFY2(decoded.ok(), decoded.error.c_str());
    const CheckedPacket checked = checkPacket(decoded.messages, Units, CheckedAt);
    // A checked packet is ok exactly when none of its messages is faulty.
    QCOMPARE(checked.ok(), faulty == 0);
    QCOMPARE(checked.faulty, std::size_t(faulty));
    QByteArrayList requests;
    for (const TimedRequest &timed : checked.requests) {
        // No due time means at once; otherwise the delay after CheckedAt is printed in whole
        // seconds, such as "+600".
        const QByteArray due = !timed.due ? QByteArray("now")
                                          : "+" + QByteArray::number(std::chrono::round<std::chrono::seconds>(*timed.due - CheckedAt).count());
        requests.append(describe(timed.request) + " " + due);
    }
    QCOMPARE(requests, taken);
    QByteArrayList told;
    for (const std::string &reason : checked.reasons)
        told.append(bytesOf(reason));
    QCOMPARE(told, reasons);
}

// Bundles held are bounded per sender and in all, in count and in bytes; what is given back can
// be taken again, and a sender holding nothing is forgotten.
void TestOscFormat::holdBudget()
{
    // Read from the assertions: a sender may hold 2 bundles and 100 bytes, and the service 3
    // bundles and 250 bytes. take gives no value when it holds the bundle, or the reason it
    // refuses.
    HoldBudget budget(HoldLimits{2, 100, 3, 250});
    const auto takes = [&budget](const char *sender, std::size_t bytes) { return !budget.take(sender, bytes); };
    QVERIFY(takes("a", 40));
    QVERIFY(takes("a", 40));
    // Two bundles are already held for "a", so a third is refused even though its 10 bytes fit.
    const std::optional<std::string> third = budget.take("a", 10);
    QVERIFY(third);
    QVERIFY2(third->find("at most 2 bundles of 0 KiB") != std::string::npos, third->c_str());
    QVERIFY(!takes("b", 101)); // more bytes than a sender may hold
    // Totals are now 3 bundles and 170 bytes.
    QVERIFY(takes("b", 90));
    QVERIFY(!takes("c", 90)); // 260 bytes in all
    const std::optional<std::string> full = budget.take("c", 90);
    QVERIFY(full && full->find("the service holds at most 3 bundles") != std::string::npos);
    // Refused takes change nothing: still 3 bundles and 170 bytes.
    QCOMPARE(budget.bundles(), std::size_t{3});
    QCOMPARE(budget.bytes(), std::size_t{170});
    // One byte fits, but a fourth bundle does not.
    QVERIFY(!takes("c", 1)); // three bundles in all

    // Releasing one of "a"'s bundles brings the totals to 2 bundles and 130 bytes, so 80 bytes for
    // "c" fit again: 3 bundles, 210 bytes.
    budget.release("a", 40);
    QVERIFY(takes("c", 80));
    QCOMPARE(budget.senders(), std::size_t{3});
    budget.release("a", 40);
    budget.release("b", 90);
    budget.release("c", 80);
    // A second release of what "c" no longer holds leaves the totals at zero rather than below it.
    budget.release("c", 80); // given back twice: nothing more
    QCOMPARE(budget.bundles(), std::size_t{0});
    QCOMPARE(budget.bytes(), std::size_t{0});
    // Each sender holding nothing has been dropped.
    QCOMPARE(budget.senders(), std::size_t{0});
}

// Each pattern is matched against Units, by index as text and by name; the result lists unit
// indices in show order, each unit once.
void TestOscFormat::unitsMatching_data()
{
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<QList<int>>("units");
    QTest::newRow("index") << QByteArray("3") << QList<int>{3};
    QTest::newRow("two-digit index") << QByteArray("10") << QList<int>{10};
    QTest::newRow("name") << QByteArray("Stage_left") << QList<int>{1};
    // Names match exactly, so "foh" misses "FOH".
    QTest::newRow("names are case-sensitive") << QByteArray("foh") << QList<int>{};
    QTest::newRow("name with a dot") << QByteArray("Monitor.1") << QList<int>{4};
    QTest::newRow("every unit") << QByteArray("*") << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    // "1" matches unit 1 by index and unit 11 by its name "1".
    QTest::newRow("list of indices") << QByteArray("{1,3}") << QList<int>{1, 3, 11};
    QTest::newRow("list of names") << QByteArray("{FOH,Rig}") << QList<int>{3, 9};
    // A set matches one character, so among the indices only 1 to 4 match, and unit 11 matches by
    // its name "1"; unit 10 does not match by its index.
    QTest::newRow("range") << QByteArray("[1-4]") << QList<int>{1, 2, 3, 4, 11};
    // Characters outside 1 to 7: indices 8 and 9, and the names x, y and z of units 6, 7 and 8.
    QTest::newRow("negated set") << QByteArray("[!1-7]") << QList<int>{6, 7, 8, 9};
    QTest::newRow("name prefix") << QByteArray("Stage*") << QList<int>{1, 2};
    // One character: indices 1 to 9, and the single-character names, which add unit 11; unit 10
    // has neither.
    QTest::newRow("one character") << QByteArray("?") << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 11};
    QTest::newRow("index and name once each") << QByteArray("{1,Stage_left}") << QList<int>{1, 11};
    // Unit 5 matches both by index and by its name "5", yet appears once.
    QTest::newRow("unit named as another's index, in show order") << QByteArray("5") << QList<int>{5};
    QTest::newRow("index 1 and the unit named 1") << QByteArray("1") << QList<int>{1, 11};
    QTest::newRow("no such unit") << QByteArray("12") << QList<int>{};
    // Unclosed sets and lists match nothing rather than being read literally.
    QTest::newRow("unclosed set") << QByteArray("[!") << QList<int>{};
    QTest::newRow("unclosed list") << QByteArray("{1,3") << QList<int>{};
    // A pattern that unitPatternFault refuses matches no unit.
    QTest::newRow("refused pattern") << QByteArray("*1*2*3*") << QList<int>{};
}

void TestOscFormat::unitsMatching()
{
    QFETCH(QByteArray, pattern);
    QFETCH(QList<int>, units);
    QCOMPARE(listOf(osc::unitsMatching(view(pattern), Units)), units);
}

// Acceptable patterns give no fault; the others give the exact reason.
void TestOscFormat::unitPatternFaults_data()
{
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<QByteArray>("fault");
    QTest::newRow("plain") << QByteArray("Stage_left") << QByteArray();
    QTest::newRow("longest") << QByteArray(255, 'a') << QByteArray();
    // The two '*' and the one '{' make three, which is the most allowed.
    QTest::newRow("three branches") << QByteArray("*a{b,c}*") << QByteArray();
    // A run of '*' counts once, so three runs count three.
    QTest::newRow("a run of * counts once") << QByteArray("***a***b***") << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray("no unit named");
    QTest::newRow("too long") << QByteArray(256, 'a') << QByteArray("unit pattern longer than 255 bytes");
    QTest::newRow("four *") << QByteArray("*a*b*c*") << QByteArray("unit pattern with more than 3 of '*' and '{'");
    QTest::newRow("four {") << QByteArray("{a,b}{c,d}{e,f}{g,h}") << QByteArray("unit pattern with more than 3 of '*' and '{'");
    QTest::newRow("zero byte") << QByteArray("a\0b", 3) << QByteArray("unit pattern with a zero byte");
}

void TestOscFormat::unitPatternFaults()
{
    QFETCH(QByteArray, pattern);
    QFETCH(QByteArray, fault);
    // The view keeps the embedded zero byte that the last row relies on.
    const std::optional<std::string> found = unitPatternFault(view(pattern));
    QCOMPARE(found ? bytesOf(*found) : QByteArray(), fault);
}

void TestOscFormat::levelValues()
{
    // Every position goes out and comes back the same as a fraction (its text: tst_protocol).
    for (int position = 0; position <= 52; ++position) {
        // Every position from 0 to 52 survives the trip to a fraction and back.
        QCOMPARE(positionOfFraction(fractionOfPosition(position)), std::optional<int>(position));
    }
    QCOMPARE(fractionOfPosition(0), 1.0f);
    QCOMPARE(fractionOfPosition(52), 0.0f);
    // Fractions just outside 0.0 to 1.0, on either side, and infinity give no position.
    QVERIFY(!positionOfFraction(std::nextafter(1.0f, 2.0f)));
    QVERIFY(!positionOfFraction(-std::numeric_limits<float>::min()));
    QVERIFY(!positionOfFraction(std::numeric_limits<float>::infinity()));
}

void TestOscFormat::feedback_data()
{
    // Each reply is decoded with our own decoder and described in one line.
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<QByteArray>("message");

    // A level reply carries the position, the fraction 1 − position / 52 and the dB text; the
    // unit's space becomes '_' in the address.
    QTest::newRow("level -6") << bytesOf(levelFeedback("Stage left", 3, 18))
                              << "now /klv640/Stage_left/level/3 i:18 f:" + QByteArray::number(1.0f - 18.0f / 52.0f)
                                     + " s:-6";
    QTest::newRow("level top") << bytesOf(levelFeedback("FOH", 1, 0)) << QByteArray("now /klv640/FOH/level/1 i:0 f:1 s:12");
    QTest::newRow("level Off") << bytesOf(levelFeedback("FOH", 6, 52))
                               << QByteArray("now /klv640/FOH/level/6 i:52 f:0 s:Off");
    // Bytes that cannot stand in an address are replaced, leaving "Caf_".
    QTest::newRow("mode remote") << bytesOf(modeFeedback("Caf\xC3\xA9", protocol::Mode::Remote))
                                 << QByteArray("now /klv640/Caf_/mode s:remote");
    QTest::newRow("mode local") << bytesOf(modeFeedback("FOH", protocol::Mode::Local))
                                << QByteArray("now /klv640/FOH/mode s:local");
    QTest::newRow("link up") << bytesOf(linkFeedback("FOH", true)) << QByteArray("now /klv640/FOH/link s:connected");
    QTest::newRow("link down") << bytesOf(linkFeedback("FOH", false))
                               << QByteArray("now /klv640/FOH/link s:not connected");
    // The learned reply puts the controller number 20 before the MIDI channel 2, and the unit's
    // name keeps its space because it travels as a string.
    midi::MidiControl learned{2, midi::MessageKind::ControlChange, 20, midi::Target::Level, "Stage left", 5, {}};
    QTest::newRow("learn armed") << bytesOf(learnArmedReply(learned))
                                 << QByteArray("now /klv640/midi/learn/armed s:level s:Stage left i:5");
    QTest::newRow("learned cc") << bytesOf(learnedReply(learned))
                                << QByteArray("now /klv640/midi/learned s:cc i:20 i:2 s:level s:Stage left i:5");
    const midi::MidiControl bend{16, midi::MessageKind::PitchBend, 0, midi::Target::Level, "FOH", 1, {}};
    QTest::newRow("learned pitch bend") << bytesOf(learnedReply(bend))
                                        << QByteArray("now /klv640/midi/learned s:pitchBend i:0 i:16 s:level s:FOH i:1");
    // A recall learn carries its scene name and no unit or channel.
    const midi::MidiControl recall{1, midi::MessageKind::Note, 60, midi::Target::Recall, {}, 0, "Low"};
    QTest::newRow("learned note") << bytesOf(learnedReply(recall))
                                  << QByteArray("now /klv640/midi/learned s:note i:60 i:1 s:recall s:Low");
    QTest::newRow("error") << bytesOf(errorReply("unknown address /x")) << QByteArray("now /klv640/error s:unknown address /x");
}

void TestOscFormat::feedback()
{
    QFETCH(QByteArray, packet);
    QFETCH(QByteArray, message);

    const DecodedPacket decoded = osc::decodePacket(view(packet));
    QVERIFY2(decoded.ok(), decoded.error.c_str());
    QCOMPARE(describe(decoded), QByteArrayList{message});
}

// Each tag is paired with the same instant in nanoseconds since 1970; a tag's fraction 0x80000000
// is half a second.
void TestOscFormat::timeTags_data()
{
    QTest::addColumn<TimeTag>("tag");
    QTest::addColumn<qint64>("unixNanoseconds");

    QTest::newRow("1970") << TimeTag{2208988800u, 0} << qint64(0);
    QTest::newRow("half a second later") << TimeTag{2208988800u, 0x80000000u} << qint64(500'000'000);
    QTest::newRow("2024") << TimeTag{3913056000u, 0x40000000u} << qint64(1704067200'250'000'000);
    // The last seconds value of the era, and one two seconds later, after the seconds field has
    // wrapped past 0 to 1.
    QTest::newRow("last second before the wrap") << TimeTag{0xFFFFFFFFu, 0} << qint64(2085978495) * 1'000'000'000;
    QTest::newRow("after the wrap in 2036") << TimeTag{1u, 0} << qint64(2085978497) * 1'000'000'000;
}

void TestOscFormat::timeTags()
{
    QFETCH(TimeTag, tag);
    QFETCH(qint64, unixNanoseconds);

    using namespace std::chrono;
    // The nanoseconds are cast to the system clock's resolution so that the comparison is exact.
    const system_clock::time_point time{duration_cast<system_clock::duration>(nanoseconds(unixNanoseconds))};
    QCOMPARE(systemTime(tag), time);
    // Conversion must round-trip in both directions.
    QCOMPARE(timeTag(time), tag);
    // Later in time is later, across the wrap too; "immediately" is earlier than any time.
    const TimeTag next = timeTag(time + seconds(1));
    QCOMPARE(later(tag, next), next);
    QCOMPARE(later(next, tag), next);
    QCOMPARE(later(Immediately, tag), tag);
    QCOMPARE(later(tag, Immediately), tag);
}

// Each row is an address, a type string and values for oscsend; the single packet it sends must
// parse into the listed request or refusal.
void TestOscFormat::oscsendOverUdp_data()
{
    QTest::addColumn<QStringList>("message");
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("position") << QStringList{"/klv640/1/level/3", "i", "20"} << QByteArray("LevelSet 1 3 20");
    // oscsend's float 0.5 parses to 52 × 0.5 = 26.
    QTest::newRow("float") << QStringList{"/klv640/1/level/3", "f", "0.5"} << QByteArray("LevelSet 1 3 26");
    QTest::newRow("text") << QStringList{"/klv640/Stage_left/level/6", "s", "-6"}
                          << QByteArray("LevelSet Stage_left 6 18");
    QTest::newRow("mode") << QStringList{"/klv640/{1,3}/mode", "s", "remote"} << QByteArray("ModeSet {1,3} Remote");
    QTest::newRow("recall with fade") << QStringList{"/klv640/scene/recall", "sf", "Evening", "2.5"}
                                      << QByteArray("SceneRecall Evening 2.5");
    QTest::newRow("no arguments") << QStringList{"/klv640/cue/go"} << QByteArray("CueGo");
    // liblo sends a real double, which the parser refuses with the full reason.
    QTest::newRow("a double refused") << QStringList{"/klv640/1/level/3", "d", "0.5"}
                                      << QByteArray("error: /klv640/1/level/3: takes an int32, a float32 or a string, "
                                                    "not an argument of type 'd'");
}

void TestOscFormat::oscsendOverUdp()
{
    QFETCH(QStringList, message);
    QFETCH(QByteArray, request);

    QUdpSocket socket;
    // Binding on the loopback test address at port 0 lets the system pick a free port, which the
    // URL then names.
    QVERIFY(socket.bind(OscTestAddress, 0));
    const QString url = QStringLiteral("osc.udp://%1:%2").arg(OscTestAddress.toString()).arg(socket.localPort());
    QVERIFY(runOscsend(QStringList{url} + message));
    // QTRY_VERIFY keeps the event loop running while it waits, up to its default timeout, so the
    // datagram can be delivered.
    QTRY_VERIFY(socket.hasPendingDatagrams());
    const QByteArray datagram = socket.receiveDatagram().data();

    const DecodedPacket decoded = osc::decodePacket(view(datagram));
    QVERIFY2(decoded.ok(), decoded.error.c_str());
    // One datagram with one message, since oscsend sends a single message.
    QCOMPARE(decoded.messages.size(), std::size_t{1});
    QCOMPARE(describe(parseRequest(decoded.messages.front())), request);
}

void TestOscFormat::oscsendOverTcpIsLengthFramed()
{
    QTcpServer server;
    QVERIFY(server.listen(OscTestAddress, 0));
    const QString url = QStringLiteral("osc.tcp://%1:%2").arg(OscTestAddress.toString()).arg(server.serverPort());
    QVERIFY(runOscsend({url, "/klv640/2/level/4", "i", "20"}));
    // oscsend connects, sends and closes; the test waits for the connection, then for the peer to
    // close so that readAll gets every byte.
    QTRY_VERIFY(server.hasPendingConnections());
    QTcpSocket *peer = server.nextPendingConnection();
    QTRY_COMPARE(peer->state(), QAbstractSocket::UnconnectedState);
    const QByteArray received = peer->readAll();

    // Byte for byte what our framing and liblo's serialiser make of the same message.
    QCOMPARE(received, bytesOf(lengthEncode(encodeMessage("/klv640/2/level/4", {20}))));
    PacketStream stream;
    const std::vector<Framed> framed = stream.feed(view(received));
    // liblo's prefix begins with a zero byte, so the stream reads length framing without being
    // told.
    QCOMPARE(stream.framing(), std::optional<Framing>(Framing::Length));
    QCOMPARE(framed.size(), std::size_t{1});
    const DecodedPacket decoded = osc::decodePacket(std::get<std::string>(framed.front()));
    QVERIFY2(decoded.ok(), decoded.error.c_str());
    QCOMPARE(describe(parseRequest(decoded.messages.front())), QByteArray("LevelSet 2 4 20"));
}

// Our packets are sent to oscdump over UDP, length framing or SLIP, and its printed line after the
// time stamp must match: the type string, then floats with six decimals and strings in quotes.
void TestOscFormat::oscdumpReadsOurPackets_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("printed");

    const QByteArray level = bytesOf(levelFeedback("Stage left", 3, 18));
    const QByteArray levelPrinted("/klv640/Stage_left/level/3 ifs 18 0.653846 \"-6\"");
    // The same level reply must print the same over UDP and over both TCP framings.
    QTest::newRow("level over UDP") << "udp" << level << levelPrinted;
    QTest::newRow("level over TCP, length-prefixed") << "tcp" << bytesOf(lengthEncode(view(level))) << levelPrinted;
    QTest::newRow("level over TCP, SLIP") << "tcp" << bytesOf(slipEncode(view(level))) << levelPrinted;
    QTest::newRow("top level over TCP, SLIP") << "tcp" << bytesOf(slipEncode(levelFeedback("FOH", 1, 0)))
                                              << QByteArray("/klv640/FOH/level/1 ifs 0 1.000000 \"12\"");
    // -2.0 is 0xC0000000: SLIP escapes its END bytes, and the ESC in the string.
    QTest::newRow("END and ESC inside, over TCP, SLIP")
        << "tcp" << bytesOf(slipEncode(encodeMessage("/t", {-2.0f, std::string("a\xDB" "b")})))
        << QByteArray("/t fs -2.000000 \"a\xDB" "b\"");
    QTest::newRow("mode over UDP") << "udp" << bytesOf(modeFeedback("FOH", protocol::Mode::Local))
                                   << QByteArray("/klv640/FOH/mode s \"local\"");
    QTest::newRow("link over TCP, SLIP") << "tcp" << bytesOf(slipEncode(linkFeedback("FOH", false)))
                                         << QByteArray("/klv640/FOH/link s \"not connected\"");
    QTest::newRow("error over UDP") << "udp" << bytesOf(errorReply("unknown address /x"))
                                    << QByteArray("/klv640/error s \"unknown address /x\"");
}

void TestOscFormat::oscdumpReadsOurPackets()
{
    QFETCH(QString, transport);
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, printed);
    // An empty result means oscdump printed nothing within its attempts.
    QCOMPARE(oscdumpLine(transport, bytes), printed);
}

// Runs the tests with a QCoreApplication, whose event loop the socket and QTRY waits need; the
// .moc include is required because Q_OBJECT is declared in this .cpp.
QTEST_GUILESS_MAIN(TestOscFormat)
#include "tst_oscformat.moc"
