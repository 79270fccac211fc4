#pragma once

// The window is designed in "MS Sans Serif", "Calibri", "Arial Narrow" and "MT Extra".
// Where those are missing, metric-compatible substitutes keep the captions inside their boxes.
void installDesignFontSubstitutes();
