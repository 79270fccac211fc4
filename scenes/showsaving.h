#pragma once

#include "scenes/showoperations.h"

#include <QString>

#include <chrono>
#include <functional>

using ShowOperation = std::function<Refusal(Show &show)>;

struct ShowSaving
{
    // How long to wait for another program saving the same show.
    std::chrono::milliseconds lockWait{10000};
    // Called once the new show is written and flushed to disk, before it replaces the old file
    // (lets a caller tell its progress).
    std::function<void()> written;
};

struct ShowSaved
{
    bool saved = false;
    QString error; // when not saved: the file and what went wrong, or the operation's refusal
};

// Applies the operation to the show file as it is now and writes the result, under a lock
// (the file's name with ".lock") that other programs saving the same show take too. A missing
// file is created from an empty show; a file that cannot be read or is not a valid show is
// refused and left as it is. The file is replaced at once (written beside it, flushed, renamed
// over it): a crash or a full disk leaves the old show or the new one.
ShowSaved saveShow(const QString &path, const ShowOperation &operation, const ShowSaving &saving = {});
