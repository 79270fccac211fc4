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

    bool accepted() const;
    // A stable name of the outcome: imported, no-such-name, unreadable, empty, header-refused,
    // not-a-record-line, checksum-rejected, over-limit.
    QString verdict() const;
    // What the window shows: its message box text, or its import status caption when there is
    // no message; empty when the import ends silently.
    QString windowMessage() const;

    // For people, one line per finding; for programs, one JSON object.
    QStringList lines() const;
    QJsonObject json() const;
};

CheckedFile checkUpdateFile(const QString &path);
