#include "screenprint.h"

#include "interaction.h"

#include <QBackingStore>
#include <QBuffer>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPixmap>
#include <QPrinter>
#include <QScreen>
#include <QWidget>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace {

// Platforms without a real screen to read: a screen grab there is empty or blank.
bool screenReadable() {
    const QString platform = QGuiApplication::platformName();
    return platform != "offscreen"_L1 && platform != "minimal"_L1;
}

QPixmap grabFromScreen(QWidget *window) {
    QScreen *screen = window->screen();
    if (!screen || !window->isVisible()) return {};
    if (window->isWindow()) {
        // Offsets relative to the client origin: negative by the frame's left and top widths.
        const QRect frame = window->frameGeometry();
        const QPoint client = window->geometry().topLeft();
        return screen->grabWindow(window->winId(), frame.x() - client.x(), frame.y() - client.y(),
                                  frame.width(), frame.height());
    }
    return screen->grabWindow(window->winId(), 0, 0, window->width(), window->height());
}

// What the window last painted into its backing store: what it shows, as a copy, instead of
// painting every widget anew. Null where the store keeps no image of its own (a GPU surface)
// or does not match the window.
QImage paintedImage(QWidget *window) {
    // A window not yet exposed has painted nothing there.
    if (!window->isWindow() || !window->isVisible() || !window->windowHandle() ||
        !window->windowHandle()->isExposed())
        return {};
    // Updates still waiting are painted first.
    QCoreApplication::sendPostedEvents(window, QEvent::UpdateRequest);
    QBackingStore *store = window->backingStore();
    if (!store) return {};
    const auto *image = dynamic_cast<const QImage *>(store->paintDevice());
    const qreal ratio = window->devicePixelRatioF();
    const QSize size = (QSizeF(window->size()) * ratio).toSize();
    if (!image || image->isNull() || image->width() < size.width() || image->height() < size.height())
        return {};
    QImage copy = image->copy(QRect(QPoint(0, 0), size));
    copy.setDevicePixelRatio(ratio);
    return copy;
}

} // namespace

QImage CaptureWindow(QWidget *window) {
    if (!window || window->size().isEmpty()) return {};
    QPixmap pixmap;
    if (screenReadable()) {
        // The screen must show the window freshly painted, nothing of a dialog just closed.
        // A picture rendered from the widgets below needs no repaint: it paints them itself.
        window->repaint();
        QCoreApplication::processEvents();
        pixmap = grabFromScreen(window);
    }
    if (!pixmap.isNull()) return pixmap.toImage();
    const QImage painted = paintedImage(window);
    if (!painted.isNull()) return painted;
    return window->grab().toImage();
}

QByteArray BitmapToJpeg(const QImage &image) {
    if (image.isNull()) return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", 90)) return {};
    return bytes;
}

QRectF printTargetRect(QSizeF printable, QSize imagePx) {
    if (printable.isEmpty() || imagePx.isEmpty()) return {};
    const QSizeF fitted = QSizeF(imagePx).scaled(printable, Qt::KeepAspectRatio);
    return QRectF(
        QPointF((printable.width() - fitted.width()) / 2, (printable.height() - fitted.height()) / 2),
        fitted);
}

bool HardPrint(QWidget *window) {
    const QImage picture = CaptureWindow(window);
    if (picture.isNull()) return false;

    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(u"HardCopy"_s);
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                                      QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter));
    printer.setCopyCount(1);
    printer.setPrintRange(QPrinter::AllPages);
    if (!Interaction::current().print(printer)) return false;

    QPainter painter;
    if (!painter.begin(&printer)) return false;
    // The painter's origin is the top-left corner of the printable area, in device pixels.
    const QRectF area = printer.pageLayout().paintRectPixels(printer.resolution());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(printTargetRect(area.size(), picture.size()), picture);
    return painter.end();
}
