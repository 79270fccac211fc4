#pragma once

#include "osc/format/message.h"

#include <QByteArray>

#include <vector>

// Packets made by liblo's own serialisers (messages and bundles), to read back with ours.
struct LibloElement
{
    QByteArray path; // a message when set
    std::vector<osc::Value> values;
    osc::TimeTag time;                  // a bundle's
    std::vector<LibloElement> elements; // a bundle's
};

LibloElement libloMessage(const QByteArray &path, std::vector<osc::Value> values = {});
LibloElement libloBundle(osc::TimeTag time, std::vector<LibloElement> elements);

// The element serialised by liblo: lo_message_serialise or lo_bundle_serialise.
QByteArray libloBytes(const LibloElement &element);
