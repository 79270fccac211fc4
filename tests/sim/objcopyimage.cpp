/*
 * Runs objcopy to write the HEX file's contents in Verilog hex form beside it, then reads that
 * back as byte by address; any failure gives an empty map and, if asked, a reason.
 */
#include "tests/sim/objcopyimage.h"

#include <QFile>
#include <QProcess>

std::map<quint32, quint8> objcopyImage(const QString &hexFile, QString *failure)
{
    std::map<quint32, quint8> image;
    auto fail = [&](const QString &why) {
        if (failure)
            *failure = why;
        return std::map<quint32, quint8>();
    };
    const QString verilog = hexFile + QStringLiteral(".v");
    QProcess objcopy;
    objcopy.start(QStringLiteral(KLV_OBJCOPY),
                  {QStringLiteral("-I"), QStringLiteral("ihex"), QStringLiteral("-O"), QStringLiteral("verilog"),
                   hexFile, verilog});
    // A timeout, a crash or a nonzero exit all count as objcopy refusing the file.
    if (!objcopy.waitForFinished(30000) || objcopy.exitStatus() != QProcess::NormalExit || objcopy.exitCode() != 0)
        return fail(QStringLiteral("objcopy failed: ") + QString::fromLocal8Bit(objcopy.readAllStandardError()));
    QFile file(verilog);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("objcopy wrote nothing"));
    // "@00000010" sets the address; the hexadecimal bytes that follow fill from there.
    quint32 address = 0;
    // simplified() makes the whole text one space-separated list of words, so "@00000010 AB CD"
    // puts 0xAB at 16 and 0xCD at 17.
    for (const QByteArray &word : file.readAll().simplified().split(' ')) {
        if (word.startsWith('@'))
            address = word.mid(1).toUInt(nullptr, 16);
        else if (!word.isEmpty())
            image[address++] = static_cast<quint8>(word.toUInt(nullptr, 16));
    }
    return image;
}
