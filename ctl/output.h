#pragma once

#include <QJsonObject>
#include <QString>

// Results go to standard output, one line each (text for people, or one JSON object a line
// for programs); what went wrong and the exchange go to standard error.
namespace output {

void result(const QString &line);
void json(const QJsonObject &object);
void problem(const QString &line);
// A line of the exchange with a unit, time first, as the simulated unit logs it.
void exchange(const QString &unit, const QString &line);
// Whether standard error is a terminal that can take a progress line.
bool progressShown();
// Replaces the progress line on standard error; an empty text clears it.
void progress(const QString &text);

} // namespace output
