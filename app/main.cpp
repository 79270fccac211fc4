#include "app/controllerwindow.h"
#include "app/designfonts.h"
#include "app/module1.h"

#include <QApplication>
#include <QStyleFactory>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KLV640"));
    // One look on every desktop, so that the mode buttons' face colours always show.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    installDesignFontSubstitutes();
    const auto window = Module1::Main();
    return application.exec();
}
