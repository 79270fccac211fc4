/*
 * Implements OperatorPrompts by recording each call, running the test's hook, and then answering.
 */
#include "tests/support/scriptedprompts.h"

#include <QTest>

void ScriptedPrompts::message(const QString &text)
{
    messages.append(text);
    if (onMessage)
        onMessage(text);
}

QString ScriptedPrompts::openFile(const OpenFileRequest &request)
{
    openRequests.append(request);
    if (onOpenFile)
        onOpenFile(request);
    // An empty queue counts as an unexpected dialog and returns an empty string, which the program
    // reads as Cancel.
    if (m_openAnswers.isEmpty()) {
        ++unexpectedDialogs;
        qWarning("ScriptedPrompts: a file dialog was shown that the test did not expect");
        return {};
    }
    return m_openAnswers.dequeue();
}
