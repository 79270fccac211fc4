#pragma once

#include <QtGlobal>

namespace sim {

constexpr int ChannelCount = 6;
// Positions run from 0 (+12 dB, top of the fader) to 52 ("Off", bottom).
constexpr int TopPosition = 0;
constexpr int OffPosition = 52;

// Update frames, header and records alike, are 26 bytes on the wire.
constexpr qsizetype FrameSize = 26;
// The most data bytes a record frame can carry: count, two address bytes and type come first.
constexpr int MaxRecordDataBytes = 22;

} // namespace sim
