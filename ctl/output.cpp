/*
 * Every line goes through write(), which first clears a progress line still on standard error, so
 * results and problems never share a terminal line with it. Each line is flushed at once, so
 * standard output and standard error keep their order when both reach the same terminal.
 */
#include "ctl/output.h"

#include <QJsonDocument>
#include <QTime>

#include <cstdio>
#include <unistd.h>

namespace output {

namespace {

bool progressOnScreen = false;

void write(std::FILE *stream, const QString &line)
{
    if (progressOnScreen) {
        std::fputs("\r\033[K", stderr);
        progressOnScreen = false;
    }
    std::fputs(line.toUtf8().constData(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

} // namespace

void result(const QString &line) { write(stdout, line); }

void json(const QJsonObject &object)
{
    write(stdout, QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

void problem(const QString &line) { write(stderr, QStringLiteral("klv640ctl: ") + line); }

void exchange(const QString &unit, const QString &line)
{
    write(stderr, QStringLiteral("%1 %2: %3").arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")), unit, line));
}

bool progressShown() { return ::isatty(STDERR_FILENO) == 1; }

void progress(const QString &text)
{
    std::fputs("\r\033[K", stderr);
    std::fputs(text.toUtf8().constData(), stderr);
    std::fflush(stderr);
    // An empty text leaves the line cleared, so the next write has nothing to wipe.
    progressOnScreen = !text.isEmpty();
}

} // namespace output
