/*
 * Walks the name by UCS-4 code point, so a character held as a UTF-16 surrogate pair becomes a
 * single '_' rather than two.
 */
#include "http/addressname.h"

#include <QList>

QString addressNameOf(const QString &showName)
{
    QString name;
    for (const uint character : showName.toUcs4()) {
        const bool kept = (character >= u'A' && character <= u'Z') || (character >= u'a' && character <= u'z')
                          || (character >= u'0' && character <= u'9') || character == u'-' || character == u'_'
                          || character == u'.';
        name += kept ? QChar(static_cast<char16_t>(character)) : QChar(u'_');
    }
    return name;
}
