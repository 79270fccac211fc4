#pragma once

#include "update/format/filecheck.h"
#include "update/format/recordtable.h"
#include "update/updatefilereading.h"

#include <QJsonObject>
#include <QString>

#include <memory>

// An update file decided as the window's import decides it, from the disk on.
struct CheckedFile
{
    QString path;
    UpdateFileRead::Status status = UpdateFileRead::Status::NoSuchName;
    QString readError;
    updatefile::FileCheck check;
    // The record table the import filled, from which a transfer is framed.
    std::unique_ptr<updatefile::RecordTable> table;

    // Whether the window's import takes the file.
    bool imported() const;
    // Whether the file can be sent: imported, and every record can go out as its line carried it.
    bool accepted() const;
    // A stable name of the outcome: imported, no-such-name, unreadable, empty, header-refused,
    // not-a-record-line, checksum-rejected, over-limit, unsendable (imported, but a record
    // cannot be sent).
    QString verdict() const;
    // What the window's import shows: its message box text, or its import status caption when
    // there is no message; empty when the import ends silently.
    QString windowMessage() const;
    // What the window's Send shows for an imported file that cannot be sent; empty otherwise.
    QString windowSendMessage() const;

    // For people, one line per finding; for programs, one JSON object.
    QStringList lines() const;
    // Of those lines, the ones that say why the file cannot be sent; none when it can.
    QStringList refusalLines() const;
    QJsonObject json() const;
};

CheckedFile checkUpdateFile(const QString &path);
