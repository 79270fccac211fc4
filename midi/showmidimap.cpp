/*
 * Reads the "midi" section of a show's JSON file and passes it, as compact JSON text, to
 * midi::readMidiMap with the unit names. A file that cannot be opened, or a document with no such
 * section, gives an empty result with no error. A section the reader rejects gives an error that
 * starts with the file's path.
 */
#include "midi/showmidimap.h"

#include "midi/format/midimapjson.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

ShowMidiMap readShowMidiMap(const QString &showPath, const QStringList &unitNames)
{
    ShowMidiMap read;
    QFile file(showPath);
    if (!file.open(QIODevice::ReadOnly))
        return read; // no show file yet: nothing to read
    // JSON that fails to parse gives a null document whose object() is empty, so the section is
    // undefined and nothing is read.
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    const QJsonValue section = document.object().value(QStringLiteral("midi"));
    if (section.isUndefined())
        return read;
    // The section as text again: its reader checks it, within its own bounds.
    const QByteArray text = QJsonDocument(QJsonObject{{QStringLiteral("midi"), section}}).toJson(QJsonDocument::Compact);
    // The compact text starts with the 8 bytes {"midi": and ends with one }, so these are cut off.
    // For example, {"midi":[1]} has 12 bytes, and mid(8, 3) gives [1].
    const QByteArray inner = text.mid(8, text.size() - 9); // {"midi": ... }
    std::vector<std::string> units;
    for (const QString &name : unitNames)
        units.push_back(name.toStdString());
    midi::MidiMapRead map = midi::readMidiMap(std::string_view(inner.constData(), static_cast<std::size_t>(inner.size())), units);
    if (!map.map)
        read.error = QStringLiteral("%1: %2").arg(showPath, QString::fromStdString(map.error));
    read.map = std::move(map.map);
    return read;
}
