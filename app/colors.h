#pragma once
#include <QString>

// Adds `amount` to each channel of a "#rrggbb" colour, capped at 255, and
// writes it back in lower case. Anything else is returned unchanged.
QString lighten(const QString& color, int amount);

// Parses "#rrggbb" into its channels; false when the text is not of that form.
bool parse_hex_color(const QString& color, int& r, int& g, int& b);
