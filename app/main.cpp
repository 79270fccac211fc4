#include "app/commandline.h"
#include "app/controllerwindow.h"
#include "app/designfonts.h"
#include "app/module1.h"

#include <QApplication>
#include <QStyleFactory>

int main(int argc, char *argv[])
{
    const CommandLine commandLine = readCommandLine(argc, argv);
    if (commandLine.outcome != CommandLine::Outcome::Run)
        return reportCommandLine(commandLine);

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KLV640"));
    // Lets the desktop match the window to its menu entry and icon (klv640.desktop).
    QGuiApplication::setDesktopFileName(QStringLiteral("klv640"));
    // One look on every desktop, so that the mode buttons' face colours always show.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    installDesignFontSubstitutes();
    const auto window = Module1::Main();
    applyCommandLine(commandLine, *window);
    return application.exec();
}
