#pragma once

#include <QColor>
#include <QPalette>

// The contrast between two colours as the usual accessibility guidelines measure it, from
// their relative luminance: 1 (none) to 21 (black on white).
double contrastRatio(const QColor &first, const QColor &second);

// Text at least this far from its background reads for most eyes.
inline constexpr double ReadableContrast = 4.5;

// The caption colour for a face of colour `face`: the first of the palette's text colours
// (highlighted text, button text, window text, text, bright text) that reaches
// ReadableContrast on it, or the one with the most contrast when none does.
QColor readableCaption(const QColor &face, const QPalette &palette);
