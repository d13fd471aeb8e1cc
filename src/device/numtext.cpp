#include "numtext.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {

// The value's 15 significant digits (trailing zeros removed) and its decimal exponent:
// value = 0.d1d2d3... x 10^exponent. Zero gives no digits.
struct Decimal {
    bool negative = false;
    int count = 0; // digits in use
    char digits[16] = {};
    int exponent = 0;

    void trim() {
        while (count > 0 && digits[count - 1] == '0')
            --count;
        if (count == 0) negative = false;
    }
};

Decimal toDecimal(double value) {
    Decimal d;
    if (value == 0 || !std::isfinite(value)) return d;
    // The digits of "%.14e", without printf's arbitrary-precision arithmetic. The shortest
    // digits that read back as the value are that rounding too when there are at most 15 of
    // them (any 15-digit decimal survives a trip through a normal double): the common case,
    // and far cheaper than rounding the exact binary value.
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    int significant = 0;
    for (const char *q = buf; q < r.ptr && *q != 'e'; ++q)
        significant += *q >= '0' && *q <= '9';
    if (std::fabs(value) < std::numeric_limits<double>::min() || significant > 15)
        r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
    const char *p = buf;
    if (*p == '-') {
        d.negative = true;
        ++p;
    }
    for (; p < r.ptr && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9' && d.count < 15) d.digits[d.count++] = *p;
    int exponent = 0;
    if (p + 1 < r.ptr) std::from_chars(p + 1 + (p[1] == '+'), r.ptr, exponent);
    d.exponent = exponent + 1;
    d.trim();
    return d;
}

// Rounds to `decimals` places after the point, half away from zero on the digit text.
Decimal roundDecimal(Decimal d, int decimals) {
    const int keep = d.exponent + decimals; // digits that stay
    if (d.count <= keep) return d;
    if (keep < 0) {
        d.count = 0;
        d.negative = false;
        return d;
    }
    const bool up = d.digits[keep] >= '5';
    d.count = keep;
    if (up) {
        int i = keep - 1;
        while (i >= 0 && d.digits[i] == '9') {
            d.digits[i] = '0';
            --i;
        }
        if (i < 0) {
            // All nines: 0.999 -> 1.000, one digit "1" a place higher.
            d.digits[0] = '1';
            d.count = 1;
            ++d.exponent;
        } else {
            ++d.digits[i];
        }
    }
    d.trim();
    return d;
}

// Plain fixed-point text of the digits, `decimals` places exactly (or as many as the digits
// need when decimals < 0).
std::string fixedText(const Decimal &d, int decimals, bool thousands) {
    std::string text;
    text.reserve(size_t(std::max(d.exponent, 1) * 4 / 3 + std::max(decimals, 16) + 4));
    if (d.negative) text.push_back('-');
    const int n = d.count;
    if (d.exponent <= 0) {
        text.push_back('0');
    } else {
        for (int i = 0; i < d.exponent; ++i) {
            if (thousands && i > 0 && (d.exponent - i) % 3 == 0) text.push_back(',');
            text.push_back(i < n ? d.digits[i] : '0');
        }
    }
    // Fraction digits: positions exponent, exponent+1, ... of the digit string.
    const int fracDigits = decimals >= 0 ? decimals : std::max(0, n - d.exponent);
    if (fracDigits > 0) text.push_back('.');
    for (int k = 0; k < fracDigits; ++k) {
        const int pos = d.exponent + k;
        text.push_back((pos >= 0 && pos < n) ? d.digits[pos] : '0');
    }
    return text;
}

} // namespace

int FloatToChars(double value, char *out) {
    auto put = [out](const char *text) {
        const int n = int(std::strlen(text));
        std::memcpy(out, text, size_t(n));
        return n;
    };
    if (std::isnan(value)) return put("NAN");
    if (std::isinf(value)) return put(value > 0 ? "INF" : "-INF");
    const double magnitude = std::fabs(value);
    // Whole numbers (a sample's No. and phase) print as integers: the same text, far cheaper.
    if (magnitude >= 1 && magnitude < 1e15 && value == std::trunc(value))
        return int(std::to_chars(out, out + FloatCharsMax, static_cast<long long>(value)).ptr - out);
    if (magnitude >= 1e-4 && magnitude < 1e15) {
        // The fixed form's shortest digits are the text itself when they are 15 or fewer
        // (see toDecimal): the usual sample value, in one conversion.
        const auto r = std::to_chars(out, out + FloatCharsMax, value, std::chars_format::fixed);
        int significant = 0;
        bool leading = true;
        for (const char *q = out; q < r.ptr; ++q) {
            if (*q < '0' || *q > '9') continue;
            leading = leading && *q == '0';
            significant += !leading;
        }
        if (r.ec == std::errc() && significant <= 15) return int(r.ptr - out);
    }
    const Decimal d = toDecimal(value);
    if (d.count == 0) return put("0");
    char *p = out;
    if (d.negative) *p++ = '-';
    const int exp10 = d.exponent - 1; // exponent of the first digit
    if (exp10 < -4 || exp10 >= 15) {
        *p++ = d.digits[0];
        if (d.count > 1) {
            *p++ = '.';
            for (int i = 1; i < d.count; ++i)
                *p++ = d.digits[i];
        }
        *p++ = 'E';
        return int(std::to_chars(p, out + FloatCharsMax, exp10).ptr - out);
    }
    // Fixed: at most 15 integer digits, or "0." and at most 3 zeros before 15 digits.
    if (d.exponent <= 0) {
        *p++ = '0';
        *p++ = '.';
        for (int i = d.exponent; i < 0; ++i)
            *p++ = '0';
        for (int i = 0; i < d.count; ++i)
            *p++ = d.digits[i];
        return int(p - out);
    }
    for (int i = 0; i < d.exponent; ++i)
        *p++ = i < d.count ? d.digits[i] : '0';
    if (d.count > d.exponent) {
        *p++ = '.';
        for (int i = d.exponent; i < d.count; ++i)
            *p++ = d.digits[i];
    }
    return int(p - out);
}

int DecimalTextToChars(QStringView text, char *out) {
    const qsizetype n = text.size();
    qsizetype i = 0;
    const bool negative = n > 0 && text[0] == u'-';
    if (negative) ++i;
    qsizetype intBegin = i;
    while (i < n && text[i] >= u'0' && text[i] <= u'9')
        ++i;
    const qsizetype intEnd = i;
    qsizetype fracBegin = i, fracEnd = i;
    if (i < n && text[i] == u'.') {
        fracBegin = ++i;
        while (i < n && text[i] >= u'0' && text[i] <= u'9')
            ++i;
        fracEnd = i;
    }
    if (i != n || (intEnd == intBegin && fracEnd == fracBegin)) return -1;
    while (intBegin < intEnd && text[intBegin] == u'0')
        ++intBegin;
    while (fracEnd > fracBegin && text[fracEnd - 1] == u'0')
        --fracEnd;
    const qsizetype intDigits = intEnd - intBegin, fracDigits = fracEnd - fracBegin;
    if (intDigits == 0 && fracDigits == 0) {
        out[0] = '0';
        return 1;
    }
    qsizetype significant = 0;
    if (intDigits > 0) {
        if (intDigits > 15) return -1;
        significant = intDigits + fracDigits;
    } else {
        qsizetype zeros = 0;
        while (text[fracBegin + zeros] == u'0')
            ++zeros;
        if (zeros > 3) return -1; // below 1e-4: the scientific form
        significant = fracDigits - zeros;
    }
    if (significant > 15) return -1;
    char *p = out;
    if (negative) *p++ = '-';
    if (intDigits == 0) *p++ = '0';
    for (qsizetype k = intBegin; k < intEnd; ++k)
        *p++ = char(text[k].unicode());
    if (fracDigits > 0) {
        *p++ = '.';
        for (qsizetype k = fracBegin; k < fracEnd; ++k)
            *p++ = char(text[k].unicode());
    }
    return int(p - out);
}

QString FloatToStr(double value) {
    char buf[FloatCharsMax];
    return QString::fromLatin1(buf, FloatToChars(value, buf));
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
