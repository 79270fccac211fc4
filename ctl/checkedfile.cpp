/*
 * Reads an update file from disk, runs the import's format check on it into a fresh record table,
 * and turns the outcome into text for people or a JSON object for programs. checkUpdateFile()
 * fills a CheckedFile. verdict(), windowMessage() and windowSendMessage() name the outcome, and
 * lines(), refusalLines() and json() build the reports from them. Only a file whose status is Read
 * carries a check and a table, so the report methods test the status first.
 */
#include "ctl/checkedfile.h"

#include "console/visiblebytes.h"
#include "platform/latin1text.h"
#include "update/format/texts.h"

#include <QJsonArray>

namespace {

// Warnings shown to a person; --json carries them all.
constexpr qsizetype WarningsShown = 10;

using updatefile::ImportEnd;

// Quotes file text byte for byte, so control characters in a header or record show as escapes.
QString quoted(const std::string &text) { return console::visibleBytes(QByteArray::fromStdString(text)); }

QString place(const QString &path, const updatefile::FilePlace &at)
{
    // A place with no line (zero or less) names just the file; a column is added only when
    // positive, as in path:12:5 versus path:12.
    if (at.line <= 0)
        return path;
    return at.column > 0 ? QStringLiteral("%1:%2:%3").arg(path).arg(at.line).arg(at.column)
                         : QStringLiteral("%1:%2").arg(path).arg(at.line);
}

// The text of the file, what it amounts to, or both.
QString described(const std::string &text, const std::string &note)
{
    // Either part may be empty: empty text gives just the note, an empty note gives just the
    // quoted text, and both empty give an empty string, which refusalLines() then leaves out.
    if (text.empty())
        return QString::fromStdString(note);
    if (note.empty())
        return quoted(text);
    return QStringLiteral("%1 (%2)").arg(quoted(text), QString::fromStdString(note));
}

QJsonArray remarksJson(const std::vector<updatefile::Remark> &remarks)
{
    // Each remark becomes an object of line, column and text, kept in vector order.
    QJsonArray array;
    for (const updatefile::Remark &remark : remarks)
        array.append(QJsonObject{{QStringLiteral("line"), remark.place.line},
                                 {QStringLiteral("column"), remark.place.column},
                                 {QStringLiteral("text"), QString::fromStdString(remark.text)}});
    return array;
}

QString hex(std::uint32_t address)
{
    // Always eight upper-case hex digits: 0x1F00 becomes "1f00", then "1F00", then 0x00001F00.
    return QStringLiteral("0x") + QString::number(address, 16).toUpper().rightJustified(8, u'0');
}

// "1 record", "2 records".
QString counted(qint64 count, const char *one, const char *many)
{
    // Only exactly 1 takes the singular, so zero reads "0 records".
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

// A header line can be any length when it is refused; enough of it to recognise it.
constexpr qsizetype HeaderShown = 64;

} // namespace

CheckedFile checkUpdateFile(const QString &path)
{
    CheckedFile checked;
    checked.path = path;
    const UpdateFileRead file = readUpdateFile(path);
    checked.status = file.status;
    checked.readError = file.error;
    // A missing or unreadable file is never checked: check stays default and table stays null.
    if (file.status == UpdateFileRead::Status::Read) {
        checked.table = std::make_unique<updatefile::RecordTable>();
        // The bytes are checked as they are, without text decoding, and the check fills *table,
        // which must therefore exist before the call.
        checked.check = updatefile::checkFile(
            std::string_view(file.bytes.constData(), static_cast<std::size_t>(file.bytes.size())), *checked.table);
    }
    return checked;
}

bool CheckedFile::imported() const
{
    // Judged on the check's end alone; sendability is left to accepted(), so a file can be
    // imported yet not accepted.
    return status == UpdateFileRead::Status::Read && check.end == ImportEnd::Imported;
}

bool CheckedFile::accepted() const { return imported() && check.sendable(); }

QString CheckedFile::verdict() const
{
    // Read failures decide the verdict first; only a file that was read reaches its check's end.
    switch (status) {
    case UpdateFileRead::Status::NoSuchName: return QStringLiteral("no-such-name");
    case UpdateFileRead::Status::Unreadable: return QStringLiteral("unreadable");
    case UpdateFileRead::Status::Read: break;
    }
    switch (check.end) {
    case ImportEnd::NoHeaderLine: return QStringLiteral("empty");
    case ImportEnd::HeaderRefused: return QStringLiteral("header-refused");
    case ImportEnd::NotARecordLine: return QStringLiteral("not-a-record-line");
    case ImportEnd::ChecksumRejected: return QStringLiteral("checksum-rejected");
    case ImportEnd::OverLimit: return QStringLiteral("over-limit");
    // An imported file becomes "imported" or "unsendable" depending on whether every record can be
    // sent.
    case ImportEnd::Imported: return check.sendable() ? QStringLiteral("imported") : QStringLiteral("unsendable");
    }
    return {};
}

QString CheckedFile::windowMessage() const
{
    namespace message = updatefile::message;
    if (status == UpdateFileRead::Status::NoSuchName)
        return latin1Text(message::NoSuchName);
    // An unreadable file yields an empty message, as do NoHeaderLine and OverLimit below.
    if (status == UpdateFileRead::Status::Unreadable)
        return {};
    switch (check.end) {
    case ImportEnd::HeaderRefused: return latin1Text(message::NotAValidUpdate);
    case ImportEnd::NotARecordLine: return latin1Text(message::FileNotGood);
    // The message is built from the checksum the line was expected to carry.
    case ImportEnd::ChecksumRejected: return QString::fromStdString(message::checksumError(check.expectedChecksum));
    case ImportEnd::Imported: return latin1Text(updatefile::status::Imported);
    case ImportEnd::NoHeaderLine:
    case ImportEnd::OverLimit: break;
    }
    return {};
}

QString CheckedFile::windowSendMessage() const
{
    // Empty unless the file was imported and the check named a line that cannot be sent.
    if (!imported() || !check.unsendableLine)
        return {};
    return QStringLiteral("Record on line %1 cannot be sent\rPlease download again").arg(*check.unsendableLine);
}

QStringList CheckedFile::refusalLines() const
{
    QStringList lines;
    // An accepted file yields no refusal lines, which is why lines() can begin with these
    // unconditionally.
    if (accepted())
        return lines;
    const QString window = windowMessage();
    // Built up front because every refusal path except the imported-but-unsendable one ends with
    // this line.
    const QString windowSays = window.isEmpty() ? QStringLiteral("%1: the window ends the import without a message").arg(path)
                                                : QStringLiteral("%1: the window says %2").arg(path, console::visibleBytes(window.toLatin1()));
    if (status == UpdateFileRead::Status::NoSuchName) {
        lines << QStringLiteral("%1: refused: no such file (missing, hidden, or not a plain file)").arg(path) << windowSays;
        return lines;
    }
    if (status == UpdateFileRead::Status::Unreadable) {
        lines << QStringLiteral("%1: refused: cannot be read: %2").arg(path, readError) << windowSays;
        return lines;
    }

    // From here the status is Read and the file is not accepted; the refusal is dereferenced
    // without a test, so the check is taken to carry one in every such case.
    const updatefile::Refusal &refusal = *check.refusal;
    QString line = QStringLiteral("%1: refused: %2").arg(place(path, refusal.place), QString::fromStdString(refusal.problem));
    const QString found = described(refusal.foundText, refusal.foundNote);
    const QString expected = described(refusal.expectedText, refusal.expectedNote);
    // The line reads "path:L:C: refused: PROBLEM: found F, expected E; ADVICE", and each tail part
    // is dropped when it is empty.
    if (!found.isEmpty())
        line += QStringLiteral(": found %1").arg(found);
    if (!expected.isEmpty())
        line += QStringLiteral(", expected %1").arg(expected);
    if (!refusal.advice.empty())
        line += QStringLiteral("; %1").arg(QString::fromStdString(refusal.advice));
    lines << line;
    // An imported file gets here only because Send refuses it, so the line shows both the import
    // caption and the Send message.
    if (imported())
        lines << QStringLiteral("%1: the window imports it (%2) but its Send says %3")
                     .arg(path, console::visibleBytes(window.toLatin1()), console::visibleBytes(windowSendMessage().toLatin1()));
    else
        lines << windowSays;
    // Hints follow the refusal, each with its own place.
    for (const updatefile::Remark &hint : check.hints)
        lines << QStringLiteral("%1: hint: %2").arg(place(path, hint.place), QString::fromStdString(hint.text));
    return lines;
}

QStringList CheckedFile::lines() const
{
    // Refusal lines come first; for an accepted file they are empty and only the summary follows.
    QStringList lines = refusalLines();
    // A file that was never read has no check, so there is nothing more to add.
    if (status != UpdateFileRead::Status::Read)
        return lines;
    // Without a refusal, the summary follows: header, record and byte counts, address ranges and
    // wire size.
    if (!check.refusal) {
        const QString window = windowMessage();
        const updatefile::FileSummary &summary = check.summary;
        lines << QStringLiteral("%1: imported (the window says %2)").arg(path, console::visibleBytes(window.toLatin1()));
        lines << QStringLiteral("%1: header %2, %3").arg(path, quoted(summary.headerLine),
                                                         summary.headerSent ? QStringLiteral("sent as the header frame")
                                                                            : QStringLiteral("not sent"));
        QStringList ranges;
        for (const updatefile::AddressRange &range : summary.addressRanges)
            ranges << QStringLiteral("%1-%2").arg(hex(range.first), hex(range.last));
        // With 2 records, 32 data bytes and two ranges this reads "path: 2 records, 32 data bytes
        // at 0x00000000-0x0000000F, 0x00001000-0x0000100F"; with no ranges the " at" part is
        // dropped.
        lines << QStringLiteral("%1: %2, %3%4")
                     .arg(path, counted(summary.records, "record", "records"),
                          counted(static_cast<qint64>(summary.dataBytes), "data byte", "data bytes"),
                          ranges.isEmpty() ? QString() : QStringLiteral(" at ") + ranges.join(QStringLiteral(", ")));
        // The wire count is the summary's own figure; the text only describes what that figure is
        // made of.
        lines << QStringLiteral("%1: %2 on the wire (header frame and %3 of 26 bytes)")
                     .arg(path, counted(static_cast<qint64>(summary.wireBytes), "byte", "bytes"),
                          counted(summary.records, "record frame", "record frames"));
    }
    const qsizetype warnings = static_cast<qsizetype>(check.warnings.size());
    // At most WarningsShown warnings are listed, in the order the check gave them.
    for (qsizetype at = 0; at < std::min(warnings, WarningsShown); ++at) {
        const updatefile::Remark &warning = check.warnings[static_cast<std::size_t>(at)];
        lines << QStringLiteral("%1: warning: %2").arg(place(path, warning.place), QString::fromStdString(warning.text));
    }
    // With 13 warnings, 10 are listed and then "path: 3 more warnings (--json lists them all)".
    if (warnings > WarningsShown)
        lines << QStringLiteral("%1: %2 (--json lists them all)")
                     .arg(path, counted(warnings - WarningsShown, "more warning", "more warnings"));
    return lines;
}

QJsonObject CheckedFile::json() const
{
    // These keys appear whatever the outcome, with empty strings where there is no message.
    QJsonObject object{{QStringLiteral("type"), QStringLiteral("file")},
                       {QStringLiteral("file"), path},
                       {QStringLiteral("accepted"), accepted()},
                       {QStringLiteral("imported"), imported()},
                       {QStringLiteral("verdict"), verdict()},
                       {QStringLiteral("windowMessage"), windowMessage()},
                       {QStringLiteral("windowSendMessage"), windowSendMessage()}};
    // The read error is added only for an unreadable file; a missing file has just its verdict.
    if (status == UpdateFileRead::Status::Unreadable)
        object.insert(QStringLiteral("error"), readError);
    // A file that was not read has no check, so hints, warnings and summary are left out.
    if (status != UpdateFileRead::Status::Read)
        return object;
    if (const auto &refusal = check.refusal) {
        object.insert(QStringLiteral("line"), refusal->place.line);
        object.insert(QStringLiteral("column"), refusal->place.column);
        object.insert(QStringLiteral("problem"), QString::fromStdString(refusal->problem));
        // fromLatin1 maps each byte to one character, so the raw file text survives whatever its
        // encoding.
        object.insert(QStringLiteral("found"), QString::fromLatin1(QByteArray::fromStdString(refusal->foundText)));
        object.insert(QStringLiteral("foundNote"), QString::fromStdString(refusal->foundNote));
        object.insert(QStringLiteral("expected"), QString::fromLatin1(QByteArray::fromStdString(refusal->expectedText)));
        object.insert(QStringLiteral("expectedNote"), QString::fromStdString(refusal->expectedNote));
        object.insert(QStringLiteral("advice"), QString::fromStdString(refusal->advice));
    }
    object.insert(QStringLiteral("hints"), remarksJson(check.hints));
    object.insert(QStringLiteral("warnings"), remarksJson(check.warnings));
    // JSON null when every record can be sent.
    object.insert(QStringLiteral("unsendableLine"), check.unsendableLine ? QJsonValue(*check.unsendableLine) : QJsonValue());
    const updatefile::FileSummary &summary = check.summary;
    QJsonArray ranges;
    for (const updatefile::AddressRange &range : summary.addressRanges)
        ranges.append(QJsonObject{{QStringLiteral("first"), static_cast<qint64>(range.first)},
                                  {QStringLiteral("last"), static_cast<qint64>(range.last)}});
    object.insert(QStringLiteral("summary"),
                  QJsonObject{{QStringLiteral("header"),
                               QString::fromLatin1(QByteArray::fromStdString(summary.headerLine).left(HeaderShown))},
                              {QStringLiteral("headerSent"), summary.headerSent},
                              {QStringLiteral("records"), summary.records},
                              {QStringLiteral("dataBytes"), static_cast<qint64>(summary.dataBytes)},
                              {QStringLiteral("addressRanges"), ranges},
                              {QStringLiteral("wireBytes"), static_cast<qint64>(summary.wireBytes)}});
    return object;
}
