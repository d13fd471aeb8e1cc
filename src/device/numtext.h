#pragma once

#include <QByteArray>
#include <QString>

// Number texts with the fixed formats the program uses whatever the user's locale:
// "." as decimal separator, "," for thousands.

// Shortest general form with up to 15 significant digits, as the workbook code and the
// measured-value field need it: 12.345 -> "12.345", 3 -> "3", 0.000004 -> "4E-6",
// 1e20 -> "1E20". Scientific form is used below 1e-4 and from 1e15 on.
QString FloatToStr(double value);
// The same text as Latin-1 into out, which holds FloatCharsMax characters; its length.
constexpr int FloatCharsMax = 32;
int FloatToChars(double value, char *out);
// FloatToChars of the number a plain decimal text ("-12.340", "0.5") stands for, made from its
// digits without a trip through double: the same text whenever it has at most 15 significant
// digits and its size lies within 1e-4 .. 1e15 (or it is zero). -1 for any other text, which
// then needs the trip.
int DecimalTextToChars(QStringView text, char *out);

// Rounds through decimal text: the value is first written with 15 significant digits and read
// back, then rounded to `decimals` places, a remaining half going away from zero. So the
// double nearest 1.0005 (just below the half) still rounds to 1.001.
double RoundDigits(int decimals, double value);

// Fixed-point text with `decimals` places (half away from zero, on the 15-digit text) and
// an optional thousands separator: the "#,##0.000" family of display formats.
QString FormatFixed(double value, int decimals, bool thousands);

// Text of value in a display pattern of the "#,##0.000##" family: "," asks for thousands
// separators, the "0"s after the point are decimals always shown, the "#"s further decimals
// shown only when not zero. Rounding as FormatFixed, at the largest number of decimals.
QString FormatFloat(const QString &pattern, double value);
