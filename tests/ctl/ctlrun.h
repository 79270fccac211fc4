#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// klv640ctl run as a process of its own, to its end.
struct CtlRun
{
    int exitCode = -1; // -1: it crashed or did not end in time
    QByteArray standardOutput;
    QByteArray standardError;

    // The JSON objects it printed, one a line.
    QList<QJsonObject> jsonLines() const;
};

QString ctlProgram();
// Keeps the event loop running while it waits, so that peers in the test go on answering.
CtlRun runCtl(const QStringList &arguments, int timeoutMs = 30000);
