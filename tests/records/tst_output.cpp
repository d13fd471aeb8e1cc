// Progress window (throttle, layout, lifetime) and screen print (capture, JPEG, page layout, PDF).
#include "downloadform.h"
#include "hostside.h"
#include "interaction.h"
#include "screenprint.h"
#include "scriptedinteraction.h"

#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// One call of SetProgress at a fake clock reading, and whether it must be shown.
struct ProgressStep {
    // Fake clock reading, in microseconds, when SetProgress is called.
    qint64 us;
    int position;
    int maximum;
    // True when the bar's value and maximum and LastProgressUs must take this step's values.
    bool shown;
};

// Clock readings like the real one's: counted from boot, so far above one second.
constexpr qint64 kT0 = 3600LL * 1000000;

// Installs a fake microsecond clock for the lifetime of the guard.
class FakeClock {
public:
    // setClock hands back the clock it replaces, and the destructor puts that clock back. Every
    // read of the fake clock is counted in reads.
    FakeClock() {
        m_previous = TDownloadForm::setClock([this] {
            ++reads;
            return now;
        });
    }
    ~FakeClock() { TDownloadForm::setClock(m_previous); }
    // Starts at kT0, well above one second, so readings near zero are never needed.
    qint64 now = kT0;
    int reads = 0;

private:
    TDownloadForm::MicrosecondClock m_previous;
};

// Runs everything already queued, then queues a marker that only an event loop pass can set.
class EventProbe {
public:
    // Events already queued are drained first. That way ran turns true only if the code under test
    // runs another event-loop pass after arm.
    void arm() {
        QCoreApplication::processEvents();
        ran = false;
        QMetaObject::invokeMethod(
            &m_context, [this] { ran = true; }, Qt::QueuedConnection);
    }
    bool ran = false;

private:
    // Receiver of the queued marker. When the probe is destroyed, any marker still pending is
    // dropped with it.
    QObject m_context;
};

// A plain window of one colour, so that the printed picture's edges can be found on the page.
std::unique_ptr<QWidget> solidWindow(QSize size, QColor colour) {
    auto w = std::make_unique<QWidget>();
    w->setFixedSize(size);
    // Without auto-fill the Window palette colour is not painted, and the window would not show
    // one solid colour.
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, colour);
    w->setPalette(p);
    return w;
}

// The page as pdftoppm renders it at dpi, or a null image when it cannot.
QImage renderPdf(const QString &pdf, int dpi, const QString &outBase) {
    // -singlefile makes pdftoppm write a single page to outBase plus ".png", which is the file
    // loaded below.
    const HostRun proc = hostRun(
        u"/usr/bin/pdftoppm"_s,
        {u"-r"_s, QString::number(dpi), u"-png"_s, u"-singlefile"_s, hostPath(pdf), hostPath(outBase)}, {},
        60000);
    // Any non-zero exit gives a null image, and callers check for that.
    if (proc.exitCode != 0) return {};
    return QImage(outBase + u".png"_s);
}

// Bounding box of the pixels that are clearly not white.
QRect inkBox(const QImage &image) {
    // The extremes start inverted, so the first dark pixel sets all four. If no pixel qualifies,
    // right stays -1 and an empty rectangle comes back.
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // A pixel counts as white only when all three channels are above 230.
            if (c.red() > 230 && c.green() > 230 && c.blue() > 230) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    // The point-to-point QRect is inclusive, so its width is right − left + 1. That is why callers
    // add 1 to right and bottom.
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// Each channel must lie within the tolerance on its own; no combined distance is used.
bool near(QColor a, QColor b, int tolerance = 24) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The first page's MediaBox in points, as Qt writes it (page dictionaries are not compressed).
QSizeF mediaBox(const QByteArray &pdf) {
    static const QRegularExpression re(uR"(/MediaBox\s*\[\s*0\s+0\s+([\d.]+)\s+([\d.]+)\s*\])"_s);
    // Latin-1 maps every byte to one character, so binary streams in the PDF cannot stop the text
    // search.
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(pdf));
    if (!m.hasMatch()) return {};
    return QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble());
}

} // namespace

// Lets QList<ProgressStep> serve as a data column for throttle.
Q_DECLARE_METATYPE(ProgressStep)

class TestOutput : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void progressLevel_data();
    void progressLevel();
    void windowLayout();
    void throttle_data();
    void throttle();
    void progressReadsClockAgain();
    void setMessageRunsEvents();
    void showResets();
    void levelColourShown_data();
    void levelColourShown();
    void scopeFreesWindow_data();
    void scopeFreesWindow();
    void scopeTitle();
    void printTargetRect_data();
    void printTargetRect();
    void captureWindow();
    void bitmapToJpeg_data();
    void bitmapToJpeg();
    void hardPrintPage_data();
    void hardPrintPage();
    void hardPrintTwiceShowsCurrentWindow();
    void hardPrintCancelled();
    void hardPrintNothingToCapture();

private:
    // Holds the PDFs, renders and config directory for the whole run.
    QTemporaryDir m_dir;
};

void TestOutput::initTestCase() {
    QVERIFY(m_dir.isValid());
    // Settings read or written during the run go under the temporary folder, not the user's
    // config.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path()));
}

void TestOutput::progressLevel_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("level");
    // The level is 0 below 70 %, 1 from 70 % up to just under 90 %, and 2 from 90 %.
    QTest::newRow("empty") << 0 << 100 << 0;
    QTest::newRow("just below 70 %") << 69 << 100 << 0;
    QTest::newRow("70 %") << 70 << 100 << 1;
    // 899/1000 is 89.9 %, still level 1.
    QTest::newRow("just below 90 %") << 899 << 1000 << 1;
    QTest::newRow("90 %") << 90 << 100 << 2;
    QTest::newRow("full") << 100 << 100 << 2;
    // A zero maximum gives level 0 and no division fault.
    QTest::newRow("no maximum") << 0 << 0 << 0;
    // 2000000000 × 100 would overflow an int. The expected 95.2 % gives level 2 only if the
    // percentage is worked out without that product.
    QTest::newRow("near int limit, no overflow") << 2000000000 << 2100000000 << 2;
}

void TestOutput::progressLevel() {
    QFETCH(int, position);
    QFETCH(int, maximum);
    QFETCH(int, level);
    QCOMPARE(::progressLevel(position, maximum), level);
}

void TestOutput::windowLayout() {
    TDownloadForm form;
    QCOMPARE(form.objectName(), u"DownloadForm"_s);
    QCOMPARE(form.windowTitle(), u"Running..."_s);
    const Qt::WindowFlags flags = form.windowFlags();
    QVERIFY(flags.testFlag(Qt::Tool));
    QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
    QVERIFY(!flags.testFlag(Qt::WindowCloseButtonHint));
    QCOMPARE(form.size(), QSize(266, 69));
    QCOMPARE(form.font().family(), u"Tahoma"_s);

    auto *label = form.findChild<QLabel *>(u"Label1"_s);
    auto *bar = form.findChild<QProgressBar *>(u"AdvProgressBar1"_s);
    QVERIFY(label && label == form.Label1);
    QVERIFY(bar && bar == form.AdvProgressBar1);
    QCOMPARE(label->geometry(), QRect(5, 0, 256, 25));
    QCOMPARE(bar->geometry(), QRect(5, 38, 256, 18));
    QVERIFY(label->font().bold());
    QCOMPARE(label->font().pixelSize(), 12);
    QVERIFY(label->alignment().testFlag(Qt::AlignBottom));

    QPointer<TDownloadForm> alive(&form);
    form.show();
    QVERIFY(form.isVisible());
    form.close();
    QVERIFY(!form.isVisible());
    QVERIFY(alive); // closing only hides; the command frees it
}

void TestOutput::throttle_data() {
    QTest::addColumn<QList<ProgressStep>>("steps");
    // One second in microseconds.
    const qint64 s = 1000000;
    QTest::newRow("first after show") << QList<ProgressStep>{{kT0, 0, 100, true}};
    QTest::newRow("second within the second ignored")
        << QList<ProgressStep>{{kT0, 0, 100, true}, {kT0 + s - 1, 5, 100, false}};
    QTest::newRow("completion within the second shown")
        << QList<ProgressStep>{{kT0, 0, 100, true}, {kT0 + 1, 5, 100, false}, {kT0 + 2, 100, 100, true}};
    QTest::newRow("(0, 0) at once") << QList<ProgressStep>{{kT0, 0, 100, true}, {kT0 + 1, 0, 0, true}};
    QTest::newRow("one second later shown")
        << QList<ProgressStep>{{kT0, 0, 100, true}, {kT0 + s, 5, 100, true}};
    // A reading five seconds earlier than the last shown one is not taken as a second gone by.
    QTest::newRow("clock went back ignored")
        << QList<ProgressStep>{{kT0, 0, 100, true}, {kT0 - 5 * s, 5, 100, false}};
    // The one-second gap runs from the last shown update, not the last call. 0.5 s is ignored, 1.1
    // s is shown, 2.0 s (0.9 s after that) is ignored, and 2.1 s is shown.
    QTest::newRow("counted from the last shown update")
        << QList<ProgressStep>{{kT0, 0, 100, true},
                               {kT0 + s / 2, 5, 100, false},
                               {kT0 + s + s / 10, 6, 100, true},
                               {kT0 + 2 * s, 7, 100, false},
                               {kT0 + 2 * s + s / 10, 8, 100, true}};
    // Only the maximum changes, 10 µs later, and the throttle still ignores it.
    QTest::newRow("new maximum within the second ignored")
        << QList<ProgressStep>{{kT0, 3, 100, true}, {kT0 + 10, 3, 50, false}};
}

void TestOutput::throttle() {
    QFETCH(QList<ProgressStep>, steps);
    FakeClock clock;
    TDownloadForm form;
    form.show();
    EventProbe probe;
    int value = form.AdvProgressBar1->value();
    int maximum = form.AdvProgressBar1->maximum();
    // The expected values start as the form has them right after show.
    qint64 last = form.LastProgressUs;
    for (int i = 0; i < steps.size(); ++i) {
        const ProgressStep &step = steps[i];
        clock.now = step.us;
        probe.arm();
        form.SetProgress(step.position, step.maximum);
        if (step.shown) {
            value = step.position;
            maximum = step.maximum;
            last = step.us;
        }
        const QByteArray where = "step " + QByteArray::number(i);
        QVERIFY2(form.AdvProgressBar1->value() == value, where);
        QVERIFY2(form.AdvProgressBar1->maximum() == maximum, where);
        QVERIFY2(form.LastProgressUs == last, where);
        // When an update is ignored, the probe's marker must still be pending afterwards.
        QVERIFY2(probe.ran == step.shown, where); // an ignored update runs no events
    }
}

void TestOutput::progressReadsClockAgain() {
    FakeClock clock;
    // This replaces the fake clock's reader, but the FakeClock destructor still restores the clock
    // in place before it. The post-increment makes the first reading kT0 and the second kT0 + 7.
    TDownloadForm::setClock([&clock] { return clock.now + 7 * clock.reads++; });
    TDownloadForm form;
    form.show();
    form.SetProgress(1, 10);
    // SetProgress reads the clock twice: once to compare, once to store.
    QCOMPARE(clock.reads, 2);
    QCOMPARE(form.LastProgressUs, kT0 + 7); // the second reading, not the one compared
}

void TestOutput::setMessageRunsEvents() {
    TDownloadForm form;
    form.show();
    EventProbe probe;
    probe.arm();
    form.SetMessage(u"確認中..."_s);
    QCOMPARE(form.Label1->text(), u"確認中..."_s);
    QVERIFY(probe.ran);
}

// Hiding and showing again clears the label, the bar and LastProgressUs. The next update is then
// shown even though it comes only 10 µs after the earlier one.
void TestOutput::showResets() {
    FakeClock clock;
    TDownloadForm form;
    form.show();
    form.SetMessage(u"working"_s);
    form.SetProgress(40, 100);
    QCOMPARE(form.LastProgressUs, kT0);
    form.close();
    form.show();
    QCOMPARE(form.Label1->text(), QString());
    QCOMPARE(form.AdvProgressBar1->value(), 0);
    QCOMPARE(form.LastProgressUs, 0);
    // Within the same second, yet shown: the first update after a show.
    clock.now = kT0 + 10;
    form.SetProgress(3, 100);
    QCOMPARE(form.AdvProgressBar1->value(), 3);
}

void TestOutput::levelColourShown_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("level");
    QTest::newRow("50 %") << 50 << 0;
    QTest::newRow("75 %") << 75 << 1;
    QTest::newRow("95 %") << 95 << 2;
}

void TestOutput::levelColourShown() {
    QFETCH(int, position);
    QFETCH(int, level);
    TDownloadForm form;
    form.show();
    form.SetProgress(position, 100);
    const QImage bar = form.AdvProgressBar1->grab().toImage();
    // A point a quarter of the way across and halfway down, which lies inside the filled part even
    // at 50 %.
    const QColor inside = bar.pixelColor(bar.width() / 4, bar.height() / 2);
    QVERIFY2(near(inside, TDownloadForm::levelColour(level), 8), qPrintable(inside.name()));
}

void TestOutput::scopeFreesWindow_data() {
    QTest::addColumn<int>("exit"); // 0 runs through, 1 returns early, 2 throws
    QTest::newRow("to the end") << 0;
    QTest::newRow("early return") << 1;
    QTest::newRow("exception") << 2;
}

// DownloadFormScope creates the global DownloadForm, shows it with the given title and no parent,
// and deletes it however the command leaves. Exit 0 runs to the end, 1 returns early, and 2
// throws.
void TestOutput::scopeFreesWindow() {
    QFETCH(int, exit);
    QPointer<TDownloadForm> seen;
    bool shownInside = false;
    auto command = [&]() -> bool {
        DownloadFormScope scope(u"保存"_s);
        seen = DownloadForm;
        shownInside = DownloadForm && DownloadForm == scope.form() && DownloadForm->isVisible() &&
                      DownloadForm->windowTitle() == u"保存"_s && !DownloadForm->parentWidget();
        if (exit == 1) return false;
        if (exit == 2) throw std::runtime_error("write failed");
        DownloadForm->SetMessage(u"done"_s);
        return true;
    };
    // The global must be empty before the scope exists.
    QCOMPARE(DownloadForm, nullptr);
    try {
        QCOMPARE(command(), exit == 0);
    } catch (const std::runtime_error &) {
        QCOMPARE(exit, 2);
    }
    QVERIFY(shownInside);
    QCOMPARE(DownloadForm, nullptr);
    // The QPointer turns null only when the form is deleted, so a form that was merely hidden
    // would fail here.
    QVERIFY(seen.isNull()); // freed, not just hidden
}

void TestOutput::scopeTitle() {
    DownloadFormScope scope;
    QCOMPARE(scope->windowTitle(), u"Running..."_s);
}

void TestOutput::printTargetRect_data() {
    QTest::addColumn<QSizeF>("printable");
    QTest::addColumn<QSize>("image");
    QTest::addColumn<QRectF>("expected");
    // A landscape A4 page, 297 × 210 mm, less 10 mm on each side.
    const QSizeF a4(277, 190);
    // The scale is 277/1024, so the height is 640 × 277/1024 = 173.125 and the top is (190 −
    // 173.125)/2 = 8.4375.
    QTest::newRow("1024x640: width limits, centred vertically")
        << a4 << QSize(1024, 640) << QRectF(0, 8.4375, 277, 173.125);
    // The scale is 190/600, so the width is 95 and the left is (277 − 95)/2 = 91.
    QTest::newRow("tall: height limits, centred horizontally")
        << a4 << QSize(300, 600) << QRectF(91, 0, 95, 190);
    QTest::newRow("same aspect fills") << a4 << QSize(554, 380) << QRectF(0, 0, 277, 190);
    // The picture is scaled up to 277 × 138.5, with the top at (190 − 138.5)/2 = 25.75.
    QTest::newRow("tiny picture scaled up") << a4 << QSize(2, 1) << QRectF(0, 25.75, 277, 138.5);
    // A square in a 1000 × 500 area becomes 500 × 500, with the left at 250.
    QTest::newRow("device pixels") << QSizeF(1000, 500) << QSize(100, 100) << QRectF(250, 0, 500, 500);
    // Either side being empty gives a null rectangle instead of a division by zero.
    QTest::newRow("empty picture") << a4 << QSize(0, 0) << QRectF();
    QTest::newRow("empty area") << QSizeF(0, 190) << QSize(10, 10) << QRectF();
}

void TestOutput::printTargetRect() {
    QFETCH(QSizeF, printable);
    QFETCH(QSize, image);
    QFETCH(QRectF, expected);
    const QRectF r = ::printTargetRect(printable, image);
    QCOMPARE(r.x(), expected.x());
    QCOMPARE(r.y(), expected.y());
    QCOMPARE(r.width(), expected.width());
    QCOMPARE(r.height(), expected.height());
}

void TestOutput::captureWindow() {
    // A null widget gives a null picture.
    QVERIFY(CaptureWindow(nullptr).isNull());
    auto w = solidWindow(QSize(400, 300), QColor(20, 60, 160));
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    const QImage image = CaptureWindow(w.get());
    QVERIFY(!image.isNull());
    QVERIFY(image.width() >= 400 && image.height() >= 300);
    QVERIFY(near(image.pixelColor(image.width() / 2, image.height() / 2), QColor(20, 60, 160), 2));

    // A change not yet painted is in the picture, which shows what the window's own rendering shows.
    QPalette palette = w->palette();
    palette.setColor(QPalette::Window, QColor(200, 30, 30));
    w->setPalette(palette);
    auto *label = new QLabel(QStringLiteral("Veskaro 123"), w.get());
    label->move(10, 10);
    label->show();
    // Taken straight after the changes, without waiting for a paint.
    const QImage changed = CaptureWindow(w.get()).convertToFormat(QImage::Format_RGB32);
    QVERIFY(near(changed.pixelColor(changed.width() / 2, changed.height() / 2), QColor(200, 30, 30), 2));
    const QImage rendered = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Where the screen can be read (Windows) the picture is the whole window, frame and title
    // included; its inside is the window's rendering. The offscreen platform has no screen to
    // read, and the picture is the rendering alone.
    const bool screen = QGuiApplication::platformName() != QStringLiteral("offscreen");
    const QRect client = w->geometry(), frame = screen ? w->frameGeometry() : client;
    QCOMPARE(changed.size(), frame.size());
    // The window's inside, cut out at the client offset within the frame, must equal the widget's
    // own grab exactly.
    QVERIFY(changed.copy(QRect(client.topLeft() - frame.topLeft(), client.size())) == rendered);
}

void TestOutput::bitmapToJpeg_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QImage::Format>("format");
    QTest::newRow("window sized") << QSize(1024, 640) << QImage::Format_RGB32;
    QTest::newRow("odd size") << QSize(321, 123) << QImage::Format_RGB32;
    QTest::newRow("one pixel") << QSize(1, 1) << QImage::Format_RGB32;
    QTest::newRow("premultiplied") << QSize(200, 100) << QImage::Format_ARGB32_Premultiplied;
    QTest::newRow("RGB888") << QSize(200, 100) << QImage::Format_RGB888;
}

void TestOutput::bitmapToJpeg() {
    QFETCH(QSize, size);
    QFETCH(QImage::Format, format);
    QImage image(size, format);
    image.fill(QColor(200, 40, 40));
    // Some detail, so that the coefficients and colours are really compared.
    QPainter(&image).fillRect(QRect(0, 0, size.width() / 2, size.height() / 2), QColor(10, 120, 250));
    // The bytes must equal what QImage's JPEG writer makes at quality 90.
    const QByteArray jpeg = BitmapToJpeg(image);
    // The file QImage's own writer makes at quality 90, to the byte.
    QByteArray qt;
    QBuffer qtBuffer(&qt);
    qtBuffer.open(QIODevice::WriteOnly);
    QVERIFY(image.save(&qtBuffer, "JPEG", 90));
    QVERIFY(jpeg == qt);
    // FF D8 is the JPEG start-of-image marker.
    QVERIFY(jpeg.startsWith("\xFF\xD8"));
    QBuffer buffer(const_cast<QByteArray *>(&jpeg));
    QImageReader reader(&buffer);
    QCOMPARE(reader.format(), QByteArray("jpeg"));
    const QImage back = reader.read();
    QCOMPARE(back.size(), size);
    // The bottom-right corner lies outside the painted top-left quarter, so it keeps the fill
    // colour within JPEG error.
    QVERIFY(near(back.pixelColor(size.width() - 1, size.height() - 1), QColor(200, 40, 40), 8));

    // An empty image gives no bytes at all.
    QVERIFY(BitmapToJpeg(QImage()).isEmpty());
}

void TestOutput::hardPrintPage_data() {
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QRectF>("pictureMm"); // on the page, from its top-left corner
    // The margins add 10 mm on each side to the rectangles that printTargetRect gives for the same
    // sizes.
    QTest::newRow("1024x640: 277 mm wide, centred vertically")
        << QSize(1024, 640) << QRectF(10, 10 + 8.4375, 277, 173.125);
    QTest::newRow("tall: 190 mm high, centred horizontally")
        << QSize(300, 600) << QRectF(10 + 91, 10, 95, 190);
}

void TestOutput::hardPrintPage() {
    QFETCH(QSize, window);
    QFETCH(QRectF, pictureMm);
    const QColor colour(30, 90, 40);
    auto w = solidWindow(window, colour);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    const QString pdf = m_dir.filePath(u"page-%1x%2.pdf"_s.arg(window.width()).arg(window.height()));
    ScriptedInteraction script;
    // The scripted dialog accepts and sends the page to this PDF file.
    script.answerPrint(true, pdf);
    InteractionGuard guard(&script);

    QVERIFY(HardPrint(w.get()));
    QVERIFY(script.scriptDone());
    QCOMPARE(script.unexpected(), QStringList());
    QFile file(pdf);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QSizeF points = mediaBox(file.readAll());
    // 841.9 × 595.3 points is A4 landscape at 72 points per inch.
    QVERIFY2(std::abs(points.width() - 841.9) < 1 && std::abs(points.height() - 595.3) < 1,
             qPrintable(u"%1 x %2"_s.arg(points.width()).arg(points.height())));

    if (QStandardPaths::findExecutable(u"pdftoppm"_s).isEmpty())
        QSKIP("pdftoppm (poppler-utils) is missing; the picture's place on the page is not checked");
    const int dpi = 50;
    const QImage page = renderPdf(pdf, dpi, m_dir.filePath(u"render"_s));
    QVERIFY(!page.isNull());
    // At 50 dpi one millimetre is about 1.97 pixels, so the 297 mm page is about 585 pixels wide.
    const double pxPerMm = dpi / 25.4;
    QVERIFY(std::abs(page.width() - 297 * pxPerMm) <= 1);
    QVERIFY(std::abs(page.height() - 210 * pxPerMm) <= 1);
    const QRect ink = inkBox(page);
    const QRectF expected(pictureMm.topLeft() * pxPerMm, pictureMm.size() * pxPerMm);
    const QString why = u"ink %1,%2 %3x%4; expected %5,%6 %7x%8"_s.arg(ink.x())
                            .arg(ink.y())
                            .arg(ink.width())
                            .arg(ink.height())
                            .arg(expected.x())
                            .arg(expected.y())
                            .arg(expected.width())
                            .arg(expected.height());
    // Each edge may be off by up to 2 pixels, which allows for rounding at this low resolution.
    QVERIFY2(std::abs(ink.left() - expected.left()) <= 2, qPrintable(why));
    QVERIFY2(std::abs(ink.top() - expected.top()) <= 2, qPrintable(why));
    // The +1 turns inkBox's inclusive right and bottom into edges.
    QVERIFY2(std::abs(ink.right() + 1 - expected.right()) <= 2, qPrintable(why));
    QVERIFY2(std::abs(ink.bottom() + 1 - expected.bottom()) <= 2, qPrintable(why));
    QVERIFY(near(page.pixelColor(ink.center()), colour));
}

void TestOutput::hardPrintTwiceShowsCurrentWindow() {
    if (QStandardPaths::findExecutable(u"pdftoppm"_s).isEmpty()) QSKIP("pdftoppm (poppler-utils) is missing");
    auto w = solidWindow(QSize(640, 400), QColor(200, 30, 30));
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    ScriptedInteraction script;
    const QString first = m_dir.filePath(u"first.pdf"_s), second = m_dir.filePath(u"second.pdf"_s);
    script.answerPrint(true, first);
    script.answerPrint(true, second);
    InteractionGuard guard(&script);

    QVERIFY(HardPrint(w.get()));
    QPalette p = w->palette();
    p.setColor(QPalette::Window, QColor(30, 30, 200));
    w->setPalette(p);
    // The change is painted before the second print so that it is on screen when the window is
    // captured.
    w->repaint(); // a screen grab reads what is on the screen
    QVERIFY(HardPrint(w.get()));

    const QImage a = renderPdf(first, 30, m_dir.filePath(u"first"_s));
    const QImage b = renderPdf(second, 30, m_dir.filePath(u"second"_s));
    QVERIFY(!a.isNull() && !b.isNull());
    const QPoint centre(a.width() / 2, a.height() / 2);
    QVERIFY(near(a.pixelColor(centre), QColor(200, 30, 30)));
    QVERIFY(near(b.pixelColor(centre), QColor(30, 30, 200)));
    // The second page shows the new colour in exactly the same place as the first.
    QCOMPARE(inkBox(a), inkBox(b)); // replaced, same place
}

void TestOutput::hardPrintCancelled() {
    auto w = solidWindow(QSize(200, 100), Qt::black);
    w->show();
    const QString pdf = m_dir.filePath(u"cancelled.pdf"_s);
    ScriptedInteraction script;
    // The dialog is cancelled, so no page is written and HardPrint reports failure.
    script.answerPrint(false, pdf);
    InteractionGuard guard(&script);
    QVERIFY(!HardPrint(w.get()));
    // The print dialog is still asked for exactly once.
    QCOMPARE(script.requests().size(), 1);
    QCOMPARE(script.requests().first().kind, ScriptedInteraction::Kind::Print);
    QVERIFY(!QFile::exists(pdf));
}

void TestOutput::hardPrintNothingToCapture() {
    ScriptedInteraction script;
    InteractionGuard guard(&script);
    QVERIFY(!HardPrint(nullptr));
    // With no window there is nothing to print, so no dialog is raised at all.
    QVERIFY(script.requests().isEmpty()); // no dialog for nothing
}

// A full application object is needed for the widgets, grabs and printing.
QTEST_MAIN(TestOutput)
#include "tst_output.moc"
