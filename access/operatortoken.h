#pragma once

#include <QByteArray>
#include <QString>

// The operator token: the secret an HTTP request that changes something must carry. It is read
// once at start from a file only its owner may read or write, and is never shown or logged.
struct TokenRead
{
    QByteArray token;
    QString error; // why the file is refused; empty when the token was read
};

// A secret read from a file at start: only its owner may read or write the file, which holds one
// line (its line end not part of the secret) of at most maxLength bytes. `option` names the file
// in the error, as the command line did.
struct SecretRead
{
    QByteArray secret;
    QString error; // why the file is refused; empty when the secret was read
    bool notOneLine = false; // refused for its content, not for where or how it lies
};
SecretRead readSecretFile(const QString &option, const QString &path, qsizetype maxLength);

// The file's content without the line end after it: one line of visible ASCII characters
// (what an Authorization header can carry), at most MaxTokenLength of them.
inline constexpr qsizetype MaxTokenLength = 4096;
TokenRead readTokenFile(const QString &path);

// Whether `given` is the token, in a time that does not depend on where they differ.
bool sameToken(const QByteArray &given, const QByteArray &token);
