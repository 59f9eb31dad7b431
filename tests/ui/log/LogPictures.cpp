/*
 * Turns a log view's viewport into an image and counts pixels of a colour in the rectangle that a
 * run of characters covers, so tests can check what was drawn.
 */
#include "LogPictures.h"

#include "log/LogView.h"

#include <cstdlib>

namespace {

bool isNear(QRgb pixel, QColor colour)
{
    return std::abs(qRed(pixel) - colour.red()) < 60
        && std::abs(qGreen(pixel) - colour.green()) < 60
        && std::abs(qBlue(pixel) - colour.blue()) < 60;
}

} // namespace

QImage viewportImage(const LogView &log)
{
    // RGB32 has no transparency, so each pixel reads as opaque and can equal a plain QColor in
    // pixelsOf().
    return log.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QRect textArea(const LogView &log, int line, int from, int to)
{
    const QRect start = log.caretRect({ line, from });
    const QRect end = log.caretRect({ line, to });
    // Both corners are inclusive, hence the - 1: carets at 48 and 88 give pixels 48 to 87.
    return { QPoint(start.left(), start.top()), QPoint(end.left() - 1, start.bottom()) };
}

int columnsWith(const QImage &image, const QRect &area, QColor colour)
{
    int columns = 0;
    // Clipped, as pixels outside the image cannot be read.
    const QRect inside = area.intersected(image.rect());
    for (int x = inside.left(); x <= inside.right(); ++x) {
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            if (isNear(image.pixel(x, y), colour)) {
                ++columns;
                break;
            }
        }
    }
    return columns;
}

int pixelsOf(const QImage &image, const QRect &area, QColor colour)
{
    int pixels = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (image.pixelColor(x, y) == colour)
                ++pixels;
        }
    }
    return pixels;
}
