#pragma once

#include "midi/format/midimap.h"

#include <QString>
#include <QStringList>

#include <optional>

// The show file's "midi" section (see midi/format/midimapjson.h), read from the file.
struct ShowMidiMap
{
    std::optional<midi::MidiMap> map; // none when the show has no such section, or on a fault
    QString error;                    // the file and the fault, as the show's other faults are told
};

ShowMidiMap readShowMidiMap(const QString &showPath, const QStringList &unitNames);
