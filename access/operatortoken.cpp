/*
 * Reads start-up secrets from files and compares presented tokens. readSecretFile checks that the
 * path is an existing plain file with no group or other permission bits, then takes one line from
 * it. readTokenFile narrows that line to visible ASCII and rewords content errors in the token's
 * terms. sameToken compares a given value with the stored token.
 */
#include "access/operatortoken.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

SecretRead readSecretFile(const QString &option, const QString &path, qsizetype maxLength)
{
    SecretRead read;
    const QFileInfo info(path);
    if (!info.exists()) {
        read.error = QStringLiteral("%1 %2: no such file").arg(option, path);
        return read;
    }
    if (!info.isFile()) {
        read.error = QStringLiteral("%1 %2: not a plain file").arg(option, path);
        return read;
    }
    // A secret others can read is no secret; one others can write is not the operator's.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    if (info.permissions() & others) {
        read.error = QStringLiteral("%1 %2: group or others may read or write it; make it the owner's "
                                    "alone (chmod 600)")
                         .arg(option, path);
        return read;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        read.error = QStringLiteral("%1 %2: cannot read it: %3").arg(option, path, file.errorString());
        return read;
    }
    // Reading maxLength + 3 bytes leaves room for the secret, a CR LF line end and one byte more.
    // An over-long line then shows as a size above maxLength after chopping, and atEnd catches
    // anything past what was read. Example with maxLength 4: "abcd\r\n" reads whole and chops to
    // "abcd", which is accepted.
    QByteArray content = file.read(maxLength + 3);
    if (content.endsWith('\n'))
        content.chop(1);
    if (content.endsWith('\r'))
        content.chop(1);
    const bool oneLine = std::none_of(content.cbegin(), content.cend(), [](char c) { return c == '\n' || c == '\r' || c == '\0'; });
    // An empty file, or one holding only a line end, fails here as notOneLine. So does a NUL or a
    // line break left inside the content.
    if (content.isEmpty() || content.size() > maxLength || !oneLine || !file.atEnd()) {
        read.error = QStringLiteral("%1 %2: it must hold one line of 1 to %3 bytes").arg(option, path).arg(maxLength);
        read.notOneLine = true;
        return read;
    }
    read.secret = content;
    return read;
}

TokenRead readTokenFile(const QString &path)
{
    const QString option = QStringLiteral("--token-file");
    const SecretRead secret = readSecretFile(option, path, MaxTokenLength);
    TokenRead read;
    // Errors about where the file lies or its permissions pass through unchanged. Content errors
    // fall through to the token's own message below.
    if (!secret.error.isEmpty() && !secret.notOneLine) {
        read.error = secret.error;
        return read;
    }
    const bool visible
        = std::all_of(secret.secret.cbegin(), secret.secret.cend(), [](char c) { return c > ' ' && c < '\x7f'; });
    if (secret.notOneLine || !visible) {
        read.error = QStringLiteral("%1 %2: the token must be one line of 1 to %3 visible ASCII characters")
                         .arg(option, path)
                         .arg(MaxTokenLength);
        return read;
    }
    read.token = secret.secret;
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
