#include "numtext.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The value's 15 significant digits (trailing zeros removed) and its decimal exponent:
// value = 0.d1d2d3... x 10^exponent. Zero gives empty digits.
struct Decimal {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

Decimal toDecimal(double value) {
    Decimal d;
    if (value == 0 || !std::isfinite(value)) return d;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.14e", value);
    const char *p = buf;
    if (*p == '-') {
        d.negative = true;
        ++p;
    }
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') d.digits += *p;
    d.exponent = std::atoi(p + 1) + 1;
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    if (d.digits.empty()) d.negative = false;
    return d;
}

// Rounds to `decimals` places after the point, half away from zero on the digit text.
Decimal roundDecimal(Decimal d, int decimals) {
    const int keep = d.exponent + decimals; // digits that stay
    if (int(d.digits.size()) <= keep) return d;
    if (keep < 0) {
        d.digits.clear();
        d.negative = false;
        return d;
    }
    const bool up = d.digits[size_t(keep)] >= '5';
    d.digits.resize(size_t(keep));
    if (up) {
        int i = keep - 1;
        while (i >= 0 && d.digits[size_t(i)] == '9') {
            d.digits[size_t(i)] = '0';
            --i;
        }
        if (i < 0) {
            d.digits.insert(d.digits.begin(), '1');
            ++d.exponent;
        } else {
            ++d.digits[size_t(i)];
        }
    }
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    if (d.digits.empty()) d.negative = false;
    return d;
}

// Plain fixed-point text of the digits, `decimals` places exactly (or as many as the digits
// need when decimals < 0).
std::string fixedText(const Decimal &d, int decimals, bool thousands) {
    std::string intPart, fracPart;
    const int n = int(d.digits.size());
    for (int i = 0; i < d.exponent; ++i)
        intPart += i < n ? d.digits[size_t(i)] : '0';
    if (intPart.empty()) intPart = "0";
    // Fraction digits: positions exponent, exponent+1, ... of the digit string.
    const int fracDigits = decimals >= 0 ? decimals : std::max(0, n - d.exponent);
    for (int k = 0; k < fracDigits; ++k) {
        const int pos = d.exponent + k;
        fracPart += (pos >= 0 && pos < n) ? d.digits[size_t(pos)] : '0';
    }
    if (thousands && intPart.size() > 3) {
        std::string grouped;
        const int len = int(intPart.size());
        for (int i = 0; i < len; ++i) {
            if (i > 0 && (len - i) % 3 == 0) grouped += ',';
            grouped += intPart[size_t(i)];
        }
        intPart = grouped;
    }
    std::string text = d.negative ? "-" : "";
    text += intPart;
    if (!fracPart.empty()) text += "." + fracPart;
    return text;
}

} // namespace

QString FloatToStr(double value) {
    if (std::isnan(value)) return QStringLiteral("NAN");
    if (std::isinf(value)) return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    const Decimal d = toDecimal(value);
    if (d.digits.empty()) return QStringLiteral("0");
    const int exp10 = d.exponent - 1; // exponent of the first digit
    if (exp10 < -5 || exp10 >= 15) {
        std::string text = d.negative ? "-" : "";
        text += d.digits[0];
        if (d.digits.size() > 1) text += "." + d.digits.substr(1);
        text += "E" + std::to_string(exp10);
        return QString::fromStdString(text);
    }
    return QString::fromStdString(fixedText(d, -1, false));
}

double RoundDigits(int decimals, double value) {
    if (!std::isfinite(value)) return value;
    const Decimal d = roundDecimal(toDecimal(value), decimals);
    return std::strtod(fixedText(d, -1, false).c_str(), nullptr);
}

QString FormatFixed(double value, int decimals, bool thousands) {
    if (!std::isfinite(value)) return FloatToStr(value);
    const Decimal d = roundDecimal(toDecimal(value), decimals);
    return QString::fromStdString(fixedText(d, decimals, thousands));
}

QString FormatFloat(const QString &pattern, double value) {
    const bool thousands = pattern.contains(QLatin1Char(','));
    const qsizetype point = pattern.indexOf(QLatin1Char('.'));
    int minDecimals = 0, maxDecimals = 0;
    if (point >= 0) {
        for (qsizetype i = point + 1; i < pattern.size(); ++i) {
            if (pattern[i] == QLatin1Char('0'))
                minDecimals = ++maxDecimals;
            else if (pattern[i] == QLatin1Char('#'))
                ++maxDecimals;
            else
                break;
        }
    }
    QString text = FormatFixed(value, maxDecimals, thousands);
    if (maxDecimals > minDecimals) {
        qsizetype end = text.size();
        const qsizetype keep = text.indexOf(QLatin1Char('.')) + 1 + minDecimals;
        while (end > keep && text[end - 1] == QLatin1Char('0'))
            --end;
        if (end > 0 && text[end - 1] == QLatin1Char('.')) --end;
        text.truncate(end);
    }
    return text;
}
