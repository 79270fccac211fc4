#include "access/operatortoken.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

TokenRead readTokenFile(const QString &path)
{
    TokenRead read;
    const QFileInfo info(path);
    if (!info.exists()) {
        read.error = QStringLiteral("--token-file %1: no such file").arg(path);
        return read;
    }
    if (!info.isFile()) {
        read.error = QStringLiteral("--token-file %1: not a plain file").arg(path);
        return read;
    }
    // A token others can read is no secret; one others can write is not the operator's.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    if (info.permissions() & others) {
        read.error = QStringLiteral("--token-file %1: group or others may read or write it; make it the owner's "
                                    "alone (chmod 600)")
                         .arg(path);
        return read;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        read.error = QStringLiteral("--token-file %1: cannot read it: %2").arg(path, file.errorString());
        return read;
    }
    QByteArray content = file.read(MaxTokenLength + 3);
    if (content.endsWith('\n'))
        content.chop(1);
    if (content.endsWith('\r'))
        content.chop(1);
    const bool visible = std::all_of(content.cbegin(), content.cend(), [](char c) { return c > ' ' && c < '\x7f'; });
    if (content.isEmpty() || content.size() > MaxTokenLength || !visible || !file.atEnd()) {
        read.error = QStringLiteral("--token-file %1: the token must be one line of 1 to %2 visible ASCII characters")
                         .arg(path)
                         .arg(MaxTokenLength);
        return read;
    }
    read.token = content;
    return read;
}

bool sameToken(const QByteArray &given, const QByteArray &token)
{
    // Every byte of the token is looked at, whatever `given` holds.
    unsigned difference = given.size() == token.size() ? 0U : 1U;
    for (qsizetype at = 0; at < token.size(); ++at) {
        const char other = at < given.size() ? given[at] : '\0';
        difference |= static_cast<unsigned char>(token[at] ^ other);
    }
    return difference == 0;
}
