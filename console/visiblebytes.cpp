/*
 * Builds the quoted form byte by byte, escaping the quote and the backslash too, so the result
 * reads back unambiguously.
 */
#include "console/visiblebytes.h"

namespace console {

QString visibleBytes(const QByteArray &bytes)
{
    QString shown = QStringLiteral("\"");
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
        case '\r': shown += QStringLiteral("\\r"); break;
        case '\n': shown += QStringLiteral("\\n"); break;
        case '\\': shown += QStringLiteral("\\\\"); break;
        case '"': shown += QStringLiteral("\\\""); break;
        default:
            if (byte >= 32 && byte <= 126)
                shown += QChar(byte);
            else
                shown += QStringLiteral("\\x") + QString::number(byte, 16).toUpper().rightJustified(2, u'0');
        }
    }
    shown += u'"';
    return shown;
}

} // namespace console
