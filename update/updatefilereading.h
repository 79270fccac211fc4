#pragma once

#include <QByteArray>
#include <QString>

// How an update file is taken from the disk, the same for the window's import and for any
// other program that must reach the same verdict on the same file.
struct UpdateFileRead
{
    enum class Status {
        NoSuchName, // missing, hidden, or not a plain file (a folder, a device, a pipe)
        Unreadable, // there, but it cannot be opened or read
        Read,
    };

    Status status = Status::NoSuchName;
    // For Read: at most the first updatefile::DecisiveBytes bytes, untouched by any text codec.
    QByteArray bytes;
    // For Unreadable: what the system said.
    QString error;
};

// Checks that the file is there and reads the bytes that decide its import. The file is closed
// when this returns.
UpdateFileRead readUpdateFile(const QString &path);
