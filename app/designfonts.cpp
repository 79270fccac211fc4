/*
 * Registers fallback families for the four design fonts in Qt's substitution table, so a request
 * for a missing design family falls through to the listed substitutes.
 */
#include "app/designfonts.h"

#include <QFont>
#include <QStringList>

void installDesignFontSubstitutes()
{
    // Substitutes are tried in the order listed, so the closer matches come before the general
    // DejaVu fallback.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans"),
                                QStringLiteral("Arimo"), QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitutions(QStringLiteral("Calibri"), {QStringLiteral("Carlito"), QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitutions(QStringLiteral("Arial Narrow"),
                               {QStringLiteral("Liberation Sans Narrow"), QStringLiteral("Nimbus Sans Narrow"),
                                QStringLiteral("DejaVu Sans Condensed")});
    QFont::insertSubstitutions(QStringLiteral("MT Extra"), {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
}
