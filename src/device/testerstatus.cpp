#include "testerstatus.h"

#include "language.h"
#include "numtext.h"

namespace {

// Entries per language: Japanese, traditional Chinese, simplified Chinese, English. The
// translated names follow docs/glossary.md and are short enough for the window's fields. A saved
// workbook keeps them as text only (loading reads the mode and judgement codes), so rewording
// them leaves earlier workbooks loadable.
struct Names {
    const char *ja, *tw, *cn, *en;
};

const char *pick(const Names &n, int langType) {
    switch (languageOf(langType)) {
    case UiLanguage::Japanese:
        return n.ja;
    case UiLanguage::TraditionalChinese:
        return n.tw;
    case UiLanguage::SimplifiedChinese:
        return n.cn;
    case UiLanguage::English:
        break;
    }
    return n.en;
}

const Names notSelected{"未選択", "未選擇", "未选择", "Not selected"};
const Names waterExisting{"水圧既築", "既有水壓", "既有水压", "Water, existing"};
const Names spareA{"予備Ａ", "備用Ａ", "备用Ａ", "Spare A"};
const Names spareB{"予備Ｂ", "備用Ｂ", "备用Ｂ", "Spare B"};
const Names spareC{"予備Ｃ", "備用Ｃ", "备用Ｃ", "Spare C"};
const Names spareD{"予備Ｄ", "備用Ｄ", "备用Ｄ", "Spare D"};
const Names pressureOnly{"圧力表示", "純壓力測量", "纯压力测量", "Pressure only"};

const Names modeTableA[11] = {
    notSelected,
    waterExisting,
    {"空圧0.30MPa", "空壓0.30MPa", "空压0.30MPa", "Air 0.30MPa"},
    {"空圧0.40MPa", "空壓0.40MPa", "空压0.40MPa", "Air 0.40MPa"},
    {"空圧0.50MPa", "空壓0.50MPa", "空压0.50MPa", "Air 0.50MPa"},
    {"空圧0.75MPa", "空壓0.75MPa", "空压0.75MPa", "Air 0.75MPa"},
    spareA,
    spareB,
    spareC,
    spareD,
    pressureOnly,
};

// The long table's air-pressure modes: volume by time band, four bands per volume.
QString timedMode(int mode, int langType) {
    static const int volumes[5] = {15, 30, 50, 80, 100};
    static const char *bands[4] = {"08-11", "11-14", "14-17", "17-20"};
    const int volume = volumes[(mode - 2) / 4];
    const QString band = QString::fromLatin1(bands[(mode - 2) % 4]);
    const QString v = QString::number(volume);
    switch (languageOf(langType)) {
    case UiLanguage::Japanese:
        return QStringLiteral("空圧") + v + QStringLiteral("L時間帯") + band;
    case UiLanguage::TraditionalChinese:
        return QStringLiteral("空壓") + v + QStringLiteral("L時區") + band;
    case UiLanguage::SimplifiedChinese:
        return QStringLiteral("空压") + v + QStringLiteral("L时区") + band;
    case UiLanguage::English:
        break;
    }
    return QStringLiteral("Air ") + v + QStringLiteral("L ") + band;
}

const Names phaseNames[5] = {
    {"アイドル", "----", "----", "----"},      {"準備or圧力", "加壓中", "加压中", "Pressurising"},
    {"待機中", "等待中", "等待中", "Waiting"}, {"検査中", "檢測中", "检测中", "Inspecting"},
    {"終了", "結束", "结束", "Finished"},
};

const Names judgementNames[6] = {
    {"未検査", "未檢測", "未检测", "Not inspected"},
    {"正常終了", "正常結束", "正常结束", "Normal end"},
    {"漏れ", "洩漏", "泄漏", "Leak"},
    {"漏れ可能性", "疑似洩漏", "疑似泄漏", "Possible leak"},
    {"圧力低下", "壓力下降", "压力下降", "Pressure drop"},
    {"圧力上昇", "壓力上升", "压力上升", "Pressure rise"},
};

QString unknownCode(const QByteArray &text) {
    return QStringLiteral("????(") + QString::fromLatin1(text) + QStringLiteral(")");
}

} // namespace

int64_t hexField(const QByteArray &text, int64_t fallback) {
    if (text.isEmpty() || text.size() > 15) return fallback;
    int64_t value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return fallback;
        value = value * 16 + digit;
    }
    return value;
}

QString modeTableEntry(bool shortTable, int mode, int langType) {
    if (shortTable) {
        if (mode < 0 || mode > 10) return {};
        return QString::fromUtf8(pick(modeTableA[mode], langType));
    }
    if (mode < 0 || mode > 26) return {};
    if (mode == 0) return QString::fromUtf8(pick(notSelected, langType));
    if (mode == 1) return QString::fromUtf8(pick(waterExisting, langType));
    if (mode <= 21) return timedMode(mode, langType);
    static const Names *tail[5] = {&spareA, &spareB, &spareC, &spareD, &pressureOnly};
    return QString::fromUtf8(pick(*tail[mode - 22], langType));
}

void TesterStatus::ClearRegisters() {
    for (auto &row : Registers)
        for (double &cell : row)
            cell = -1.0;
}

void TesterStatus::ClearStatus() {
    Time = 0.0;
    Reply = ModeText = PhaseText = JudgementText = RawText = ZeroText = QByteArrayLiteral("NONE");
    Mode = PrevMode = Phase = Judgement = -1;
    Raw = Zero = 0.0;
    ShortModeTable = false;
    RowMark = 0;
    StatusPolling = false;
    RegisterRow = -1;
    ClearRegisters();
    UnitCode = UnitUnknown;
    Coefficient = 0.0;
    DeviceVersion.clear();
    LevelScale = 1.0;
}

void TesterStatus::ParseStatus(const QByteArray &line, TDateTime now) {
    Time = now;
    Reply = line;
    ModeText = line.mid(0, 2);
    PhaseText = line.mid(2, 1);
    JudgementText = line.mid(3, 1);
    RawText = line.mid(4, 6);
    ZeroText = line.mid(10, 4);
    Mode = int32_t(hexField(ModeText, -1));
    Phase = int32_t(hexField(PhaseText, -1));
    Raw = double(hexField(RawText, 0));
    Zero = double(hexField(ZeroText, 0));
    Judgement = int32_t(hexField(JudgementText, -1));
}

double TesterStatus::ConvertPressure() {
    if (!StatusPolling || Mode < 0 || Mode > 26 || (UnitCode != UnitKpa && UnitCode != UnitKgf)) return 0.0;
    Coefficient = Registers[6][Mode];
    Coefficient *= UnitCode == UnitKpa ? 0.001 : 0.010197;
    double v = Raw - Zero * 256;
    if (v < 0) v = 0;
    v *= 0.00390625;
    v = Coefficient * v;
    v *= 0.0001;
    return UnitCode == UnitKpa ? RoundDigits(3, v * 1000) : RoundDigits(5, v);
}

QString TesterStatus::ModeName(int langType) const {
    if ((!ShortModeTable && Mode >= 0 && Mode <= 26) || (ShortModeTable && Mode >= 0 && Mode <= 10))
        return modeTableEntry(ShortModeTable, Mode, langType);
    return QStringLiteral("Unknown");
}

QString TesterStatus::PhaseName(int langType) const {
    if (Phase >= 0 && Phase <= 4) return QString::fromUtf8(pick(phaseNames[Phase], langType));
    return unknownCode(PhaseText);
}

QString TesterStatus::JudgementName(int langType) const {
    if (Judgement >= 0 && Judgement <= 5) return QString::fromUtf8(pick(judgementNames[Judgement], langType));
    return unknownCode(JudgementText);
}

UnitDisplay unitDisplayFor(int unitCode) {
    const QString suffix = unitCode == UnitKpa   ? QStringLiteral(" KPa")
                           : unitCode == UnitKgf ? QStringLiteral(" Kgf")
                                                 : QStringLiteral(" err");
    if (unitCode == UnitKpa)
        return {suffix,
                10000,
                10,
                100.0,
                QStringLiteral("KPa"),
                QStringLiteral("#,##0.000"),
                QStringLiteral("#,##0.00"),
                3};
    return {suffix,
            100,
            0.1,
            1000.0,
            QStringLiteral("kgf/cm2"),
            QStringLiteral("#,##0.00000"),
            QStringLiteral("#,##0.0000"),
            5};
}
