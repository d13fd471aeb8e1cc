#pragma once

#include <QStringList>

// The font families of a language, best first: the Han glyph forms follow the family, so each
// language has its own (Japanese, Taiwan, mainland forms). Windows has its system fonts; Linux
// has Noto CJK (Debian's fonts-noto-cjk). The last family of each list is the one the platform
// always has, so text never falls back to boxes.
QStringList uiFontFamilies(int langType);

// The families of a printed report: a Latin-first family (its digits extract from a PDF as
// text), then the language's CJK family.
QStringList reportFontFamilies(int langType);
