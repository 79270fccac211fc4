/*
 * Decides how main() ends from a parse outcome; both ending paths print through the local 8-bit
 * encoding.
 */
#include "cmdline/parsedcommandline.h"

#include <QCoreApplication>

#include <cstdio>

namespace cmdline {

std::optional<int> exitWithoutRunning(Outcome outcome, const QString &text,
                                      const std::function<void(const QString &)> &problem)
{
    switch (outcome) {
    case Outcome::ShowText:
        std::fputs(text.toLocal8Bit().constData(), stdout);
        return 0;
    case Outcome::Invalid:
        problem(text);
        std::fputs(QStringLiteral("Try %1 --help.\n").arg(QCoreApplication::applicationName()).toLocal8Bit().constData(),
                   stderr);
        return 2;
    case Outcome::Run:
        break;
    }
    // Run breaks out of the switch, leaving no exit code, so main() carries on.
    return std::nullopt;
}

} // namespace cmdline
