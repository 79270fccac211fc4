#pragma once

#include <QString>

// What the file-open dialog is asked for each time it is shown.
struct OpenFileRequest
{
    QString filter;          // "description|pattern", as the import states it
    QString defaultSuffix;   // with or without the leading dot
    bool existingFilesOnly = true;
    QString initialDirectory;
};

// Every modal question the program puts to the operator goes through here, so that
// tests can answer them without a modal loop.
class OperatorPrompts
{
public:
    virtual ~OperatorPrompts() = default;

    // A modal message with an OK button only; returns when the operator has closed it.
    virtual void message(const QString &text) = 0;

    // The full path the operator chose, or an empty string after Cancel.
    virtual QString openFile(const OpenFileRequest &request) = 0;
};
