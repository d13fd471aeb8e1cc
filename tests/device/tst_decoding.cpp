// Status-line decoding, pressure conversion, rounding and the tester's texts.
#include "datetime.h"
#include "numtext.h"
#include "testerstatus.h"

#include <QtTest>

#include <cmath>
#include <cstring>
#include <random>

namespace {
TesterStatus polledStatus(int unitCode, int mode, double coefficient) {
    TesterStatus s;
    s.StatusPolling = true;
    s.UnitCode = unitCode;
    s.Registers[6][mode] = coefficient;
    return s;
}
} // namespace

class TestDecoding : public QObject {
    Q_OBJECT
private slots:
    void clearStatus();
    void parseStatus_data();
    void parseStatus();
    void convertPressure_data();
    void convertPressure();
    void roundDigits_data();
    void roundDigits();
    void floatToStr_data();
    void floatToStr();
    void floatToStrMatchesPrintf();
    void decimalTextToChars_data();
    void decimalTextToChars();
    void decimalTextMatchesTripThroughDouble();
    void formatFixed_data();
    void formatFixed();
    void modeName_data();
    void modeName();
    void phaseAndJudgementNames_data();
    void phaseAndJudgementNames();
    void unitDisplay();
    void dateTimes();
};

void TestDecoding::clearStatus() {
    TesterStatus s;
    s.ParseStatus("0A21000800001F", 45000.5);
    s.Registers[6][3] = 10000;
    s.UnitCode = 1;
    s.StatusPolling = true;
    s.DeviceVersion = "V1.00 ";
    s.LevelScale = 1000;
    s.ClearStatus();
    QCOMPARE(s.Time, 0.0);
    QCOMPARE(s.Reply, QByteArray("NONE"));
    QCOMPARE(s.ZeroText, QByteArray("NONE"));
    QCOMPARE(s.Mode, -1);
    QCOMPARE(s.PrevMode, -1);
    QCOMPARE(s.Phase, -1);
    QCOMPARE(s.Judgement, -1);
    QCOMPARE(s.UnitCode, -1);
    QCOMPARE(s.RegisterRow, -1);
    QVERIFY(!s.StatusPolling);
    QVERIFY(s.DeviceVersion.isEmpty());
    QCOMPARE(s.LevelScale, 1.0);
    for (const auto &row : s.Registers)
        for (double cell : row)
            QCOMPARE(cell, -1.0);
}

void TestDecoding::parseStatus_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("phase");
    QTest::addColumn<int>("judgement");
    QTest::addColumn<double>("raw");
    QTest::addColumn<double>("zero");
    QTest::newRow("typical") << QByteArray("0A21000800001F") << 10 << 2 << 1 << 2048.0 << 31.0;
    QTest::newRow("lower-case hex") << QByteArray("1a3fffffffffff") << 26 << 3 << 15 << 16777215.0 << 65535.0;
    QTest::newRow("raw with blank and G") << QByteArray("021000 8G00010") << 2 << 1 << 0 << 0.0 << 16.0;
    QTest::newRow("bad mode, phase, judgement")
        << QByteArray("Z1XY0000100010") << -1 << -1 << -1 << 16.0 << 16.0;
    QTest::newRow("bad zero") << QByteArray("02400001000-10") << 2 << 4 << 0 << 256.0 << 0.0;
}

void TestDecoding::parseStatus() {
    QFETCH(QByteArray, line);
    TesterStatus s;
    s.ParseStatus(line, 46000.25);
    QCOMPARE(s.Time, 46000.25);
    QCOMPARE(s.Reply, line);
    QCOMPARE(s.ModeText, line.mid(0, 2));
    QCOMPARE(s.PhaseText, line.mid(2, 1));
    QCOMPARE(s.JudgementText, line.mid(3, 1));
    QCOMPARE(s.RawText, line.mid(4, 6));
    QCOMPARE(s.ZeroText, line.mid(10, 4));
    QTEST(s.Mode, "mode");
    QTEST(s.Phase, "phase");
    QTEST(s.Judgement, "judgement");
    QTEST(s.Raw, "raw");
    QTEST(s.Zero, "zero");
}

void TestDecoding::convertPressure_data() {
    QTest::addColumn<bool>("polling");
    QTest::addColumn<int>("unit");
    QTest::addColumn<int>("mode");
    QTest::addColumn<double>("coefficient");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<double>("expected");
    // Raw - 256 * Zero = 25600 with coefficient 0x2710: 100 x 10000 x 1e-4.
    QTest::newRow("kPa 100") << true << 0 << 2 << 10000.0 << QByteArray("02200064000000") << 100.0;
    QTest::newRow("kgf 1.0197") << true << 1 << 2 << 10000.0 << QByteArray("02200064000000") << 1.0197;
    QTest::newRow("zero difference") << true << 0 << 2 << 10000.0
                                     << QByteArray("0220"
                                                   "00FF00"
                                                   "00FF")
                                     << 0.0;
    QTest::newRow("negative difference") << true << 0 << 2 << 10000.0
                                         << QByteArray("0220"
                                                       "00FF00"
                                                       "0100")
                                         << 0.0;
    QTest::newRow("mode 0 unfilled column")
        << true << 0 << 0 << -1.0 << QByteArray("00200064000000") << -0.01;
    QTest::newRow("not polling") << false << 0 << 2 << 10000.0 << QByteArray("02200064000000") << 0.0;
    QTest::newRow("unknown unit") << true << -1 << 2 << 10000.0 << QByteArray("02200064000000") << 0.0;
    QTest::newRow("mode above 26") << true << 0 << 2 << 10000.0 << QByteArray("1B200064000000") << 0.0;
    QTest::newRow("bad raw") << true << 0 << 2 << 10000.0 << QByteArray("022000 8G00000") << 0.0;
    // 1 count with coefficient 1: 1/256 * 1e-4 kPa rounds to 0.000.
    QTest::newRow("tiny kPa rounds away") << true << 0 << 2 << 1.0 << QByteArray("02200000010000") << 0.0;
    // 0x123456 counts, zero 0x0012, coefficient 0x1F40: 8000 * (1193046 - 4608) / 256 * 1e-4 = 3713.86875.
    QTest::newRow("kPa rounding") << true << 0 << 2 << 8000.0 << QByteArray("02201234560012") << 3713.869;
    QTest::newRow("kgf rounding") << true << 1 << 2 << 8000.0 << QByteArray("02201234560012") << 37.87032;
}

void TestDecoding::convertPressure() {
    QFETCH(bool, polling);
    QFETCH(int, unit);
    QFETCH(int, mode);
    QFETCH(double, coefficient);
    QFETCH(QByteArray, line);
    QFETCH(double, expected);
    TesterStatus s = polledStatus(unit, mode, coefficient);
    s.StatusPolling = polling;
    s.ParseStatus(line, 0);
    QCOMPARE(s.ConvertPressure(), expected);
}

void TestDecoding::roundDigits_data() {
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("expected");
    QTest::newRow("1.0005 -> 1.001 (double lies below the half)") << 3 << 1.0005 << 1.001;
    QTest::newRow("-1.0005 -> -1.001") << 3 << -1.0005 << -1.001;
    QTest::newRow("1.005 -> 1.01") << 2 << 1.005 << 1.01;
    QTest::newRow("15-digit text first") << 5 << 0.1234549999999999 << 0.12346;
    QTest::newRow("below half") << 3 << 2.0004 << 2.0;
    QTest::newRow("carry through nines") << 2 << 9.995 << 10.0;
    QTest::newRow("zero") << 3 << 0.0 << 0.0;
    QTest::newRow("small to zero") << 3 << 0.0004 << 0.0;
    QTest::newRow("small half up") << 3 << 0.0005 << 0.001;
    QTest::newRow("large") << 3 << 123456789.12345 << 123456789.123;
    QTest::newRow("no decimals") << 0 << 2.5 << 3.0;
}

void TestDecoding::roundDigits() {
    QFETCH(int, decimals);
    QFETCH(double, value);
    QFETCH(double, expected);
    QCOMPARE(RoundDigits(decimals, value), expected);
}

void TestDecoding::floatToStr_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("trailing zeros") << 12.345000 << "12.345";
    QTest::newRow("integer") << 3.0 << "3";
    QTest::newRow("small scientific") << 0.000004 << "4E-6";
    QTest::newRow("5e-5 scientific") << 0.00005 << "5E-5";
    QTest::newRow("9e-5 scientific") << 0.00009 << "9E-5";
    QTest::newRow("1e-5 scientific") << 0.00001 << "1E-5";
    QTest::newRow("1e-4 fixed") << 0.0001 << "0.0001";
    QTest::newRow("1.2e-4 fixed") << 0.00012 << "0.00012";
    QTest::newRow("negative below 1e-4") << -0.00005 << "-5E-5";
    QTest::newRow("negative") << -0.01 << "-0.01";
    QTest::newRow("zero") << 0.0 << "0";
    QTest::newRow("negative zero") << -0.0 << "0";
    QTest::newRow("15 digits") << 0.1 + 0.2 << "0.3";
    QTest::newRow("large fixed") << 123456789012345.0 << "123456789012345";
    QTest::newRow("large scientific") << 1e15 << "1E15";
    QTest::newRow("kgf value") << 1.0197 << "1.0197";
    QTest::newRow("negative scientific with digits") << -1.25e-7 << "-1.25E-7";
    QTest::newRow("large scientific with digits") << 1.2345e20 << "1.2345E20";
    QTest::newRow("17 digits cut to 15") << 0.12345678901234567 << "0.123456789012346";
    QTest::newRow("round up to a power of ten") << 9.9999999999999999e14 << "1E15";
    QTest::newRow("subnormal") << 4.9406564584124654e-324 << "4.94065645841247E-324";
}

void TestDecoding::floatToStr() {
    QFETCH(double, value);
    QTEST(FloatToStr(value), "text");
}

// The 15 significant digits against printf's "%.14e" on values of every kind: sample-like
// decimals, whole numbers, 16- and 17-digit values, and raw bit patterns (subnormals among them).
void TestDecoding::floatToStrMatchesPrintf() {
    std::mt19937_64 random(20261212);
    for (int i = 0; i < 200000; ++i) {
        const std::uint64_t bits = random();
        double v = 0;
        switch (i % 4) {
        case 0:
            std::memcpy(&v, &bits, sizeof v);
            break;
        case 1:
            v = double(std::int64_t(bits % 2000000000) - 1000000000) / 1e6;
            break;
        case 2: // whole numbers, up to and past 15 digits
            v = double(std::int64_t(bits % 4000000000000000ull) - 2000000000000000ll) /
                double(1 + (bits >> 62));
            break;
        default:
            v = double(bits % 100000000000000000ull) / std::pow(10.0, double(bits >> 59));
            break;
        }
        if (!std::isfinite(v) || v == 0) continue;
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.14e", v);
        const QString printed = QString::fromLatin1(buf);
        const qsizetype e = printed.indexOf(u'e');
        QString digits = printed.left(e).remove(u'-').remove(u'.');
        while (digits.endsWith(u'0'))
            digits.chop(1);
        // The text's digits, without sign, point, leading zeros and exponent.
        QString text = FloatToStr(v);
        const qsizetype exp = text.indexOf(u'E');
        if (exp >= 0) text.truncate(exp);
        text.remove(u'-').remove(u'.');
        while (text.startsWith(u'0'))
            text.remove(0, 1);
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text != digits)
            QFAIL(qPrintable(QStringLiteral("%1: %2, printf %3").arg(buf, FloatToStr(v), digits)));
    }
}

void TestDecoding::decimalTextToChars_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("chars"); // "-" when the text needs the trip through double
    QTest::newRow("sample value") << "99.961000"
                                  << "99.961";
    QTest::newRow("whole") << "100.000000"
                           << "100";
    QTest::newRow("zero") << "0.000000"
                          << "0";
    QTest::newRow("negative zero") << "-0.000000"
                                   << "0";
    QTest::newRow("negative") << "-0.010000"
                              << "-0.01";
    QTest::newRow("leading zeros") << "007.50"
                                   << "7.5";
    QTest::newRow("no integer digits") << ".5"
                                       << "0.5";
    QTest::newRow("point last") << "5."
                                << "5";
    QTest::newRow("1e-4 fixed") << "0.000100"
                                << "0.0001";
    QTest::newRow("1.2e-4 fixed") << "0.000120"
                                  << "0.00012";
    QTest::newRow("below 1e-4") << "0.000050"
                                << "-";
    QTest::newRow("1e-5") << "0.00001"
                          << "-";
    QTest::newRow("15 digits") << "123456789012345"
                               << "123456789012345";
    QTest::newRow("16 integer digits") << "1234567890123456"
                                       << "-";
    QTest::newRow("16 significant digits") << "1.234567890123456"
                                           << "-";
    QTest::newRow("exponent") << "1e5"
                              << "-";
    QTest::newRow("space") << " 1.5"
                           << "-";
    QTest::newRow("plus sign") << "+1.5"
                               << "-";
    QTest::newRow("two points") << "1.2.3"
                                << "-";
    QTest::newRow("lone point") << "."
                                << "-";
    QTest::newRow("lone minus") << "-"
                                << "-";
    QTest::newRow("empty") << ""
                           << "-";
}

void TestDecoding::decimalTextToChars() {
    QFETCH(QString, text);
    QFETCH(QString, chars);
    char buf[FloatCharsMax];
    const int n = DecimalTextToChars(text, buf);
    QCOMPARE(n < 0 ? QStringLiteral("-") : QString::fromLatin1(buf, n), chars);
}

// Whenever the digits alone give the text, it is the one the trip through double gives.
void TestDecoding::decimalTextMatchesTripThroughDouble() {
    std::mt19937_64 random(1212);
    int made = 0;
    for (int i = 0; i < 200000; ++i) {
        const std::uint64_t bits = random();
        const int digits = 1 + int(bits % 17), point = int((bits >> 8) % 19);
        QByteArray text = (bits >> 20) & 1 ? "-" : "";
        std::uint64_t d = random();
        QByteArray body;
        for (int k = 0; k < digits; ++k, d /= 10)
            body += char('0' + d % 10);
        if (point < body.size()) body.insert(body.size() - point, '.');
        text += body;
        char buf[FloatCharsMax], trip[FloatCharsMax];
        const int n = DecimalTextToChars(QString::fromLatin1(text), buf);
        if (n < 0) continue;
        ++made;
        const int m = FloatToChars(std::strtod(text.constData(), nullptr), trip);
        if (QByteArray(buf, n) != QByteArray(trip, m))
            QFAIL(qPrintable(QStringLiteral("%1: %2, through double %3")
                                 .arg(QLatin1String(text), QLatin1String(buf, n), QLatin1String(trip, m))));
    }
    QVERIFY(made > 100000);
}

void TestDecoding::formatFixed_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<bool>("thousands");
    QTest::addColumn<QString>("text");
    QTest::newRow("kPa") << 100.0 << 3 << true << "100.000";
    QTest::newRow("thousands") << 1234567.5 << 3 << true << "1,234,567.500";
    QTest::newRow("no thousands") << 1234.5 << 2 << false << "1234.50";
    QTest::newRow("kgf") << 1.0197 << 5 << true << "1.01970";
    QTest::newRow("negative") << -0.01 << 3 << true << "-0.010";
    QTest::newRow("rounds half away") << 1.0005 << 3 << false << "1.001";
    QTest::newRow("below one") << 0.5 << 0 << false << "1";
    QTest::newRow("carry into a new group") << 999999.9996 << 3 << true << "1,000,000.000";
}

void TestDecoding::formatFixed() {
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(bool, thousands);
    QTEST(FormatFixed(value, decimals, thousands), "text");
}

void TestDecoding::modeName_data() {
    QTest::addColumn<bool>("shortTable");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("lang");
    QTest::addColumn<QString>("name");
    QTest::newRow("A0 ja") << true << 0 << 1041 << "未選択";
    QTest::newRow("A5 tw") << true << 5 << 1028 << "空壓0.75MPa";
    QTest::newRow("A9 cn full-width D") << true << 9 << 2052 << "备用Ｄ";
    QTest::newRow("A10 en") << true << 10 << 2057 << "Pressure only";
    QTest::newRow("A11 unknown") << true << 11 << 1041 << "Unknown";
    QTest::newRow("B1 tw") << false << 1 << 1028 << "既有水壓";
    QTest::newRow("B2 ja") << false << 2 << 1041 << "空圧15L時間帯08-11";
    QTest::newRow("B9 tw") << false << 9 << 1028 << "空壓30L時區17-20";
    QTest::newRow("B13 cn") << false << 13 << 2052 << "空压50L时区17-20";
    QTest::newRow("B18 en") << false << 18 << 2057 << "Air 100L 08-11";
    QTest::newRow("B21 ja") << false << 21 << 1041 << "空圧100L時間帯17-20";
    QTest::newRow("B22 ja") << false << 22 << 1041 << "予備Ａ";
    QTest::newRow("B26 cn") << false << 26 << 2052 << "纯压力测量";
    QTest::newRow("B27 unknown") << false << 27 << 2057 << "Unknown";
    QTest::newRow("bad mode") << false << -1 << 1041 << "Unknown";
    QTest::newRow("other locale is English") << false << 1 << 1033 << "Water, existing";
}

void TestDecoding::modeName() {
    QFETCH(bool, shortTable);
    QFETCH(int, mode);
    QFETCH(int, lang);
    TesterStatus s;
    s.ShortModeTable = shortTable;
    s.Mode = mode;
    QTEST(s.ModeName(lang), "name");
}

void TestDecoding::phaseAndJudgementNames_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("lang");
    QTest::addColumn<QString>("phase");
    QTest::addColumn<QString>("judgement");
    QTest::newRow("ja idle") << QByteArray("02000000000000") << 1041 << "アイドル"
                             << "未検査";
    QTest::newRow("tw idle") << QByteArray("02000000000000") << 1028 << "----"
                             << "未檢測";
    QTest::newRow("ja leak") << QByteArray("02420000000000") << 1041 << "終了"
                             << "漏れ";
    QTest::newRow("cn drop") << QByteArray("02140000000000") << 2052 << "加压中"
                             << "压力下降";
    QTest::newRow("en possible leak") << QByteArray("02330000000000") << 2057 << "Inspecting"
                                      << "Possible leak";
    QTest::newRow("tw rise") << QByteArray("02250000000000") << 1028 << "等待中"
                             << "壓力上升";
    QTest::newRow("phase 7, judgement F") << QByteArray("027F0000000000") << 1041 << "????(7)"
                                          << "????(F)";
    QTest::newRow("unparsable, English") << QByteArray("02-*0000000000") << 2057 << "????(-)"
                                         << "????(*)";
}

void TestDecoding::phaseAndJudgementNames() {
    QFETCH(QByteArray, line);
    QFETCH(int, lang);
    TesterStatus s;
    s.ParseStatus(line, 0);
    QTEST(s.PhaseName(lang), "phase");
    QTEST(s.JudgementName(lang), "judgement");
}

void TestDecoding::unitDisplay() {
    const UnitDisplay kpa = unitDisplayFor(0);
    QCOMPARE(kpa.suffix, QStringLiteral(" KPa"));
    QCOMPARE(kpa.fullScale, 10000.0);
    QCOMPARE(kpa.defaultSpan, 10.0);
    QCOMPARE(kpa.levelScale, 100.0);
    QCOMPARE(kpa.axisTitle, QStringLiteral("KPa"));
    QCOMPARE(kpa.valueFormat, QStringLiteral("#,##0.000"));
    QCOMPARE(kpa.axisFormat, QStringLiteral("#,##0.00"));
    QCOMPARE(kpa.precision, 3);
    const UnitDisplay kgf = unitDisplayFor(1);
    QCOMPARE(kgf.suffix, QStringLiteral(" Kgf"));
    QCOMPARE(kgf.fullScale, 100.0);
    QCOMPARE(kgf.defaultSpan, 0.1);
    QCOMPARE(kgf.levelScale, 1000.0);
    QCOMPARE(kgf.axisTitle, QStringLiteral("kgf/cm2"));
    QCOMPARE(kgf.valueFormat, QStringLiteral("#,##0.00000"));
    QCOMPARE(kgf.axisFormat, QStringLiteral("#,##0.0000"));
    QCOMPARE(kgf.precision, 5);
    // An unknown unit shows " err" but keeps the kgf/cm2 formats and ranges.
    const UnitDisplay bad = unitDisplayFor(-1);
    QCOMPARE(bad.suffix, QStringLiteral(" err"));
    QCOMPARE(bad.fullScale, kgf.fullScale);
    QCOMPARE(bad.valueFormat, kgf.valueFormat);
    QCOMPARE(bad.precision, 5);
}

void TestDecoding::dateTimes() {
    const QDateTime t(QDate(2026, 12, 12), QTime(15, 4, 59, 500));
    const TDateTime d = toDateTime(t);
    QCOMPARE(int(d), int(QDate(1899, 12, 30).daysTo(QDate(2026, 12, 12))));
    QCOMPARE(fromDateTime(d), t);
    QCOMPARE(secondOfMinute(d), 59);
    QCOMPARE(secondOfMinute(d + OneSecond / 2), 0); // 15:05:00.000
    QCOMPARE(fromDateTime(0.0), QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
}

QTEST_GUILESS_MAIN(TestDecoding)
#include "tst_decoding.moc"
