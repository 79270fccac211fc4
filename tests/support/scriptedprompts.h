#pragma once

#include "platform/operatorprompts.h"

#include <QQueue>
#include <QStringList>

#include <functional>

// Answers the program's prompts in tests: records every message, and answers file dialogs
// from a queue the test fills beforehand. A dialog nobody expected fails the test.
class ScriptedPrompts final : public OperatorPrompts
{
public:
    void message(const QString &text) override;
    QString openFile(const OpenFileRequest &request) override;

    // The path the next file dialog returns; an empty string answers Cancel.
    void answerNextOpenWith(const QString &path) { m_openAnswers.enqueue(path); }
    // Runs when a message is shown, before it is closed; lets a test act inside a modal box.
    std::function<void(const QString &)> onMessage;
    // Runs when a file dialog opens, before it is answered; lets a test change the file
    // between the operator's choice and the program's reading of it.
    std::function<void(const OpenFileRequest &)> onOpenFile;

    QStringList messages;
    QList<OpenFileRequest> openRequests;
    int unexpectedDialogs = 0;

private:
    QQueue<QString> m_openAnswers;
};
