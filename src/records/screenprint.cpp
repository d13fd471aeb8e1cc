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

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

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

namespace {

// libjpeg reports a failure by calling error_exit, which must not return; it jumps back into
// the encoder's caller instead of ending the program.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf back;
};

[[noreturn]] void jpegFailed(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegError *>(info->err)->back, 1);
}

// Encodes the rows of an RGB32 image into info's destination; false when libjpeg failed. The
// jump target lives in this frame alone, which holds nothing a jump could leave half done.
bool compressRows(jpeg_compress_struct &info, JpegError &error, const QImage &image, int quality,
                  unsigned char **out, unsigned long *outSize) {
    if (setjmp(error.back)) return false;
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, out, outSize);
    info.image_width = JDIMENSION(image.width());
    info.image_height = JDIMENSION(image.height());
    info.input_components = 4;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    info.in_color_space = JCS_EXT_BGRX; // the bytes of an RGB32 pixel in memory
#else
    info.in_color_space = JCS_EXT_XRGB;
#endif
    jpeg_set_defaults(&info);
    info.density_unit = 1; // dots per inch
    info.X_density = UINT16(qRound(image.dotsPerMeterX() * 0.0254));
    info.Y_density = UINT16(qRound(image.dotsPerMeterY() * 0.0254));
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.constScanLine(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    return true;
}

// An RGB32 image as JPEG with the settings and density QImage::save(…, "JPEG", quality) uses,
// so the file is the one Qt would write, byte for byte; the pixels go in as they lie in memory,
// without a copy of each row in RGB first.
QByteArray encodeJpeg(const QImage &image, int quality) {
    jpeg_compress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegFailed;
    unsigned char *out = nullptr;
    unsigned long outSize = 0;
    QByteArray bytes;
    if (compressRows(info, error, image, quality, &out, &outSize))
        bytes = QByteArray(reinterpret_cast<const char *>(out), qsizetype(outSize));
    jpeg_destroy_compress(&info);
    std::free(out);
    return bytes;
}

} // namespace

QByteArray BitmapToJpeg(const QImage &image) {
    if (image.isNull()) return {};
    return encodeJpeg(
        image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32), 90);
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
