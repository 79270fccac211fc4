// The simulated unit as a library, driven over loopback by a bare TCP client: every reply, each
// fault switch, and the reception of updates with the Intel HEX it writes, read back by objcopy.
#include "sim/unit/intelhex.h"
#include "sim/unit/simulatedunit.h"
#include "tests/sim/objcopyimage.h"
#include "tests/sim/rawcontroller.h"
#include "tests/support/memoryimage.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <map>
#include <memory>

using sim::ControlMode;
using sim::HexRecord;
using sim::SimulatedUnit;
using sim::UnitFaults;
using sim::UpdateReport;

namespace {

// The unit under test listens on this loopback address for every test in the class.
const QHostAddress UnitAddress(QStringLiteral("127.0.0.80"));
// Positions of channels 1 to 6, in that order; init sets them before each test.
const SimulatedUnit::Levels StartLevels{12, 18, 24, 30, 36, 6};
// "d", the filler, 12 18 24 30 36 6 as characters of code 48 + position, Remote.
const QByteArray StartDump = QByteArrayLiteral("d000<BHNT61");

// Pads with spaces to the 26-byte frame width; input already longer is returned unchanged, not
// cut.
QByteArray frame(const QByteArray &bytes) { return bytes.leftJustified(26, ' '); }

// Builds the four record bytes: count, address high byte then low byte, and type, followed by the
// data. The count is taken as given, so callers can build frames whose count disagrees with their
// data.
QByteArray recordFrame(quint8 count, quint16 address, quint8 type, const QByteArray &data)
{
    QByteArray bytes;
    bytes.append(static_cast<char>(count));
    bytes.append(static_cast<char>(address >> 8));
    bytes.append(static_cast<char>(address & 0xFF));
    bytes.append(static_cast<char>(type));
    return frame(bytes + data);
}

QByteArray recordFrame(const HexRecord &record)
{
    // This form takes the count from the data's length, so the frame always agrees with its
    // record.
    return recordFrame(static_cast<quint8>(record.data.size()), record.address, record.type, record.data);
}

const QByteArray VexloHeader = QByteArrayLiteral("VEK Systems Vexlo2 1.07 XY");
// The end-of-file record: count 0, address 0, no data, padded to 26 bytes.
const QByteArray EndFrame = recordFrame(0, 0, HexRecord::EndOfFile, {});

// The header frame, then a frame for each record.
QByteArray updateStream(const QList<HexRecord> &records)
{
    // The header line is exactly 26 bytes, one frame's width, so it goes in unpadded ahead of the
    // record frames.
    QByteArray stream = VexloHeader;
    for (const HexRecord &record : records)
        stream += recordFrame(record);
    return stream;
}

// The address-to-byte image expected from the very frames the test sends, to compare with what
// objcopy reads from the written file.
std::map<quint32, quint8> expectedImage(const QList<HexRecord> &records)
{
    QByteArrayList frames;
    for (const HexRecord &record : records)
        frames.append(recordFrame(record));
    return memoryImage(frames);
}

} // namespace

class TestSimulatedUnit : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void exchanges_data();
    void exchanges();
    void malformedInputIsSkipped_data();
    void malformedInputIsSkipped();
    void commandsInAnyPieces();
    void newConnectionReplacesOld();
    void frontPanel();

    void ackDelay();
    void noAck();
    void ignoreEveryNth();
    void chunkSize_data();
    void chunkSize();
    void join();
    void closeAfter();
    void acceptDelay();
    void garbage();

    void intelHexLines_data();
    void intelHexLines();
    void updateWithEndRecord();
    void updateEndsWhenStreamPauses();
    void updateFramesCarryAnyByte();
    void updateWithBlankHeader();
    void updateProblems_data();
    void updateProblems();
    void largestUpdate();
    void slowUnitTakesUpdateAtItsRate();

private:
    bool connectController();
    UpdateReport waitForUpdate(QSignalSpy &spy);
    void checkHexFileAgainstObjcopy(const QList<HexRecord> &records);

    // Each test gets a fresh unit, controller and directory from init, and cleanup destroys them.
    std::unique_ptr<SimulatedUnit> m_unit;
    std::unique_ptr<RawController> m_controller;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestSimulatedUnit::init()
{
    // A new temporary directory per test, so an update file left by one test can never satisfy
    // another.
    m_dir = std::make_unique<QTemporaryDir>();
    m_unit = std::make_unique<SimulatedUnit>();
    m_unit->setLevels(StartLevels);
    // Remote mode is the starting point that StartDump's last character '1' shows.
    m_unit->setMode(ControlMode::Remote);
    m_unit->setUpdateFile(m_dir->filePath(QStringLiteral("update.hex")));
    // A failed listen fails the test in init, with the unit's own error text.
    QVERIFY2(m_unit->listen(UnitAddress, RawController::Port), qPrintable(m_unit->errorString()));
    m_controller = std::make_unique<RawController>();
}

void TestSimulatedUnit::cleanup()
{
    // The controller goes first, then the unit, then the directory, so the unit's update file lies
    // in a directory that outlives it.
    m_controller.reset();
    m_unit.reset();
    m_dir.reset();
}

bool TestSimulatedUnit::connectController()
{
    // True only when the TCP connection is up and the unit has registered it as its controller,
    // within five seconds; qWaitFor keeps the event loop running meanwhile.
    return m_controller->connectTo(UnitAddress) && QTest::qWaitFor([this] { return m_unit->hasController(); }, 5000);
}

UpdateReport TestSimulatedUnit::waitForUpdate(QSignalSpy &spy)
{
    // A report already caught by the spy is taken at once; otherwise this waits up to ten seconds
    // and returns a default report on timeout.
    if (spy.isEmpty() && !spy.wait(10000))
        return {};
    return spy.takeFirst().at(0).value<UpdateReport>();
}

void TestSimulatedUnit::checkHexFileAgainstObjcopy(const QList<HexRecord> &records)
{
    QString failure;
    // objcopy reads the written file independently of the unit's own writer; any failure text it
    // gives fails the test.
    const auto image = objcopyImage(m_dir->filePath(QStringLiteral("update.hex")), &failure);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVERIFY(image == expectedImage(records));
}

void TestSimulatedUnit::exchanges_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("replies");
    QTest::addColumn<QByteArray>("dumpAfterwards");

    // Each row lists what was sent, the replies, and the dump that follows. A position p shows as
    // the character of code 48 + p: m1=0 turns '<' into '0', m6=52 gives 'd', m3=5 gives '5'.
    QTest::newRow("dump") << QByteArray("dump\r\n") << StartDump << StartDump;
    QTest::newRow("channel 1 to the top") << QByteArray("m1=0\r\n") << QByteArray("X") << QByteArray("d0000BHNT61");
    QTest::newRow("output to Off") << QByteArray("m6=52\r\n") << QByteArray("X") << QByteArray("d000<BHNTd1");
    QTest::newRow("one-digit position") << QByteArray("m3=5\r\n") << QByteArray("X") << QByteArray("d000<B5NT61");
    // s=0 turns the last character to '0', local mode; s=1 brings back '1'.
    QTest::newRow("Local") << QByteArray("s=0\r\n") << QByteArray("X") << QByteArray("d000<BHNT60");
    QTest::newRow("Remote again") << QByteArray("s=0\r\ns=1\r\n") << QByteArray("XX") << StartDump;
    // Positions 1,10,17,42,49,52 become '1', ':', 'A', 'Z', 'a', 'd', and the mode stays remote.
    QTest::newRow("every channel")
        << QByteArray("m1=1\r\nm2=10\r\nm3=17\r\nm4=42\r\nm5=49\r\nm6=52\r\n") << QByteArray("XXXXXX")
        << QByteArray("d0001:AZad1");
}

void TestSimulatedUnit::exchanges()
{
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, replies);
    QFETCH(QByteArray, dumpAfterwards);

    QVERIFY(connectController());
    m_controller->send(sent);
    // Waiting for all replies first keeps the dump's reply behind them in received().
    QVERIFY(m_controller->waitForReceivedSize(replies.size()));
    m_controller->send("dump\r\n");
    QVERIFY(m_controller->waitForReceivedSize(replies.size() + dumpAfterwards.size()));
    QCOMPARE(m_controller->received(), replies + dumpAfterwards);
    // The unit's own state must match what it reported over the connection.
    QCOMPARE(m_unit->stateDump(), dumpAfterwards);
}

void TestSimulatedUnit::malformedInputIsSkipped_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<int>("skipped");

    // Each row gives how many skips the input must cause; a skipped line changes nothing and gets
    // no reply.
    QTest::newRow("channel 0") << QByteArray("m0=3\r\n") << 1;
    QTest::newRow("channel 7") << QByteArray("m7=3\r\n") << 1;
    QTest::newRow("position 53") << QByteArray("m1=53\r\n") << 1;
    QTest::newRow("leading zero") << QByteArray("m1=05\r\n") << 1;
    QTest::newRow("negative") << QByteArray("m1=-1\r\n") << 1;
    // A number too large for any integer type must still be skipped, not wrapped around into a
    // valid position.
    QTest::newRow("huge position") << QByteArray("m1=99999999999999999999\r\n") << 1;
    QTest::newRow("no position") << QByteArray("m1=\r\n") << 1;
    // Three upper-case lines, each skipped on its own.
    QTest::newRow("upper case") << QByteArray("M1=5\r\nS=1\r\nDUMP\r\n") << 3;
    QTest::newRow("mode 2") << QByteArray("s=2\r\n") << 1;
    QTest::newRow("space before line end") << QByteArray("dump \r\n") << 1;
    QTest::newRow("empty line") << QByteArray("\r\n") << 1;
    // Without CR the LF does not end the first line, so "m1=5\ndump" is one line and one skip.
    QTest::newRow("LF alone ends no line") << QByteArray("m1=5\ndump\r\n") << 1;
    QTest::newRow("high bytes") << QByteArray("\x80\xff\xfe\r\n") << 1;
    // 100 bytes and then CR LF form one over-long line, skipped once.
    QTest::newRow("over-long line") << QByteArray(100, 'a') + "\r\n" << 1;
    // 65 bytes with no line end are skipped once the line passes 64 bytes, without waiting for CR
    // LF.
    QTest::newRow("no line end within 64 bytes") << QByteArray(65, 'm') << 1;
}

void TestSimulatedUnit::malformedInputIsSkipped()
{
    QFETCH(QByteArray, sent);
    QFETCH(int, skipped);

    QSignalSpy skips(m_unit.get(), &SimulatedUnit::inputSkipped);
    QVERIFY(connectController());
    m_controller->send(sent);
    // QTRY_COMPARE runs the event loop until the count matches or it times out.
    QTRY_COMPARE(skips.count(), skipped);
    // Nothing was answered or changed, and the next command is understood.
    m_controller->send("dump\r\n");
    // StartDump again proves the skipped input changed no level or mode.
    QVERIFY(m_controller->waitForReceivedSize(StartDump.size()));
    QCOMPARE(m_controller->received(), StartDump);
    // Malformed input does not cost the controller its connection.
    QVERIFY(m_unit->hasController());
}

void TestSimulatedUnit::commandsInAnyPieces()
{
    QVERIFY(connectController());
    const QByteArray commands("m2=7\r\ns=0\r\ndump\r\n");
    QSignalSpy taken(m_unit.get(), &SimulatedUnit::taken);
    // Each byte taken by the unit before the next is sent.
    for (const char byte : commands) {
        m_controller->send(QByteArray(1, byte));
        // Waiting for the unit's taken signal after each byte makes every byte a read of its own.
        QVERIFY(taken.wait(5000));
    }
    // m2=7 puts '7' at channel 2 and s=0 sets local mode '0', after the two "X" replies.
    const QByteArray expected = QByteArray("XX") + "d000<7HNT60";
    QVERIFY(m_controller->waitForReceivedSize(expected.size()));
    QCOMPARE(m_controller->received(), expected);
}

void TestSimulatedUnit::newConnectionReplacesOld()
{
    QVERIFY(connectController());
    m_controller->send("m1=0\r\n");
    QVERIFY(m_controller->waitForReceived("X"));

    RawController second;
    QVERIFY(second.connectTo(UnitAddress));
    // The unit drops the first controller once the second connects.
    QVERIFY(m_controller->waitForDisconnected());
    second.send("dump\r\n");
    QVERIFY(second.waitForReceivedSize(StartDump.size()));
    // State survives the change of connection: channel 1 is still at 0 from the first controller.
    QCOMPARE(second.received(), QByteArray("d0000BHNT61"));
}

void TestSimulatedUnit::frontPanel()
{
    QSignalSpy modes(m_unit.get(), &SimulatedUnit::modeChanged);
    // Without a controller only the mode changes.
    m_unit->frontPanelToggle();
    QCOMPARE(m_unit->mode(), ControlMode::Local);

    QVERIFY(connectController());
    // Now with a controller: local to remote reports "s=1", and the next toggle back to local
    // reports "s=0".
    m_unit->frontPanelToggle();
    QVERIFY(m_controller->waitForReceived("s=1"));
    m_unit->frontPanelToggle();
    QVERIFY(m_controller->waitForReceived("s=1s=0"));
    QCOMPARE(m_controller->received(), QByteArray("s=1s=0"));
    // Three mode changes, one for each toggle, including the one made without a controller.
    QCOMPARE(modes.count(), 3);
    // The last character of the dump is the mode, '0' for local.
    QCOMPARE(m_unit->stateDump().back(), '0');
}

void TestSimulatedUnit::ackDelay()
{
    constexpr int DelayMs = 400;
    // Designated initializers leave all other fault fields at their defaults.
    m_unit->setFaults(UnitFaults{.ackDelayMs = DelayMs});
    QSignalSpy levels(m_unit.get(), &SimulatedUnit::levelChanged);
    QVERIFY(connectController());
    QElapsedTimer sinceCommand;
    sinceCommand.start();
    m_controller->send("m4=4\r\n");
    // The level changes when the command is taken; only the "X" is held back.
    QVERIFY(levels.wait());
    QVERIFY(m_controller->waitForReceived("X"));
    // The delay is a promise of at least that long, never a measure of speed.
    QVERIFY(sinceCommand.elapsed() >= DelayMs);
    // The dump is not an acknowledgement: it is not delayed, but it does not overtake.
    m_controller->send("dump\r\n");
    QVERIFY(m_controller->waitForReceivedSize(12));
    // m4=4 puts '4' at channel 4, and the dump comes after the delayed "X".
    QCOMPARE(m_controller->received(), QByteArray("Xd000<BH4T61"));
}

void TestSimulatedUnit::noAck()
{
    m_unit->setFaults(UnitFaults{.noAck = true});
    QSignalSpy levels(m_unit.get(), &SimulatedUnit::levelChanged);
    QSignalSpy modes(m_unit.get(), &SimulatedUnit::modeChanged);
    QVERIFY(connectController());
    m_controller->send("m1=3\r\ns=0\r\ndump\r\n");
    // 11 bytes is one dump and nothing more.
    QVERIFY(m_controller->waitForReceivedSize(11));
    // Taken, but only the dump was answered: replies keep their order, so no "X" came first.
    QCOMPARE(m_controller->received(), QByteArray("d0003BHNT60"));
    QCOMPARE(levels.count(), 1);
    QCOMPARE(modes.count(), 1);
}

void TestSimulatedUnit::ignoreEveryNth()
{
    m_unit->setFaults(UnitFaults{.ignoreEveryNth = 2});
    QVERIFY(connectController());
    // Commands 2 and 4 are ignored: neither taken nor answered.
    m_controller->send("dump\r\nm1=1\r\nm2=3\r\ndump\r\ndump\r\n");
    // Channel 1 stays at 12 ('<') because m1=1 was ignored.
    const QByteArray expected = StartDump + "X" + "d000<3HNT61";
    QVERIFY(m_controller->waitForReceivedSize(expected.size()));
    QCOMPARE(m_controller->received(), expected);
    // The count starts again on a new connection.
    RawController second;
    QVERIFY(second.connectTo(UnitAddress));
    // On the new connection the dump is command 1 and is answered, m1=1 is command 2 and is
    // ignored.
    second.send("dump\r\nm1=1\r\n");
    QVERIFY(second.waitForReceivedSize(11));
    second.send("dump\r\n");
    QVERIFY(second.waitForReceivedSize(22));
    // Channel 1 still reads '<', so m1=1 was ignored again.
    QCOMPARE(second.received(), QByteArray("d000<3HNT61d000<3HNT61"));
}

void TestSimulatedUnit::chunkSize_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<QByteArray>>("writes");

    // The 11-byte dump is written in pieces of at most size bytes; the "X" of the next command is
    // a write of its own.
    QTest::newRow("1") << 1
                       << QList<QByteArray>{"d", "0", "0", "0", "<", "B", "H", "N", "T", "6", "1", "X"};
    QTest::newRow("4") << 4 << QList<QByteArray>{"d000", "<BHN", "T61", "X"};
    QTest::newRow("7") << 7 << QList<QByteArray>{"d000<BH", "NT61", "X"};
    QTest::newRow("11, whole") << 11 << QList<QByteArray>{"d000<BHNT61", "X"};
}

void TestSimulatedUnit::chunkSize()
{
    QFETCH(int, size);
    QFETCH(QList<QByteArray>, writes);

    m_unit->setFaults(UnitFaults{.chunkSize = size});
    QSignalSpy wrote(m_unit.get(), &SimulatedUnit::wrote);
    QVERIFY(connectController());
    m_controller->send("dump\r\nm1=12\r\n");
    // 12 bytes: the 11 of the dump plus "X".
    QVERIFY(m_controller->waitForReceivedSize(12));
    QCOMPARE(m_controller->received(), StartDump + "X");
    QList<QByteArray> written;
    // Each wrote signal carries one write's bytes, collected in order for comparison with the row.
    for (const QList<QVariant> &write : wrote)
        written.append(write.at(0).toByteArray());
    QCOMPARE(written, writes);
}

void TestSimulatedUnit::join()
{
    m_unit->setFaults(UnitFaults{.join = true});
    QSignalSpy wrote(m_unit.get(), &SimulatedUnit::wrote);
    QSignalSpy levels(m_unit.get(), &SimulatedUnit::levelChanged);
    QVERIFY(connectController());

    // The dump's reply waits for the next reply and goes out with it in one write.
    m_controller->send("dump\r\n");
    // Both commands are sent before any reply, so the dump's reply still waits when the "X" is
    // ready.
    m_controller->send("m1=0\r\n");
    QVERIFY(m_controller->waitForReceivedSize(12));
    // One write holds both replies.
    QCOMPARE(wrote.count(), 1);
    QCOMPARE(wrote.at(0).at(0).toByteArray(), StartDump + "X");

    // A front-panel report is a reply like any other.
    m_controller->send("m2=0\r\n");
    // Waiting for the second level change ensures m2=0 was taken before the toggle.
    QTRY_COMPARE(levels.count(), 2);
    m_unit->frontPanelToggle();
    // 16 bytes: the first 12, then "X" and "s=0" joined in a second write.
    QVERIFY(m_controller->waitForReceivedSize(16));
    QCOMPARE(wrote.count(), 2);
    QCOMPARE(wrote.at(1).at(0).toByteArray(), QByteArray("Xs=0"));
}

void TestSimulatedUnit::closeAfter()
{
    // The connection closes after two commands taken.
    m_unit->setFaults(UnitFaults{.closeAfter = 2});
    QSignalSpy levels(m_unit.get(), &SimulatedUnit::levelChanged);
    QVERIFY(connectController());
    m_controller->send("dump\r\nm1=3\r\nm2=3\r\n");
    // The unit closes the connection itself.
    QVERIFY(m_controller->waitForDisconnected());
    // The second command was answered before the connection went; the third was not taken.
    QCOMPARE(m_controller->received(), StartDump + "X");
    // Only m1=3 changed a level; channel 2 keeps its starting 18.
    QCOMPARE(levels.count(), 1);
    QCOMPARE(m_unit->levels()[1], 18);
}

void TestSimulatedUnit::acceptDelay()
{
    constexpr int DelayMs = 400;
    m_unit->setFaults(UnitFaults{.acceptDelayMs = DelayMs});
    // The spy counts connections the unit takes up as its controller.
    QSignalSpy taken(m_unit.get(), &SimulatedUnit::controllerConnected);
    QElapsedTimer sinceConnect;
    sinceConnect.start();
    // The system completes the handshake at once; the unit reads and answers only later.
    QVERIFY(m_controller->connectTo(UnitAddress));
    m_controller->send("dump\r\n");
    QVERIFY(m_controller->waitForReceivedSize(StartDump.size()));
    // The elapsed time is a lower bound only.
    QVERIFY(sinceConnect.elapsed() >= DelayMs);
    QCOMPARE(taken.count(), 1);
    QCOMPARE(m_controller->received(), StartDump);

    // A connection that is gone before its time comes is never taken up.
    RawController impatient;
    QVERIFY(impatient.connectTo(UnitAddress));
    // This command must never be taken: channel 1 stays at 12 below.
    impatient.send("m1=0\r\n");
    QSignalSpy gone(m_unit.get(), &SimulatedUnit::logLine);
    // The connection ends while the accept delay still runs.
    impatient.disconnectFromUnit();
    QTRY_VERIFY(std::any_of(gone.cbegin(), gone.cend(), [](const QList<QVariant> &line) {
        return line.at(0).toString().contains(QStringLiteral("ended before it was taken up"));
    }));
    // The impatient connection was never taken up, so the first controller stays.
    QCOMPARE(taken.count(), 1);
    QVERIFY(m_unit->hasController());
    QCOMPARE(m_unit->levels()[0], 12);
}

void TestSimulatedUnit::garbage()
{
    m_unit->setFaults(UnitFaults{.garbage = true});
    // Writes are not held back, so the test waits only on the unit's processing.
    m_unit->setWritePauseMs(0);
    QSignalSpy wrote(m_unit.get(), &SimulatedUnit::wrote);
    QVERIFY(connectController());
    constexpr int Replies = 40;
    for (int i = 0; i < Replies; ++i)
        m_controller->send("m1=1\r\n");
    // Each reply comes as two writes: a burst of garbage and then the "X".
    QTRY_COMPARE(wrote.count(), 2 * Replies);
    for (int i = 0; i < Replies; ++i) {
        const QByteArray burst = wrote.at(2 * i).at(0).toByteArray();
        // A burst is 1 to 8 bytes long.
        QVERIFY(burst.size() >= 1 && burst.size() <= 8);
        // The first byte is never 'd', 's' or 'X', the bytes that begin a real reply.
        QVERIFY2(!QByteArray("dsX").contains(burst[0]), burst.toHex().constData());
        QCOMPARE(wrote.at(2 * i + 1).at(0).toByteArray(), QByteArray("X"));
    }
}

void TestSimulatedUnit::intelHexLines_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("line");

    // Checksums are the two's complement of the byte sum: 02+00+10+00+AB+CD = 0x18A gives 0x76.
    QTest::newRow("two data bytes") << 0x0010 << 0 << QByteArray::fromHex("ABCD") << QByteArray(":02001000ABCD76");
    QTest::newRow("end of file") << 0 << 1 << QByteArray() << QByteArray(":00000001FF");
    // 02+00+00+04+08+00 = 0x0E gives 0xF2.
    QTest::newRow("extended linear address") << 0 << 4 << QByteArray::fromHex("0800") << QByteArray(":020000040800F2");
    // 01+01+00+00+FF = 0x101, low byte 0x01, so 0xFF.
    QTest::newRow("sum already a multiple of 256")
        << 0x0100 << 0 << QByteArray::fromHex("FF") << QByteArray(":01010000FFFF");
    // 01+FF+00+00+00 = 0x100, low byte 0x00, so checksum 00.
    QTest::newRow("checksum 00") << 0xFF00 << 0 << QByteArray::fromHex("00") << QByteArray(":01FF00000000");
}

void TestSimulatedUnit::intelHexLines()
{
    QFETCH(int, address);
    QFETCH(int, type);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, line);

    // Address and type are narrowed to the record's field types.
    QCOMPARE(sim::IntelHex::line(HexRecord{static_cast<quint16>(address), static_cast<quint8>(type), data}), line);
}

void TestSimulatedUnit::updateWithEndRecord()
{
    QSignalSpy updates(m_unit.get(), &SimulatedUnit::updateReceived);
    QVERIFY(connectController());
    // Two data records of 2 and 22 bytes, then the end record.
    const QList<HexRecord> records{
        {0x0010, HexRecord::Data, QByteArray::fromHex("ABCD")},
        {0x0020, HexRecord::Data, QByteArray::fromHex("000102030405060708090A0B0C0D0E0F1011121314FF")},
        {0x0000, HexRecord::EndOfFile, {}},
    };
    // Commands right behind the end record are commands again.
    m_controller->send(updateStream(records) + "dump\r\n");

    const UpdateReport report = waitForUpdate(updates);
    QCOMPARE(report.header, VexloHeader);
    QCOMPARE(report.records, records);
    // Three frames after the header, one per record, the end record among them.
    QCOMPARE(report.frames, 3);
    // 2 + 22 = 24 data bytes.
    QCOMPARE(report.dataBytes, 24);
    QVERIFY(report.addresses.has_value());
    QCOMPARE(report.addresses->lowest, 0x10u);
    // The highest address is 0x20 + 21 = 0x35, the last byte of the 22-byte record.
    QCOMPARE(report.addresses->highest, 0x35u);
    QCOMPARE(report.problems, QStringList());
    QCOMPARE(report.ending, QStringLiteral("end-of-file record"));
    QVERIFY(report.summary().contains(
        QStringLiteral("3 records in 3 frames, 24 data bytes, addresses 0x00000010-0x00000035")));
    // The dump right after the end record is answered like any command.
    QVERIFY(m_controller->waitForReceivedSize(StartDump.size()));
    QCOMPARE(m_controller->received(), StartDump);

    QFile hex(m_dir->filePath(QStringLiteral("update.hex")));
    QVERIFY(hex.open(QIODevice::ReadOnly));
    // 0x16 is the 22-byte count of the second record.
    QCOMPARE(hex.readAll(), QByteArray(":02001000ABCD76\r\n"
                                       ":16002000000102030405060708090A0B0C0D0E0F1011121314FFF9\r\n"
                                       ":00000001FF\r\n"));
    checkHexFileAgainstObjcopy(records);
}

void TestSimulatedUnit::updateEndsWhenStreamPauses()
{
    // A pause of 150 ms ends an update that has no end record.
    m_unit->setUpdatePauseMs(150);
    QSignalSpy updates(m_unit.get(), &SimulatedUnit::updateReceived);
    QVERIFY(connectController());
    // Extended linear address records set the upper 16 address bits: 0x0801 with 0xFFFE gives
    // 0x0801FFFE, and 0x0802 with 0x0000 gives 0x08020000.
    const QList<HexRecord> records{
        {0x0000, HexRecord::ExtendedLinearAddress, QByteArray::fromHex("0801")},
        {0xFFFE, HexRecord::Data, QByteArray::fromHex("1122")},
        {0x0000, HexRecord::ExtendedLinearAddress, QByteArray::fromHex("0802")},
        {0x0000, HexRecord::Data, QByteArray::fromHex("33")},
    };
    // Frames may arrive in any pieces; only the pause ends the update.
    const QByteArray stream = updateStream(records);
    QSignalSpy taken(m_unit.get(), &SimulatedUnit::taken);
    const auto takenBytes = [&] {
        qint64 sum = 0;
        for (const QList<QVariant> &arguments : std::as_const(taken))
            sum += arguments.at(0).toLongLong();
        return sum;
    };
    // 30 bytes are the 26-byte header plus 4 bytes of the first record frame, so the stream splits
    // inside a frame.
    m_controller->send(stream.first(30));
    // The first piece must be taken before the rest is sent, or both could arrive in one read.
    QTRY_COMPARE(takenBytes(), qint64(30));
    m_controller->send(stream.mid(30));

    const UpdateReport report = waitForUpdate(updates);
    QCOMPARE(report.records, records);
    QCOMPARE(report.ending, QStringLiteral("stream paused"));
    // Two bytes at 0x0801FFFE and 0x0801FFFF, one at 0x08020000.
    QCOMPARE(report.dataBytes, 3);
    QCOMPARE(report.addresses->lowest, 0x0801FFFEu);
    QCOMPARE(report.addresses->highest, 0x08020000u);
    checkHexFileAgainstObjcopy(records);

    // And then the unit takes commands again.
    m_controller->send("m1=0\r\n");
    QVERIFY(m_controller->waitForReceived("X"));
}

void TestSimulatedUnit::updateFramesCarryAnyByte()
{
    QSignalSpy updates(m_unit.get(), &SimulatedUnit::updateReceived);
    QSignalSpy skips(m_unit.get(), &SimulatedUnit::inputSkipped);
    QVERIFY(connectController());
    // Line ends, "VEK", "dump" and bytes above 127 inside records are data, never commands.
    QByteArray data("\r\ndump\r\nVEK");
    // 11 bytes of text and 5 of binary: 16 data bytes in one frame.
    data += QByteArray::fromHex("00FF80D0A0");
    // The address 0x0D0A is itself CR LF in its two bytes.
    const QList<HexRecord> records{{0x0D0A, HexRecord::Data, data}, {0, HexRecord::EndOfFile, {}}};
    m_controller->send(VexloHeader + recordFrame(records[0]) + recordFrame(records[1]));
    const UpdateReport report = waitForUpdate(updates);
    QCOMPARE(report.records, records);
    QCOMPARE(report.problems, QStringList());
    QCOMPARE(skips.count(), 0);
    // No byte of the update produced a reply.
    QCOMPARE(m_controller->received(), QByteArray());
    checkHexFileAgainstObjcopy(records);
}

void TestSimulatedUnit::updateWithBlankHeader()
{
    // Before any header line was kept, the controller sends 26 zero bytes as the header frame.
    QSignalSpy updates(m_unit.get(), &SimulatedUnit::updateReceived);
    QVERIFY(connectController());
    // One 1-byte data record and the end record follow the blank header.
    m_controller->send(QByteArray(26, '\0') + recordFrame(1, 0, HexRecord::Data, "A") + EndFrame);
    const UpdateReport report = waitForUpdate(updates);
    QCOMPARE(report.header, QByteArray(26, '\0'));
    QCOMPARE(report.records.size(), 2);
}

void TestSimulatedUnit::updateProblems_data()
{
    QTest::addColumn<QByteArray>("frames");
    QTest::addColumn<int>("records");
    QTest::addColumn<QString>("problem");

    // 23 is one more than the 22 data bytes a 26-byte frame holds after its 4 record bytes; the
    // bad frame gives no record, and only the end record counts.
    QTest::newRow("count above 22") << recordFrame(23, 0, 0, QByteArray(22, 'a')) + EndFrame << 1
                                    << QStringLiteral("count byte 23 does not fit");
    // The record is kept and only the padding is noted, so both records count.
    QTest::newRow("padding not spaces") << frame(QByteArray::fromHex("01000000AA")).replace(25, 1, "!") + EndFrame << 2
                                        << QStringLiteral("padding after the record is not all spaces");
    // One record, then 10 bytes that never complete a frame; only the update pause can end this
    // stream.
    QTest::newRow("incomplete last frame") << recordFrame(1, 0, 0, "A") + QByteArray(10, '\x01') << 1
                                           << QStringLiteral("incomplete frame of 10 bytes");
}

void TestSimulatedUnit::updateProblems()
{
    QFETCH(QByteArray, frames);
    QFETCH(int, records);
    QFETCH(QString, problem);

    // A pause of 150 ms ends the stream for the incomplete-frame row, which has no end record.
    m_unit->setUpdatePauseMs(150);
    QSignalSpy updates(m_unit.get(), &SimulatedUnit::updateReceived);
    QVERIFY(connectController());
    m_controller->send(VexloHeader + frames);
    const UpdateReport report = waitForUpdate(updates);
    QCOMPARE(report.records.size(), records);
    QCOMPARE(report.problems.size(), 1);
    QVERIFY2(report.problems.first().contains(problem), qPrintable(report.problems.first()));
    // The summary names the problem count in the singular.
    QVERIFY(report.summary().contains(QStringLiteral(", 1 problem ")));
}

void TestSimulatedUnit::largestUpdate()
{
    // 8192 records of 22 data bytes: what the controller can send at most.
    QSignalSpy updates(m_unit.get(), &SimulatedUnit::updateReceived);
    QVERIFY(connectController());
    QList<HexRecord> records;
    // 8191 data records and the end record make 8192.
    for (int i = 0; i < 8191; ++i) {
        QByteArray data(22, '\0');
        for (int k = 0; k < data.size(); ++k)
            data[k] = static_cast<char>((i * 31 + k * 7) & 0xFF);
        // Addresses repeat after 2048 records, so the highest is 2047 * 22 + 21 = 45055.
        records.append(HexRecord{static_cast<quint16>((i % 2048) * 22), HexRecord::Data, data});
    }
    records.append(HexRecord{0, HexRecord::EndOfFile, {}});
    m_controller->send(updateStream(records));

    const UpdateReport report = waitForUpdate(updates);
    QCOMPARE(report.records.size(), 8192);
    QVERIFY(report.records == records);
    QCOMPARE(report.dataBytes, 8191 * 22);
    QCOMPARE(report.addresses->lowest, 0u);
    QCOMPARE(report.addresses->highest, 2047u * 22 + 21);
    QFile hex(m_dir->filePath(QStringLiteral("update.hex")));
    QVERIFY(hex.open(QIODevice::ReadOnly));
    // The written file must equal the library's text for the same records.
    QCOMPARE(hex.readAll(), sim::IntelHex::text(records));
}

void TestSimulatedUnit::slowUnitTakesUpdateAtItsRate()
{
    // A slow unit with a small receive buffer: the controller's update waits in TCP and the
    // unit takes it a few hundred bytes at a time, yet every record arrives as it was sent.
    constexpr int Rate = 20000;
    // 20 000 bytes per second with a 4 KiB receive buffer holds the controller's data back in TCP.
    m_unit->setReadRate(Rate);
    m_unit->setReceiveBufferSize(4096);
    QSignalSpy updates(m_unit.get(), &SimulatedUnit::updateReceived);
    QSignalSpy takes(m_unit.get(), &SimulatedUnit::taken);
    QSignalSpy log(m_unit.get(), &SimulatedUnit::logLine);
    QVERIFY(connectController());
    QList<HexRecord> records;
    for (int i = 0; i < 300; ++i)
        records.append(HexRecord{static_cast<quint16>(i * 22), HexRecord::Data, QByteArray(22, static_cast<char>(i))});
    records.append(HexRecord{0, HexRecord::EndOfFile, {}});
    const QByteArray stream = updateStream(records);
    m_controller->send(stream);

    const UpdateReport report = waitForUpdate(updates);
    QVERIFY(report.records == records);
    QCOMPARE(report.problems, QStringList());
    qint64 total = 0;
    for (const QList<QVariant> &take : std::as_const(takes)) {
        const qint64 bytes = take.at(0).toLongLong();
        // Two ticks of 5 ms at 20 000 bytes per second.
        QVERIFY2(bytes <= 200, qPrintable(QString::number(bytes)));
        total += bytes;
    }
    // Nothing lost: the takes sum to the whole stream, 26 + 301 * 26 = 7852 bytes.
    QCOMPARE(total, stream.size());
    QVERIFY(log.size() > 0);
    // The first log line is the one for the new connection, and it names the read rate.
    QVERIFY2(log.first().at(0).toString().contains(
                 QStringLiteral(", reading 20000 bytes per second, receive buffer ")),
             qPrintable(log.first().at(0).toString()));
}

QTEST_GUILESS_MAIN(TestSimulatedUnit)
#include "tst_simulatedunit.moc"
