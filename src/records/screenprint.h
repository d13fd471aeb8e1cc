#pragma once

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QSizeF>

class QWidget;

// The window as it is shown on the screen, frame and title bar included where the window system
// lets a program read the screen (X11). Where it does not (Wayland, the offscreen and minimal
// platforms) or the window is hidden, the window's own rendering of its client area stands in.
// The window is repainted first for a screen read. A null image for a null window or one of no
// size.
QImage CaptureWindow(QWidget *window);

// The image as a JPEG file's bytes at full size, quality 90; empty when it cannot be encoded
// (null image).
QByteArray BitmapToJpeg(const QImage &image);

// Where a picture of imagePx pixels goes in a printable area of the given size: scaled to fit
// keeping its aspect ratio, centred. The rectangle is in the area's own unit (millimetres,
// device pixels, ...) with the area's top-left corner at (0, 0). Empty when either size is empty.
QRectF printTargetRect(QSizeF printable, QSize imagePx);

// Prints a picture of window on one A4 landscape page (10 mm margins, one copy) through the
// print dialog of Interaction::current(). The picture is scaled smoothly to fit the printable
// area (277 x 190 mm unless the dialog changed the page), keeping its aspect ratio, centred.
// Each call captures the window anew. False, with nothing printed, when there is nothing to
// capture (no dialog is shown then), when the dialog is cancelled or the printer cannot start.
bool HardPrint(QWidget *window);
