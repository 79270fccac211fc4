/*
 * Chooses caption colours that stay readable on a given face colour. It computes each colour's
 * relative luminance and the contrast ratio between two colours, then tries the palette's text
 * roles in a fixed order.
 */
#include "app/captioncontrast.h"

#include <algorithm>
#include <cmath>

namespace {

double relativeLuminance(const QColor &colour)
{
    // sRGB channels back to linear light, weighted by how bright each looks.
    const auto linear = [](float channel) {
        // Channels run from 0 to 1. At or below 0.04045 the curve is linear; above it the 2.4
        // power applies.
        return channel <= 0.04045f ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

} // namespace

double contrastRatio(const QColor &first, const QColor &second)
{
    const double a = relativeLuminance(first);
    const double b = relativeLuminance(second);
    // Example: white has luminance 1 and black 0, giving 1.05 / 0.05 = 21. Two equal colours give
    // 1.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor readableCaption(const QColor &face, const QPalette &palette)
{
    QColor best;
    double bestContrast = 0;
    for (QPalette::ColorRole role : {QPalette::HighlightedText, QPalette::ButtonText, QPalette::WindowText,
                                     QPalette::Text, QPalette::BrightText}) {
        const QColor candidate = palette.color(role);
        const double contrast = contrastRatio(face, candidate);
        // Order decides: the first role reaching ReadableContrast wins, even if a later role would
        // contrast more.
        if (contrast >= ReadableContrast)
            return candidate;
        if (contrast > bestContrast) {
            best = candidate;
            bestContrast = contrast;
        }
    }
    return best;
}
