#pragma once

#include "sim/unit/hexrecord.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

namespace sim {

// What the unit made of one update transfer.
struct UpdateReport
{
    struct AddressRange
    {
        quint32 lowest = 0;
        quint32 highest = 0;
    };

    QByteArray header;         // the 26 bytes of the header frame
    QList<HexRecord> records;  // every record that a frame could carry, in arrival order
    qint64 frames = 0;         // record frames received, good or not
    qint64 dataBytes = 0;      // data bytes of the data records
    std::optional<AddressRange> addresses; // of the data bytes, extended addresses applied
    QStringList problems;      // one line for each frame that was not as it should be
    QString ending;            // why the update was taken as complete

    // One line for the log: records, bytes, address range, problems, how it ended.
    QString summary() const;
};

// Collects the frames of one update and says what it got.
class UpdateReceiver
{
public:
    void begin(const QByteArray &headerFrame);
    // Takes one 26-byte record frame. A frame that cannot carry a record (count above 22)
    // is kept out of the records; padding other than spaces is told as a problem.
    void addRecordFrame(const QByteArray &frame);
    void addProblem(const QString &problem);
    UpdateReport finish(const QString &ending);

private:
    void account(const HexRecord &record);

    UpdateReport m_report;
    quint32 m_addressBase = 0;
};

} // namespace sim

Q_DECLARE_METATYPE(sim::UpdateReport)
