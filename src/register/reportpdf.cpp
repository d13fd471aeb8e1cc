#include "reportpdf.h"

#include "fontfamilies.h"
#include "langtype.h"
#include "language.h"
#include "testerstatus.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QRawFont>
#include <QSet>
#include <QTranslator>

#include <algorithm>
#include <cmath>

namespace {

// One Japanese source text per ReportText, in its order; translated through the program's
// translation files (context ReportPdf), in the terms of docs/glossary.md.
const char *const sources[] = {
    QT_TRANSLATE_NOOP("ReportPdf", "漏洩検査報告書"),
    QT_TRANSLATE_NOOP("ReportPdf", "検査日"),
    QT_TRANSLATE_NOOP("ReportPdf", "現場名"),
    QT_TRANSLATE_NOOP("ReportPdf", "棟名"),
    QT_TRANSLATE_NOOP("ReportPdf", "担当者"),
    QT_TRANSLATE_NOOP("ReportPdf", "検査器バージョン"),
    QT_TRANSLATE_NOOP("ReportPdf", "単位"),
    QT_TRANSLATE_NOOP("ReportPdf", "動作モード"),
    QT_TRANSLATE_NOOP("ReportPdf", "検査結果"),
    QT_TRANSLATE_NOOP("ReportPdf", "区分"),
    QT_TRANSLATE_NOOP("ReportPdf", "開始時刻"),
    QT_TRANSLATE_NOOP("ReportPdf", "圧力"),
    QT_TRANSLATE_NOOP("ReportPdf", "開始"),
    QT_TRANSLATE_NOOP("ReportPdf", "待機"),
    QT_TRANSLATE_NOOP("ReportPdf", "検査"),
    QT_TRANSLATE_NOOP("ReportPdf", "判定"),
    QT_TRANSLATE_NOOP("ReportPdf", "最大"),
    QT_TRANSLATE_NOOP("ReportPdf", "最小"),
    QT_TRANSLATE_NOOP("ReportPdf", "判定中の圧力変化"),
    QT_TRANSLATE_NOOP("ReportPdf", "毎分の変化"),
    QT_TRANSLATE_NOOP("ReportPdf", "サンプル数"),
    QT_TRANSLATE_NOOP("ReportPdf", "測定時間"),
    QT_TRANSLATE_NOOP("ReportPdf", "経過時間 (秒)"),
    QT_TRANSLATE_NOOP("ReportPdf", "ファイル"),
    QT_TRANSLATE_NOOP("ReportPdf", "ワークブックコード"),
    QT_TRANSLATE_NOOP("ReportPdf", "コード照合"),
    QT_TRANSLATE_NOOP("ReportPdf", "一致 (改変なし)"),
    QT_TRANSLATE_NOOP("ReportPdf", "不一致 (改変あり)"),
    QT_TRANSLATE_NOOP("ReportPdf", "他の言語で保存"),
    QT_TRANSLATE_NOOP("ReportPdf", "検査ワークブックではありません"),
    QT_TRANSLATE_NOOP("ReportPdf", "担当者署名"),
    QT_TRANSLATE_NOOP("ReportPdf", "立会人署名"),
    QT_TRANSLATE_NOOP("ReportPdf", "%1 / %2 ページ"),
};
static_assert(std::size(sources) == size_t(ReportText::Page) + 1);

// The translations of one language, loaded once from the program's translation files; a
// missing file leaves the Japanese texts.
class ReportTranslator {
public:
    explicit ReportTranslator(int langType) { LoadProgramTranslation(m_translator, langType); }
    QString translate(const char *source) const {
        const QString t = m_translator.translate("ReportPdf", source);
        return t.isEmpty() ? QString::fromUtf8(source) : t;
    }

private:
    QTranslator m_translator;
};

// Normal end green, a leak or a possible leak red, a pressure drop or rise orange, the rest grey.
QColor judgementColour(int judgement) {
    switch (judgement) {
    case 1:
        return QColor(0, 128, 0);
    case 2:
    case 3:
        return QColor(204, 0, 0);
    case 4:
    case 5:
        return QColor(224, 112, 0);
    default:
        return QColor(96, 96, 96);
    }
}

// The chart's phase colours: start and wait blue, check and judge red.
QColor phaseColour(int phase) {
    return phase >= 3 ? QColor(Qt::red) : QColor(Qt::blue);
}

// A tick step of 1, 2 or 5 times a power of ten giving about `count` steps over span.
double niceStep(double span, int count) {
    if (!(span > 0) || !std::isfinite(span)) return 1;
    const double raw = span / count;
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (raw <= m * p) return m * p;
    return 10 * p;
}

// Draws in points (1/72 inch) on a device of any resolution.
class Page {
public:
    Page(QPainter &p, double dpi, int lang) : m_p(p), m_k(dpi / 72.0) {
        m_families = reportFontFamilies(lang);
    }
    double k() const { return m_k; }
    QRectF rect(double x, double y, double w, double h) const { return {x * m_k, y * m_k, w * m_k, h * m_k}; }
    QPointF point(double x, double y) const { return {x * m_k, y * m_k}; }
    void font(double pt, bool bold = false) {
        QFont f;
        f.setFamilies(m_families);
        f.setPointSizeF(pt);
        f.setBold(bold);
        m_p.setFont(f);
    }
    void text(double x, double y, double w, double h, const QString &s,
              int flags = Qt::AlignLeft | Qt::AlignVCenter) {
        m_p.drawText(rect(x, y, w, h), flags, s);
    }
    void line(double x1, double y1, double x2, double y2, const QPen &pen) {
        m_p.setPen(pen);
        m_p.drawLine(point(x1, y1), point(x2, y2));
    }
    QPen pen(const QColor &c, double widthPt, Qt::PenStyle style = Qt::SolidLine) const {
        QPen p(c, widthPt * m_k, style);
        p.setCapStyle(Qt::FlatCap);
        return p;
    }
    QPainter &painter() { return m_p; }

private:
    QPainter &m_p;
    double m_k;
    QStringList m_families;
};

// The phases' names in their order: start, wait, check, judge.
constexpr ReportText PhaseNames[] = {ReportText::PhaseStart, ReportText::PhaseWait, ReportText::PhaseCheck,
                                     ReportText::PhaseJudge};

constexpr double PageW = 595.276, Left = 48, Right = 595.276 - 48, Width = Right - Left;

void drawCurve(Page &pg, const InspectionRecord &r, int lang, double top, double height) {
    QPainter &p = pg.painter();
    const double plotL = Left + 52, plotR = Right - 8, plotT = top + 6, plotB = top + height - 28;
    p.setBrush(Qt::NoBrush);
    p.setPen(pg.pen(Qt::black, 0.6));
    p.drawRect(QRectF(pg.point(plotL, plotT), pg.point(plotR, plotB)));
    if (r.samples.empty()) return;

    const TDateTime t0 = r.samples.front().time;
    const double span = std::max(1.0, r.durationSeconds);
    double lo = r.minimum, hi = r.maximum;
    const double pad = std::max((hi - lo) * 0.05, std::max(std::fabs(hi), 1.0) * 1e-3);
    lo -= pad;
    hi += pad;
    const auto X = [&](TDateTime t) { return plotL + (t - t0) * 86400.0 / span * (plotR - plotL); };
    const auto Y = [&](double v) { return plotB - (v - lo) / (hi - lo) * (plotB - plotT); };

    // Grid and tick labels.
    pg.font(7);
    const QPen gridPen = pg.pen(QColor(192, 192, 192), 0.4, Qt::DotLine);
    const double vStep = niceStep(hi - lo, 6);
    for (double v = std::ceil(lo / vStep) * vStep; v <= hi; v += vStep) {
        pg.line(plotL, Y(v), plotR, Y(v), gridPen);
        p.setPen(Qt::black);
        pg.text(Left, Y(v) - 6, 48, 12, QString::number(v, 'g', 6), Qt::AlignRight | Qt::AlignVCenter);
    }
    const double tStep = niceStep(span, 8);
    for (double s = 0; s <= span + 1e-9; s += tStep) {
        const double x = plotL + s / span * (plotR - plotL);
        pg.line(x, plotT, x, plotB, gridPen);
        p.setPen(Qt::black);
        pg.text(x - 30, plotB + 2, 60, 10, QString::number(s, 'g', 6), Qt::AlignHCenter | Qt::AlignTop);
    }
    pg.text(plotL, plotB + 13, plotR - plotL, 11, reportText(ReportText::ElapsedAxis, lang), Qt::AlignCenter);
    p.save();
    p.translate(pg.point(Left + 4, (plotT + plotB) / 2));
    p.rotate(-90);
    p.drawText(QRectF(-50 * pg.k(), -6 * pg.k(), 100 * pg.k(), 12 * pg.k()), Qt::AlignCenter,
               unitDisplayFor(r.unit).axisTitle);
    p.restore();

    // The curve: one path per run of samples of one colour, every sample a vertex.
    p.save();
    p.setClipRect(QRectF(pg.point(plotL, plotT), pg.point(plotR, plotB)));
    size_t i = 0;
    while (i < r.samples.size()) {
        const QColor c = phaseColour(r.samples[i].phase);
        QPainterPath path(pg.point(X(r.samples[i].time), Y(r.samples[i].value)));
        size_t j = i + 1;
        for (; j < r.samples.size() && phaseColour(r.samples[j].phase) == c; ++j)
            path.lineTo(pg.point(X(r.samples[j].time), Y(r.samples[j].value)));
        // The run joins the next one so that the curve has no gap at a phase change.
        if (j < r.samples.size()) path.lineTo(pg.point(X(r.samples[j].time), Y(r.samples[j].value)));
        if (path.elementCount() == 1) path.lineTo(path.currentPosition() + QPointF(0.5 * pg.k(), 0));
        p.setPen(pg.pen(c, 0.8));
        p.drawPath(path);
        i = j;
    }
    // Cursors at the phase starts.
    pg.font(6.5);
    for (int k = 0; k < 4; ++k) {
        const PhaseStart &ph = r.phases[size_t(k)];
        if (ph.index < 0) continue;
        const double x = X(ph.time);
        pg.line(x, plotT, x, plotB, pg.pen(QColor(0, 128, 0), 0.5, Qt::DashLine));
        p.setPen(QColor(0, 128, 0));
        pg.text(x + 2, plotT + 2 + 9 * k, 60, 9, reportText(PhaseNames[k], lang));
    }
    p.restore();
}

void drawRecord(Page &pg, const InspectionRecord &r, int lang, int page, int pages) {
    QPainter &p = pg.painter();
    const auto T = [lang](ReportText t) { return reportText(t, lang); };
    double y = 40;
    p.setPen(Qt::black);
    pg.font(18, true);
    pg.text(Left, y, Width, 26, T(ReportText::Title), Qt::AlignCenter);
    y += 32;
    pg.line(Left, y, Right, y, pg.pen(Qt::black, 1));
    y += 8;

    // Header: the inspection's names on the left, the tester's on the right.
    const auto field = [&](double x, double yy, double labelW, double w, ReportText label,
                           const QString &value) {
        p.setPen(QColor(80, 80, 80));
        pg.font(9);
        pg.text(x, yy, labelW, 16, T(label));
        p.setPen(Qt::black);
        pg.font(10.5);
        pg.text(x + labelW, yy, w - labelW, 16, value);
    };
    const double half = Width / 2;
    field(Left, y, 100, half, ReportText::Date, r.firstSampleText);
    field(Left + half, y, 90, half, ReportText::TesterVersion, r.testerVersion);
    y += 18;
    field(Left, y, 100, half, ReportText::Site, r.site);
    field(Left + half, y, 90, half, ReportText::Unit, unitDisplayFor(r.unit).axisTitle);
    y += 18;
    field(Left, y, 100, half, ReportText::Building, r.building);
    field(Left + half, y, 90, half, ReportText::Samples, QString::number(r.samples.size()));
    y += 18;
    field(Left, y, 100, half, ReportText::Inspector, r.inspector);
    field(Left + half, y, 90, half, ReportText::Duration, FormatDuration(r.durationSeconds));
    y += 24;

    // Mode and judgement, large; the judgement in its colour.
    p.setPen(QColor(80, 80, 80));
    pg.font(9);
    pg.text(Left, y, half, 12, T(ReportText::Mode));
    pg.text(Left + half, y, half, 12, T(ReportText::Judgement));
    y += 13;
    p.setPen(Qt::black);
    pg.font(15, true);
    pg.text(Left, y, half - 8, 22, QStringLiteral("%1  %2").arg(r.mode).arg(r.modeName));
    p.setPen(judgementColour(r.judgement));
    pg.font(20, true);
    pg.text(Left + half, y - 2, half, 26, r.judgementName);
    y += 32;

    // The phase table.
    const double c0 = Left, c1 = Left + 120, c2 = Left + 270, rowH = 16;
    pg.line(Left, y, Right - 150, y, pg.pen(Qt::black, 0.8));
    p.setPen(QColor(80, 80, 80));
    pg.font(9);
    pg.text(c0 + 4, y, 110, rowH, T(ReportText::Phase));
    pg.text(c1, y, 140, rowH, T(ReportText::StartTime));
    pg.text(c2, y, 120, rowH, T(ReportText::Pressure), Qt::AlignRight | Qt::AlignVCenter);
    y += rowH;
    pg.line(Left, y, Right - 150, y, pg.pen(Qt::black, 0.5));
    for (int k = 0; k < 4; ++k) {
        const PhaseStart &ph = r.phases[size_t(k)];
        p.setPen(phaseColour(k + 1));
        pg.font(10, true);
        pg.text(c0 + 4, y, 110, rowH, T(PhaseNames[k]));
        p.setPen(Qt::black);
        pg.font(10);
        pg.text(c1, y, 140, rowH, ph.index < 0 ? QStringLiteral("-") : ph.timeText);
        pg.text(c2, y, 120, rowH, ph.index < 0 ? QStringLiteral("-") : ph.valueText,
                Qt::AlignRight | Qt::AlignVCenter);
        y += rowH;
    }
    pg.line(Left, y, Right - 150, y, pg.pen(Qt::black, 0.8));
    y += 8;

    // Extremes and the judge phase's change.
    const auto pair = [&](ReportText label, const QString &value) {
        p.setPen(QColor(80, 80, 80));
        pg.font(9);
        pg.text(c0 + 4, y, 200, 15, T(label));
        p.setPen(Qt::black);
        pg.font(10);
        pg.text(c2 - 60, y, 180, 15, value, Qt::AlignRight | Qt::AlignVCenter);
        y += 15;
    };
    const bool any = !r.samples.empty();
    pair(ReportText::Maximum, any ? r.valueText(r.maximum) : QStringLiteral("-"));
    pair(ReportText::Minimum, any ? r.valueText(r.minimum) : QStringLiteral("-"));
    pair(ReportText::JudgeChange, r.hasJudgeChange ? r.valueText(r.judgeChange) : QStringLiteral("-"));
    pair(ReportText::RatePerMinute,
         r.hasJudgeChange ? r.valueText(r.judgeRatePerMinute) : QStringLiteral("-"));
    y += 8;

    drawCurve(pg, r, lang, y, 250);
    y += 262;

    // The file and its seal.
    const auto fileField = [&](ReportText label, const QString &value, const QColor &colour, bool mono) {
        p.setPen(QColor(80, 80, 80));
        pg.font(8.5);
        pg.text(Left, y, 100, 13, T(label));
        p.setPen(colour);
        pg.font(mono ? 8.5 : 9);
        pg.text(Left + 100, y, Width - 100, 13, value);
        y += 14;
    };
    fileField(ReportText::File, QFileInfo(r.path).fileName(), Qt::black, false);
    fileField(ReportText::Code, r.code, Qt::black, true);
    fileField(ReportText::CodeCheck, reportSealText(r.seal, lang),
              r.seal == SealState::Sound ? QColor(0, 128, 0) : QColor(204, 0, 0), false);

    // Signature lines.
    const double sy = 842 - 70;
    for (int k = 0; k < 2; ++k) {
        const double x = Left + k * (half + 10);
        pg.line(x, sy, x + half - 20, sy, pg.pen(Qt::black, 0.6));
        p.setPen(QColor(80, 80, 80));
        pg.font(8.5);
        pg.text(x, sy + 2, half - 20, 12,
                T(k == 0 ? ReportText::InspectorSignature : ReportText::WitnessSignature));
    }
    pg.font(7.5);
    pg.text(Left, 842 - 36, Width, 10, T(ReportText::Page).arg(page).arg(pages),
            Qt::AlignRight | Qt::AlignVCenter);
}

// Calls f(offset, code) for each target code of the ToUnicode maps of a PDF Qt wrote: the four
// hex digits at offset (from the third token of a bfrange line, the second of a bfchar line),
// never the glyph codes.
template <typename F> void forEachUnicodeTarget(const QByteArray &pdf, F f) {
    qsizetype from = 0;
    while ((from = pdf.indexOf("begincmap", from)) >= 0) {
        const qsizetype end = pdf.indexOf("endcmap", from);
        if (end < 0) return;
        bool inRange = false, inChar = false;
        qsizetype line = from;
        while (line < end) {
            qsizetype eol = pdf.indexOf('\n', line);
            if (eol < 0 || eol > end) eol = end;
            const QByteArray text = pdf.mid(line, eol - line).trimmed();
            if (text.endsWith("beginbfrange"))
                inRange = true;
            else if (text.endsWith("beginbfchar"))
                inChar = true;
            else if (text == "endbfrange" || text == "endbfchar")
                inRange = inChar = false;
            else if (inRange || inChar) {
                int token = 0;
                for (qsizetype i = line; i < eol; ++i) {
                    if (pdf[i] != '<') continue;
                    ++token;
                    if (token <= (inRange ? 2 : 1) || i + 5 >= eol || pdf[i + 5] != '>') continue;
                    bool ok = false;
                    const uint code = QByteArray(pdf.constData() + i + 1, 4).toUInt(&ok, 16);
                    if (ok) f(i + 1, code);
                }
            }
            line = eol + 1;
        }
        from = end;
    }
}

constexpr uint FirstRadical = 0x2E80, LastRadical = 0x2FDF;

// Qt names each glyph of an embedded font after the lowest code point that maps to it, and the
// Noto CJK fonts draw the radicals (U+2E80-U+2FDF) with the very glyphs of the ideographs: 见
// would read back as ⻅ and 日 as ⽇, and a search for either would miss. The map names, for
// each of the radicals asked about that shares a glyph with an ideograph of the CJK family, that
// ideograph (the lowest of them).
QHash<char16_t, char16_t> radicalIdeographs(const QString &family, const QSet<char16_t> &radicals) {
    QHash<char16_t, char16_t> map;
    QFont font(family);
    font.setPixelSize(32);
    const QRawFont raw = QRawFont::fromFont(font);
    if (!raw.isValid() || radicals.isEmpty()) return map;
    QHash<quint32, char16_t> radicalOfGlyph;
    for (const char16_t r : radicals) {
        const QList<quint32> g = raw.glyphIndexesForString(QString(QChar(r)));
        if (!g.isEmpty() && g.first() != 0) radicalOfGlyph.insert(g.first(), r);
    }
    if (radicalOfGlyph.isEmpty()) return map;
    // Every ideograph's glyph in one call, lowest first (the unified block, then extension A).
    QString ideographs;
    ideographs.reserve(0x9FFF - 0x4E00 + 1 + 0x4DBF - 0x3400 + 1);
    for (const auto &[first, last] : {std::pair{0x4E00, 0x9FFF}, std::pair{0x3400, 0x4DBF}})
        for (int u = first; u <= last; ++u)
            ideographs.append(QChar(u));
    const QList<quint32> glyphs = raw.glyphIndexesForString(ideographs);
    for (qsizetype i = 0; i < glyphs.size() && i < ideographs.size(); ++i) {
        const auto it = radicalOfGlyph.constFind(glyphs[i]);
        if (it == radicalOfGlyph.cend() || map.contains(*it)) continue;
        map.insert(*it, ideographs[i].unicode());
    }
    return map;
}

// Rewrites, in the ToUnicode maps of a PDF Qt wrote, each radical that stands for an ideograph's
// glyph as that ideograph. Every code is four hex digits either way, so no length or offset of
// the file changes. The font is only asked when a map names a radical at all.
void mapRadicals(QByteArray &pdf, const QString &family) {
    QSet<char16_t> named;
    forEachUnicodeTarget(pdf, [&](qsizetype, uint code) {
        if (code >= FirstRadical && code <= LastRadical) named.insert(char16_t(code));
    });
    const QHash<char16_t, char16_t> map = radicalIdeographs(family, named);
    if (map.isEmpty()) return;
    QList<std::pair<qsizetype, char16_t>> edits;
    forEachUnicodeTarget(pdf, [&](qsizetype at, uint code) {
        const auto it = map.constFind(char16_t(code));
        if (it != map.cend()) edits.append({at, *it});
    });
    for (const auto &[at, ideograph] : edits)
        pdf.replace(at, 4, QByteArray::number(uint(ideograph), 16).toUpper().rightJustified(4, '0'));
}

} // namespace

QString reportText(ReportText text, int langType) {
    const char *source = sources[size_t(text)];
    // Each language's file is read once, the first time a text of it is asked for.
    switch (languageOf(langType)) {
    case UiLanguage::Japanese:
        return QString::fromUtf8(source);
    case UiLanguage::TraditionalChinese: {
        static const ReportTranslator zhTW(LangTraditionalChinese);
        return zhTW.translate(source);
    }
    case UiLanguage::SimplifiedChinese: {
        static const ReportTranslator zhCN(LangSimplifiedChinese);
        return zhCN.translate(source);
    }
    case UiLanguage::English:
        break;
    }
    static const ReportTranslator en(LangEnglish);
    return en.translate(source);
}

QString reportSealText(SealState state, int langType) {
    switch (state) {
    case SealState::Sound:
        return reportText(ReportText::Sound, langType);
    case SealState::Altered:
        return reportText(ReportText::Altered, langType);
    case SealState::OtherLanguage:
        return reportText(ReportText::OtherLanguage, langType);
    case SealState::NotInspectionBook:
        break;
    }
    return reportText(ReportText::NotInspectionBook, langType);
}

QString reportCjkFamily(int langType) {
    return reportFontFamilies(langType).value(1);
}

bool WriteInspectionReport(const std::vector<InspectionRecord> &records, const QString &pdfPath, int langType,
                           QString *reason) {
    const auto fail = [reason](const QString &why) {
        if (reason) *reason = why;
        return false;
    };
    if (records.empty()) return fail(QStringLiteral("no inspection to report"));
    QPdfWriter writer(pdfPath);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
    writer.setResolution(1200);
    writer.setCreator(QStringLiteral("veskaro-register"));
    writer.setTitle(reportText(ReportText::Title, langType));
    QPainter painter;
    if (!painter.begin(&writer)) return fail(QStringLiteral("%1 cannot be written").arg(pdfPath));
    painter.setRenderHint(QPainter::Antialiasing);
    Page page(painter, writer.resolution(), langType);
    const int pages = int(records.size());
    for (int i = 0; i < pages; ++i) {
        if (i > 0) writer.newPage();
        drawRecord(page, records[size_t(i)], langType, i + 1, pages);
    }
    if (!painter.end()) return fail(QStringLiteral("%1 cannot be written").arg(pdfPath));

    QFile file(pdfPath);
    if (!file.open(QIODevice::ReadWrite)) return fail(QStringLiteral("%1 cannot be written").arg(pdfPath));
    QByteArray pdf = file.readAll();
    const QByteArray before = pdf;
    mapRadicals(pdf, reportCjkFamily(langType));
    if (pdf != before && (!file.seek(0) || file.write(pdf) != pdf.size()))
        return fail(QStringLiteral("%1 cannot be written").arg(pdfPath));
    return true;
}
