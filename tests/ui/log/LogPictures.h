#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

class LogView;

// What a log view draws, read back from its viewport.
QImage viewportImage(const LogView &log);
// Where a line's characters from one column to another stand in the viewport.
QRect textArea(const LogView &log, int line, int from, int to);
// How many columns of a rectangle of the image hold a pixel near the colour.
int columnsWith(const QImage &image, const QRect &area, QColor colour);
// How many pixels of a rectangle of the image are exactly of the colour.
int pixelsOf(const QImage &image, const QRect &area, QColor colour);
