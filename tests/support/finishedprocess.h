#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// A program run to its end, with everything it wrote.
struct FinishedProcess
{
    int exitCode = -1; // -1 when it did not end normally in time
    QByteArray standardOutput;
    QByteArray standardError;
};

FinishedProcess runToEnd(const QString &program, const QStringList &arguments,
                         const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
