#pragma once

#include "scenes/show.h"

#include <QByteArray>
#include <QString>

#include <optional>

struct ShowRead
{
    enum class Status {
        Missing, // no file by that name: a show to create
        Failed,  // there, but unreadable, not JSON or not a valid show: never to be overwritten
        Read,
    };

    Status status = Status::Missing;
    std::optional<Show> show; // for Read
    QString error;            // for Failed: the file, where in it, what was expected; for Missing:
                              // the file, for a command that needs it there
};

// A line and column in a text, both from 1, counting characters (not bytes) of its UTF-8.
struct TextPlace
{
    int line = 1;
    int column = 1;
};
TextPlace placeInText(const QByteArray &utf8, qsizetype byteOffset);

// The show from the JSON bytes of the file called `path` (named in errors only).
ShowRead showFromBytes(const QByteArray &bytes, const QString &path);

// Reads the show file; never writes it.
ShowRead readShow(const QString &path);
