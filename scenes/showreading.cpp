/*
 * Turns a show file's bytes into a Show, or into an error that names the file, the line and
 * column, and what was expected. readShow checks the path and reads the bytes. showFromBytes
 * strips a leading byte order mark, refuses one anywhere else, parses the JSON and hands the
 * object to showFromJson. placeInText converts a byte offset into a character position for those
 * messages.
 */
#include "scenes/showreading.h"

#include "scenes/showjson.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>

namespace {

const QByteArray ByteOrderMark = QByteArrayLiteral("\xEF\xBB\xBF");

// The start of each UTF-8 sequence is one character; continuation bytes are 10xxxxxx.
bool startsCharacter(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
}

// What the parser wanted where it stopped.
QString expectation(QJsonParseError::ParseError error)
{
    // Each parser error becomes the text shown after "not valid JSON:", and any other code falls
    // back to "expected JSON".
    switch (error) {
    case QJsonParseError::UnterminatedObject: return QStringLiteral("expected , or } after a field");
    case QJsonParseError::MissingNameSeparator: return QStringLiteral("expected : after a field name");
    case QJsonParseError::UnterminatedArray: return QStringLiteral("expected , or ] after an entry of a list");
    case QJsonParseError::MissingValueSeparator: return QStringLiteral("expected , between values");
    case QJsonParseError::IllegalValue: return QStringLiteral("expected a value (text, number, list, object, true, false or null)");
    case QJsonParseError::TerminationByNumber: return QStringLiteral("expected more after a number");
    case QJsonParseError::IllegalNumber: return QStringLiteral("expected a number");
    case QJsonParseError::IllegalEscapeSequence: return QStringLiteral("expected an escape such as \\n or \\u00e9");
    case QJsonParseError::IllegalUTF8String: return QStringLiteral("expected UTF-8 text");
    case QJsonParseError::UnterminatedString: return QStringLiteral("expected \" to end a text");
    case QJsonParseError::MissingObject: return QStringLiteral("expected a value after the comma");
    case QJsonParseError::GarbageAtEnd: return QStringLiteral("expected nothing after the show's closing }");
    case QJsonParseError::DeepNesting: return QStringLiteral("expected fewer lists and objects inside each other");
    case QJsonParseError::DocumentTooLarge: return QStringLiteral("expected a smaller file");
    default: break;
    }
    return QStringLiteral("expected JSON");
}

ShowRead failed(const QString &error)
{
    return {ShowRead::Status::Failed, std::nullopt, error};
}

} // namespace

TextPlace placeInText(const QByteArray &utf8, qsizetype byteOffset)
{
    TextPlace place;
    const qsizetype end = std::min(byteOffset, utf8.size());
    for (qsizetype i = 0; i < end; ++i) {
        if (utf8.at(i) == '\n') {
            ++place.line;
            place.column = 1;
        } else if (startsCharacter(utf8.at(i))) {
            ++place.column;
        }
    }
    return place;
}

ShowRead showFromBytes(const QByteArray &file, const QString &path)
{
    // Some editors start UTF-8 with a byte order mark; it is no part of the JSON.
    const QByteArray bytes = file.startsWith(ByteOrderMark) ? file.mid(3) : file;
    // Qt's parser drops one anywhere else, even inside a name: the show read would not be the
    // text's (a name could even turn into another's, and the show be saved with it twice).
    if (const qsizetype mark = bytes.indexOf(ByteOrderMark); mark >= 0) {
        const TextPlace place = placeInText(bytes, mark);
        return failed(QStringLiteral("%1:%2:%3: not valid JSON: expected \\ufeff, not a byte order mark, inside the text")
                          .arg(path).arg(place.line).arg(place.column));
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        // The parser's offset is just past the character it stopped on, or the end of the text.
        const qsizetype stop = parseError.offset < bytes.size() ? std::max(parseError.offset - 1, 0) : bytes.size();
        const TextPlace place = placeInText(bytes, stop);
        return failed(QStringLiteral("%1:%2:%3: not valid JSON: %4")
                          .arg(path).arg(place.line).arg(place.column).arg(expectation(parseError.error)));
    }
    if (!document.isObject())
        return failed(path + QStringLiteral(": expected a show object at the top, found a list"));
    ShowFromJson show = showFromJson(document.object());
    if (!show.show)
        return failed(path + QStringLiteral(": ") + show.error);
    return {ShowRead::Status::Read, std::move(show.show), {}};
}

ShowRead readShow(const QString &path)
{
    const QFileInfo info(path);
    // A dangling symbolic link does not exist but is a link, so it is not Missing. It fails as not
    // a plain file instead, and saving then refuses to create a show through it.
    if (!info.exists() && !info.isSymLink())
        return {ShowRead::Status::Missing, std::nullopt, path + QStringLiteral(": no such show file")};
    if (!info.isFile())
        return failed(path + QStringLiteral(": not a plain file"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failed(path + QStringLiteral(": ") + file.errorString());
    const QByteArray bytes = file.readAll();
    // readAll can stop short on a read error, and the error is returned instead of a show parsed
    // from part of the file.
    if (file.error() != QFileDevice::NoError)
        return failed(path + QStringLiteral(": ") + file.errorString());
    return showFromBytes(bytes, path);
}
