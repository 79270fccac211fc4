// The controller's own start-up, as its main() runs it, ending after the window's first paint.
#include "app/controllerwindow.h"
#include "app/designfonts.h"
#include "app/module1.h"
#include "benchmarks/startup/firstpaintquit.h"

#include <QApplication>
#include <QStyleFactory>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KLV640"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    installDesignFontSubstitutes();
    const FirstPaintQuit quit;
    const auto window = Module1::Main();
    return application.exec();
}
