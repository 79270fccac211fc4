// Saves a show from a process of its own, for the tests of concurrent and interrupted saves.
//   show_saver store PATH SCENE HOST TIMES   stores SCENE of the unit at HOST TIMES times
//   show_saver stall PATH SCENE HOST         stores SCENE once, but stops for good once the new
//                                            show is written and before it replaces the old one
#include "scenes/showsaving.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <unistd.h>

namespace {

ShowOperation storing(const QString &scene, const QString &host, int level)
{
    return [=](Show &show) {
        return storeScene(show, scene, {UnitState{host, 10001, {level, level, level, level, level, level}, protocol::Mode::Remote}});
    };
}

void stall()
{
    std::puts("written");
    std::fflush(stdout);
    // Until the test kills it, holding whatever it holds.
    for (;;)
        pause();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 5) {
        std::fputs("usage: show_saver store|stall PATH SCENE HOST [TIMES]\n", stderr);
        return 2;
    }
    const QString &path = arguments.at(2);
    const QString &scene = arguments.at(3);
    const QString &host = arguments.at(4);

    if (arguments.at(1) == QStringLiteral("stall")) {
        ShowSaving saving;
        saving.written = stall;
        const ShowSaved saved = saveShow(path, storing(scene, host, 0), saving);
        std::fprintf(stderr, "%s\n", qPrintable(saved.error));
        return 1;
    }
    const int times = arguments.value(5).toInt();
    for (int i = 1; i <= times; ++i) {
        const ShowSaved saved = saveShow(path, storing(scene, host, i % 53));
        if (!saved.saved) {
            std::fprintf(stderr, "%s\n", qPrintable(saved.error));
            return 1;
        }
    }
    return 0;
}
