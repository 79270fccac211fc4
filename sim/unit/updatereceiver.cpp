/*
 * Turns the fixed-size frames of one update transfer back into hex records and tallies them into
 * an UpdateReport. begin clears the report and the address base and keeps the header frame. Each
 * addRecordFrame call numbers the frame, splits it into count, 16-bit address, type and data,
 * checks the padding and passes the record to account. account widens the address range for data
 * records and takes a new base from extended-address records. finish stamps the ending, hands the
 * report over and leaves an empty one behind. The base lasts across the frames of one update, so
 * order matters: an extended-address record shifts the data records that come after it.
 */
#include "sim/unit/updatereceiver.h"

#include "sim/unit/unitlimits.h"
#include "console/visiblebytes.h"

#include <algorithm>

namespace sim {

namespace {

constexpr qsizetype RecordHeadSize = 4; // count, address high, address low, type
constexpr char Padding = ' ';

// Reads the first two bytes as one unsigned big-endian value, e.g. 0x12 then 0x34 gives 0x1234.
// Each byte goes through unsigned char first, so a byte above 0x7F is not sign-extended. The
// caller has to pass at least two bytes.
quint32 bigEndian16(const QByteArray &data)
{
    return (static_cast<quint32>(static_cast<unsigned char>(data[0])) << 8)
           | static_cast<unsigned char>(data[1]);
}

QString hex32(quint32 value)
{
    // Always eight uppercase hex digits after the prefix, e.g. 0x1A2B prints as 0x00001A2B, so
    // range ends line up in the log.
    return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(8, u'0');
}

} // namespace

QString UpdateReport::summary() const
{
    QString line = QStringLiteral("update received: header %1, %2 records in %3 frames, %4 data bytes")
                       .arg(console::visibleBytes(header))
                       .arg(records.size())
                       .arg(frames)
                       .arg(dataBytes);
    if (addresses)
        line += QStringLiteral(", addresses %1-%2").arg(hex32(addresses->lowest), hex32(addresses->highest));
    else
        line += QStringLiteral(", no data addresses");
    if (!problems.isEmpty())
        line += QStringLiteral(", %1 problem%2").arg(problems.size()).arg(problems.size() == 1 ? "" : "s");
    line += QStringLiteral(" (ended by %1)").arg(ending);
    return line;
}

void UpdateReceiver::begin(const QByteArray &headerFrame)
{
    m_report = UpdateReport{};
    m_report.header = headerFrame;
    m_addressBase = 0;
}

void UpdateReceiver::addRecordFrame(const QByteArray &frame)
{
    // The frame is numbered before any check, so frames also counts a frame that is then left out
    // and problem lines can name it.
    const qint64 number = ++m_report.frames;
    const int count = static_cast<unsigned char>(frame[0]);
    // Above 22, the data plus the 4-byte head would run past the 26-byte frame; such a frame adds
    // a problem but no record.
    if (count > MaxRecordDataBytes) {
        addProblem(QStringLiteral("frame %1: count byte %2 does not fit a %3-byte frame, record left out: %4")
                       .arg(number).arg(count).arg(FrameSize).arg(console::visibleBytes(frame)));
        return;
    }

    HexRecord record;
    record.address = static_cast<quint16>(bigEndian16(frame.mid(1, 2)));
    record.type = static_cast<quint8>(frame[3]);
    record.data = frame.mid(RecordHeadSize, count);
    // The bytes after the data must all be spaces: count 10 leaves bytes 14 to 25, twelve of them.
    // Count 22 leaves none, and an empty tail passes the check.
    const QByteArray padding = frame.mid(RecordHeadSize + count);
    if (padding.count(Padding) != padding.size())
        addProblem(QStringLiteral("frame %1: padding after the record is not all spaces: %2")
                       .arg(number)
                       .arg(console::visibleBytes(frame)));

    account(record);
    m_report.records.append(record);
}

void UpdateReceiver::addProblem(const QString &problem) { m_report.problems.append(problem); }

UpdateReport UpdateReceiver::finish(const QString &ending)
{
    m_report.ending = ending;
    // The report is moved out and then reset, so the receiver keeps nothing of this update after
    // finish.
    UpdateReport done = std::move(m_report);
    m_report = UpdateReport{};
    return done;
}

void UpdateReceiver::account(const HexRecord &record)
{
    switch (record.type) {
    case HexRecord::Data:
        if (!record.data.isEmpty()) {
            // Worked example: base 0x10000, address 0x0100 and 16 data bytes give first 0x10100
            // and last 0x1010F.
            const quint32 first = m_addressBase + record.address;
            const quint32 last = first + static_cast<quint32>(record.data.size()) - 1;
            if (m_report.addresses) {
                m_report.addresses->lowest = std::min(m_report.addresses->lowest, first);
                m_report.addresses->highest = std::max(m_report.addresses->highest, last);
            } else {
                m_report.addresses = UpdateReport::AddressRange{first, last};
            }
            m_report.dataBytes += record.data.size();
        }
        break;
    case HexRecord::ExtendedSegmentAddress:
        if (record.data.size() == 2)
            m_addressBase = bigEndian16(record.data) << 4;
        break;
    case HexRecord::ExtendedLinearAddress:
        if (record.data.size() == 2)
            m_addressBase = bigEndian16(record.data) << 16;
        break;
    default:
        break;
    }
}

} // namespace sim
