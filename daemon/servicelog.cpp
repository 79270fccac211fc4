/*
 * Writes each log line to standard error with the service's name in front, showing control
 * characters as hex escapes and flushing at once.
 */
#include "daemon/servicelog.h"

#include <cstdio>

namespace servicelog {

void line(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    // Each character below 0x20, and DEL, becomes a two-digit hex escape: a newline (0x0a) becomes
    // \x0a, so one call always gives one line.
    for (const QChar character : text) {
        if (character.unicode() < 0x20 || character.unicode() == 0x7f)
            shown += QStringLiteral("\\x%1").arg(character.unicode(), 2, 16, QLatin1Char('0'));
        else
            shown += character;
    }
    const QByteArray bytes = QStringLiteral("klv640d: %1\n").arg(shown).toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace servicelog
