// Who may change something over HTTP, and the operator token's file: which methods need the
// token, where the service listens, the header as clients write it, and the files refused.
#include "access/changeguard.h"
#include "access/operatortoken.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using Method = ChangeGuard::Method;
using Verdict = ChangeGuard::Verdict;

// Registering std::optional<QByteArray> lets it be a data column; an empty optional stands for a
// service started without a token file.
Q_DECLARE_METATYPE(std::optional<QByteArray>)

class TestChangeGuard : public QObject
{
    Q_OBJECT

private slots:
    void verdict_data();
    void verdict();
    void tokenFile_data();
    void tokenFile();
    void tokenFileThatIsNone();
};

// Each row gives the listen address, the token read from the file if any, the method, the raw
// Authorization header bytes and the verdict expected.
void TestChangeGuard::verdict_data()
{
    QTest::addColumn<QString>("listen");
    QTest::addColumn<std::optional<QByteArray>>("token");
    QTest::addColumn<Method>("method");
    QTest::addColumn<QByteArray>("authorization");
    QTest::addColumn<Verdict>("expected");
    const std::optional<QByteArray> none;
    const std::optional<QByteArray> token = QByteArray("k3y-0f-the-0perator");
    const QString loopback = QStringLiteral("127.0.0.1");
    const QString otherLoopback = QStringLiteral("127.0.0.241");
    const QString everywhere = QStringLiteral("0.0.0.0");
    const QString network = QStringLiteral("192.0.2.10");
    const QString v6Loopback = QStringLiteral("::1");
    const QString v6Everywhere = QStringLiteral("::");

    // Reading is open, wherever the service listens and whatever the request carries.
    QTest::newRow("GET beyond loopback, no token") << everywhere << none << Method::Get << QByteArray() << Verdict::Allowed;
    QTest::newRow("HEAD beyond loopback, no token") << network << none << Method::Head << QByteArray() << Verdict::Allowed;
    QTest::newRow("GET with a token, none given") << everywhere << token << Method::Get << QByteArray() << Verdict::Allowed;
    // A wrong token on a read is ignored rather than refused.
    QTest::newRow("GET, a wrong token given") << loopback << token << Method::Get << QByteArray("Bearer x") << Verdict::Allowed;

    // Without a token file: changes from this machine only.
    for (const auto &[name, address] : {std::pair{"127.0.0.1", loopback}, std::pair{"127.0.0.241", otherLoopback},
                                        std::pair{"::1", v6Loopback}})
        QTest::addRow("POST on %s, no token file", name) << address << none << Method::Post << QByteArray() << Verdict::Allowed;
    // Listening anywhere other than loopback with no token file refuses every change.
    for (const auto &[name, address] : {std::pair{"0.0.0.0", everywhere}, std::pair{"192.0.2.10", network},
                                        std::pair{"::", v6Everywhere}})
        QTest::addRow("POST on %s, no token file", name) << address << none << Method::Post << QByteArray() << Verdict::Forbidden;
    // A token given without a token file helps nothing.
    QTest::newRow("POST beyond loopback, a token nobody has")
        << everywhere << none << Method::Post << QByteArray("Bearer k3y-0f-the-0perator") << Verdict::Forbidden;

    // With a token file: every change needs the token, on loopback too.
    for (const Method method : {Method::Post, Method::Put, Method::Delete, Method::Patch, Method::Options, Method::Unknown}) {
        // QMetaEnum::fromType works only for an enum registered with Qt's meta-object system;
        // valueToKey supplies the enumerator's name for the row name.
        const char *name = QMetaEnum::fromType<Method>().valueToKey(static_cast<int>(method));
        QTest::addRow("%s without the token", name) << loopback << token << method << QByteArray() << Verdict::Unauthorized;
        // With the right token, a change is allowed even when the service listens everywhere.
        QTest::addRow("%s with the token", name)
            << everywhere << token << method << QByteArray("Bearer k3y-0f-the-0perator") << Verdict::Allowed;
    }
    // The scheme is matched in any case, and white space before, after and between the parts is
    // tolerated.
    const QList<std::pair<const char *, QByteArray>> authorizations{
        {"scheme in any case", "bEARER k3y-0f-the-0perator"},
        {"white space around", "  Bearer   k3y-0f-the-0perator  "},
    };
    for (const auto &[name, header] : authorizations)
        QTest::newRow(name) << network << token << Method::Post << header << Verdict::Allowed;
    // The token must match byte for byte. The NUL row is 27 bytes: 7 for "Bearer ", 19 for the
    // token and 1 for the NUL.
    const QList<std::pair<const char *, QByteArray>> wrong{
        {"another scheme", "Basic k3y-0f-the-0perator"},
        {"no scheme", "k3y-0f-the-0perator"},
        {"scheme alone", "Bearer"},
        {"empty token", "Bearer "},
        {"last byte wrong", "Bearer k3y-0f-the-0peratoR"},
        {"first byte wrong", "Bearer K3y-0f-the-0perator"},
        {"a prefix", "Bearer k3y-0f-the-0perato"},
        {"longer", "Bearer k3y-0f-the-0perator0"},
        {"the token twice", "Bearer k3y-0f-the-0perator k3y-0f-the-0perator"},
        {"NUL after it", QByteArray("Bearer k3y-0f-the-0perator\0", 27)},
    };
    // Every row listens on loopback, so only the header decides, not the address.
    for (const auto &[name, header] : wrong)
        QTest::newRow(name) << loopback << token << Method::Post << header << Verdict::Unauthorized;
}

void TestChangeGuard::verdict()
{
    QFETCH(QString, listen);
    QFETCH(std::optional<QByteArray>, token);
    QFETCH(Method, method);
    QFETCH(QByteArray, authorization);
    QFETCH(Verdict, expected);
    // A fresh guard per row, so no verdict depends on an earlier request.
    const ChangeGuard guard(QHostAddress(listen), token);
    QCOMPARE(guard.verdict(method, authorization), expected);
}

void TestChangeGuard::tokenFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QFile::Permissions>("permissions");
    // An empty token column means the file must be refused.
    QTest::addColumn<QByteArray>("token");  // empty: refused
    QTest::addColumn<QString>("refusal");   // a part of the reason

    // Read-only for the owner passes as well; any group or others bit refuses the file whatever it
    // holds.
    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner;
    const QString theirs = QStringLiteral("group or others may read or write it");
    const QString notOneLine = QStringLiteral("one line of 1 to 4096 visible ASCII characters");
    QTest::newRow("owner's alone") << QByteArray("s3cret\n") << owner << QByteArray("s3cret") << QString();
    QTest::newRow("read-only to its owner") << QByteArray("s3cret") << QFile::Permissions(QFile::ReadOwner)
                                            << QByteArray("s3cret") << QString();
    // A trailing CR LF is stripped like a lone LF.
    QTest::newRow("CR LF after it") << QByteArray("s3cret\r\n") << owner << QByteArray("s3cret") << QString();
    // 4096 characters is the limit: this row passes, and 4097 in "too long" is refused.
    QTest::newRow("longest") << QByteArray(4096, 'k') << owner << QByteArray(4096, 'k') << QString();
    QTest::newRow("group may read") << QByteArray("s3cret\n") << (owner | QFile::ReadGroup) << QByteArray() << theirs;
    QTest::newRow("group may write") << QByteArray("s3cret\n") << (owner | QFile::WriteGroup) << QByteArray() << theirs;
    QTest::newRow("others may read") << QByteArray("s3cret\n") << (owner | QFile::ReadOther) << QByteArray() << theirs;
    QTest::newRow("others may write") << QByteArray("s3cret\n") << (owner | QFile::WriteOther) << QByteArray() << theirs;
    QTest::newRow("empty") << QByteArray() << owner << QByteArray() << notOneLine;
    QTest::newRow("a line end alone") << QByteArray("\n") << owner << QByteArray() << notOneLine;
    QTest::newRow("two lines") << QByteArray("s3cret\nmore\n") << owner << QByteArray() << notOneLine;
    QTest::newRow("a blank line after it") << QByteArray("s3cret\n\n") << owner << QByteArray() << notOneLine;
    QTest::newRow("a space inside") << QByteArray("s3 cret") << owner << QByteArray() << notOneLine;
    // é is two UTF-8 bytes, both outside ASCII.
    QTest::newRow("beyond ASCII") << QByteArray("s3cr\xc3\xa9t") << owner << QByteArray() << notOneLine;
    QTest::newRow("too long") << QByteArray(4097, 'k') << owner << QByteArray() << notOneLine;
}

void TestChangeGuard::tokenFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QFile::Permissions, permissions);
    QFETCH(QByteArray, token);
    QFETCH(QString, refusal);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("token")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
    file.close();
    // Permissions are set only after writing, because a file made read-only could not then be
    // opened for writing.
    QVERIFY(file.setPermissions(permissions));
    const TokenRead read = readTokenFile(file.fileName());
    QCOMPARE(read.token, token);
    // On failure the actual reason is printed.
    QVERIFY2(refusal.isEmpty() ? read.error.isEmpty() : read.error.contains(refusal), qPrintable(read.error));
    // The reason names the file, never what it holds.
    if (!read.error.isEmpty()) {
        // The reason must name the path but never the secret it holds.
        QVERIFY(read.error.contains(file.fileName()));
        QVERIFY(!read.error.contains(QStringLiteral("s3cret")));
    }
}

void TestChangeGuard::tokenFileThatIsNone()
{
    QTemporaryDir dir;
    // The path is in a fresh, empty directory, so the file cannot exist.
    TokenRead read = readTokenFile(dir.filePath(QStringLiteral("missing")));
    QVERIFY(read.token.isEmpty());
    QVERIFY2(read.error.contains(QStringLiteral("no such file")), qPrintable(read.error));
    // The directory itself is not a plain file.
    read = readTokenFile(dir.path());
    QVERIFY(read.token.isEmpty());
    QVERIFY2(read.error.contains(QStringLiteral("not a plain file")), qPrintable(read.error));
}

// The guard needs no GUI, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestChangeGuard)
#include "tst_changeguard.moc"
