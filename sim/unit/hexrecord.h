#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace sim {

// One record as a record frame carries it: the layout of an Intel HEX record without its checksum.
struct HexRecord
{
    enum Type : quint8 {
        Data = 0,
        EndOfFile = 1,
        ExtendedSegmentAddress = 2,
        StartSegmentAddress = 3,
        ExtendedLinearAddress = 4,
        StartLinearAddress = 5,
    };

    quint16 address = 0;
    quint8 type = Data;
    QByteArray data;

    friend bool operator==(const HexRecord &, const HexRecord &) = default;
};

} // namespace sim
