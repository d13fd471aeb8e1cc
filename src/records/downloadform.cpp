/*
 * Builds the progress window: a gradient panel holding a bold message label and a bar whose chunk
 * colour follows progressLevel. SetProgress drops an update that comes within a second of the last
 * shown one unless it is the completion, reading the time from a clock that tests can replace.
 * Each time the window is shown, the label, bar, colour and throttle stamp are reset.
 * DownloadFormScope puts a fresh window into the global DownloadForm and puts back the previous
 * pointer when it ends.
 */
#include "downloadform.h"

#include "ticks.h"

#include <QCoreApplication>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>

#include <algorithm>

using namespace Qt::StringLiterals;

TDownloadForm *DownloadForm = nullptr;

namespace {

// Shared by every window; while empty, nowUs falls back to GetTickCountUs.
TDownloadForm::MicrosecondClock g_clock;

int64_t nowUs() {
    return g_clock ? g_clock() : GetTickCountUs();
}

// One second in microseconds: the least gap between two shown updates.
constexpr int64_t kThrottleUs = 1000000;

// The panel and the bar paint themselves: a style sheet would cost the window a style of its
// own, made anew with every save and load.
class GradientPanel : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, QColor(0xf2, 0xf8, 0xff));
        g.setColorAt(1, QColor(0xc4, 0xdc, 0xf4));
        p.fillRect(rect(), g);
        p.setPen(QColor(0x8f, 0xb3, 0xd9));
        // Shrinking the rectangle by one keeps the right and bottom border lines inside the
        // widget.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

class LevelBar : public QProgressBar {
public:
    using QProgressBar::QProgressBar;
    void setChunkColour(const QColor &c) {
        m_chunk = c;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        // Leaves a one-pixel margin for the border drawn last.
        const QRect inner = rect().adjusted(1, 1, -1, -1);
        p.fillRect(rect(), Qt::white);
        const qint64 span = qint64(maximum()) - minimum();
        // Nothing is filled at the minimum or when the range is empty, as with 0..0 after a
        // maximum of 0 or less.
        if (span > 0 && value() > minimum()) {
            // For an inner width of 254 and a value of 50 in 0..100, the chunk is 127 pixels wide.
            const int w = int(qint64(inner.width()) * (qint64(value()) - minimum()) / span);
            p.fillRect(QRect(inner.topLeft(), QSize(w, inner.height())), m_chunk);
        }
        p.setPen(QColor(0x6f, 0x8f, 0xb0));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }

private:
    QColor m_chunk;
};

} // namespace

int progressLevel(int position, int maximum) {
    if (maximum <= 0) return 0;
    // 64-bit products: position * 100 overflows int near its top.
    const int64_t p = int64_t(position) * 100;
    // For a maximum of 100, positions 70 to 89 give 1 and 90 upward give 2.
    if (p >= int64_t(maximum) * 90) return 2;
    if (p >= int64_t(maximum) * 70) return 1;
    return 0;
}

TDownloadForm::TDownloadForm(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(u"DownloadForm"_s);
    setWindowTitle(u"Running..."_s);
    setFont(QFont(u"Tahoma"_s));
    setFixedSize(266, 69);

    m_panel = new GradientPanel(this);
    m_panel->setObjectName(u"Panel1"_s);
    m_panel->setFrameShape(QFrame::StyledPanel);
    // Set after setFixedSize, so the panel covers the final 266 by 69 area.
    m_panel->setGeometry(rect());

    Label1 = new QLabel(m_panel);
    Label1->setObjectName(u"Label1"_s);
    Label1->setGeometry(5, 0, 256, 25);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    QFont bold(u"Tahoma"_s);
    bold.setPixelSize(12);
    bold.setBold(true);
    Label1->setFont(bold);

    AdvProgressBar1 = new LevelBar(m_panel);
    AdvProgressBar1->setObjectName(u"AdvProgressBar1"_s);
    AdvProgressBar1->setGeometry(5, 38, 256, 18);
    AdvProgressBar1->setTextVisible(false);
    AdvProgressBar1->setRange(0, 100);
    // m_level starts at -1, so this call is not skipped and the bar gets its level-0 colour.
    applyLevel(0);

    if (QScreen *s = screen()) move(s->availableGeometry().center() - rect().center());
}

void TDownloadForm::SetMessage(const QString &text) {
    Label1->setText(text);
    // Runs pending events so the new text is painted while the caller keeps the thread busy.
    QCoreApplication::processEvents();
}

void TDownloadForm::SetProgress(int position, int maximum) {
    const int64_t d = nowUs() - LastProgressUs;
    // A clock that went back gives a negative d and is throttled too. With the last update at
    // 5000000 and now 5400000, d is 400000 and the call returns unless position equals maximum.
    if (d < kThrottleUs && position != maximum) return;
    LastProgressUs = nowUs();
    // A negative maximum gives the range 0..0.
    const int top = std::max(maximum, 0);
    AdvProgressBar1->setRange(0, top);
    // QProgressBar ignores a value outside its range; show the nearest end instead.
    AdvProgressBar1->setValue(std::clamp(position, 0, top));
    // The level is taken from the unclamped values.
    applyLevel(progressLevel(position, maximum));
    QCoreApplication::processEvents();
}

TDownloadForm::MicrosecondClock TDownloadForm::setClock(MicrosecondClock clock) {
    // Swaps in the new clock and hands the old one back, so a test can put it back afterwards.
    MicrosecondClock previous = std::move(g_clock);
    g_clock = std::move(clock);
    return previous;
}

QColor TDownloadForm::levelColour(int level) {
    switch (level) {
    case 2:
        return QColor(0xe0, 0x30, 0x30);
    case 1:
        return QColor(0xf0, 0xc0, 0x20);
    default:
        return QColor(0x30, 0xb0, 0x40);
    }
}

void TDownloadForm::showEvent(QShowEvent *event) {
    Label1->clear();
    AdvProgressBar1->setValue(0);
    applyLevel(0);
    LastProgressUs = 0;
    QWidget::showEvent(event);
}

void TDownloadForm::applyLevel(int level) {
    // An unchanged level costs no repaint.
    if (level == m_level) return;
    m_level = level;
    // The constructor creates AdvProgressBar1 as a LevelBar, which this cast relies on.
    static_cast<LevelBar *>(AdvProgressBar1)->setChunkColour(levelColour(level));
}

DownloadFormScope::DownloadFormScope(const QString &title)
    : m_form(new TDownloadForm(nullptr)), m_previous(DownloadForm) {
    DownloadForm = m_form;
    m_form->show();
    if (!title.isEmpty()) m_form->setWindowTitle(title);
    // Paints at once, so the window is seen before the caller starts work that keeps the thread
    // busy.
    m_form->repaint();
}

DownloadFormScope::~DownloadFormScope() {
    m_form->close();
    delete m_form;
    // Put back only after the window is freed, last of all.
    DownloadForm = m_previous;
}
