/*
 * Draws a caption with its own layout and paint code, while QLabel still holds the text, font and
 * alignment. Setters store a changed value and ask for a repaint, and the blink tick goes through
 * setFontColor, so blinking takes the same path as a colour set from outside. sizeHint and
 * paintEvent both start from layoutText, so measuring and drawing agree on line breaks and removed
 * "&" marks. updateTimer derives the timer's state from blink_ and blinkInterval_ and has to run
 * after either changes.
 */
#include "ShadowLabel.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTextOption>
#include <QTimer>

#include <algorithm>
#include <cmath>

ShadowLabel::ShadowLabel(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    // setBlink reads this when BlinkHiLo is chosen, which can happen before BlinkText has ever
    // stored a colour.
    savedColor_ = fontColor_;

    blinkTimer_ = new QTimer(this);
    blinkTimer_->setObjectName(QStringLiteral("blinkTimer"));
    blinkTimer_->setInterval(blinkInterval_);
    connect(blinkTimer_, &QTimer::timeout, this, &ShadowLabel::blinkTimerTick);

    // Room for the shadow, once; a later automatic sizing measures the text alone.
    setGeometry(x(), y(), width() + depth_, height() + depth_);
}

void ShadowLabel::setHiColor(TColor color)
{
    assignAndRepaint(hiColor_, color);
}

void ShadowLabel::setLoColor(TColor color)
{
    assignAndRepaint(loColor_, color);
}

void ShadowLabel::setBorder(Border border)
{
    assignAndRepaint(border_, border);
}

void ShadowLabel::setShadowVisible(bool visible)
{
    assignAndRepaint(shadowVisible_, visible);
}

void ShadowLabel::setBlinkInterval(int milliseconds)
{
    if (milliseconds == blinkInterval_)
        return;
    // A QTimer with a zero interval would fire on every pass of the event loop, where the
    // toolkit's timer does not run at all; so it is stopped before the interval reaches it.
    if (milliseconds <= 0)
        blinkTimer_->stop();
    blinkTimer_->setInterval(std::max(milliseconds, 0)); // a running timer starts anew
    assignAndRepaint(blinkInterval_, milliseconds);
    // Runs after the store because it reads blinkInterval_: going from 0 to 500 with a blink mode
    // set starts the timer here.
    updateTimer();
}

void ShadowLabel::setBlink(Blink mode)
{
    if (mode == blink_)
        return;
    // Entering BlinkText keeps the colour that the tick later restores. Leaving it puts that
    // colour back, even when the last tick had hidden the text.
    if (mode == BlinkText)
        savedColor_ = fontColor_;
    else
        setFontColor(savedColor_);
    assignAndRepaint(blink_, mode);
    updateTimer();
}

void ShadowLabel::setShadowColor(TColor color)
{
    assignAndRepaint(shadowColor_, color);
}

void ShadowLabel::setDepth(std::uint8_t depth)
{
    if (depth == 1 || depth == 2)
        assignAndRepaint(depth_, depth);
}

void ShadowLabel::setFontColor(TColor color)
{
    assignAndRepaint(fontColor_, color);
}

void ShadowLabel::setColor(TColor color)
{
    assignAndRepaint(color_, color);
}

void ShadowLabel::setTransparent(bool on)
{
    assignAndRepaint(transparent_, on);
}

void ShadowLabel::setShowAccelChar(bool on)
{
    // Dropping or showing the "&" changes the text's width, so the parent layout has to ask for
    // the size hint again.
    if (assignAndRepaint(showAccelChar_, on))
        updateGeometry();
}

void ShadowLabel::blinkTimerTick()
{
    switch (blink_) {
    case BlinkHiLo:
        // Any colour other than hiColor_ leads to hiColor_ first, so a label in its ordinary
        // colour shows hi, then lo, then hi.
        setFontColor(fontColor_ == hiColor_ ? loColor_ : hiColor_);
        break;
    case BlinkText:
        // The text is hidden by giving it the background's colour; paint then skips it.
        setFontColor(fontColor_ == color_ ? savedColor_ : color_);
        break;
    case NoBlink:
        break;
    }
}

void ShadowLabel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        clickPending_ = true;
        event->accept();
        return;
    }
    QLabel::mousePressEvent(event);
}

void ShadowLabel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && clickPending_) {
        // Cleared before the signal, and also when the release falls outside the label, which ends
        // the click without reporting it.
        clickPending_ = false;
        event->accept();
        if (rect().contains(event->position().toPoint()))
            emit clicked();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

void ShadowLabel::requestRepaint()
{
    update();
}

void ShadowLabel::updateTimer()
{
    if (blink_ != NoBlink && blinkInterval_ > 0) {
        // A running timer is left alone, since start() would begin its current interval again.
        if (!blinkTimer_->isActive())
            blinkTimer_->start();
    } else {
        blinkTimer_->stop();
    }
}

ShadowLabel::LaidOutText ShadowLabel::layoutText(qreal width) const
{
    // The limit applies to the raw caption, so "&" marks and both halves of a CR LF pair count
    // towards it.
    const QString caption = text().left(maxCaptionLength);
    QString shown;
    shown.reserve(caption.size());
    LaidOutText result;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        QChar c = caption.at(i);
        if (c == u'\r') {
            if (i + 1 < caption.size() && caption.at(i + 1) == u'\n')
                ++i;
            c = QChar::LineSeparator;
        } else if (c == u'\n') {
            c = QChar::LineSeparator;
        } else if (c == u'&' && showAccelChar_) {
            // An "&" at the very end marks nothing and is dropped.
            if (++i == caption.size())
                break;
            c = caption.at(i);
            // The position is taken in the shown text, before the append: "Save &As" becomes "Save
            // As" with mnemonic 5, while "A&&B" becomes "A&B" with none.
            if (c != u'&')
                result.mnemonics.append(static_cast<int>(shown.size()));
        }
        shown.append(c);
    }

    result.layout = std::make_unique<QTextLayout>(shown, font(), this);
    QTextLayout &layout = *result.layout;
    // Only horizontal flags pass, so lines start at the top whatever the vertical alignment.
    QTextOption option(alignment() & (Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter));
    option.setWrapMode(QTextOption::WordWrap);
    option.setTabStopDistance(8 * QFontMetricsF(font(), this).averageCharWidth());
    layout.setTextOption(option);

    layout.beginLayout();
    qreal y = 0;
    // createLine returns an invalid line once the text is used up. Each line is placed below the
    // sum of the earlier heights.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return result;
}

void ShadowLabel::drawText(QPainter &painter, const LaidOutText &text, QPointF offset) const
{
    text.layout->draw(&painter, offset);
    // The mnemonic's underline is drawn apart from the text, so marking a character leaves the
    // shaping of its neighbours alone.
    const QFontMetricsF metrics(font(), this);
    for (const int position : text.mnemonics) {
        const QTextLine line = text.layout->lineForTextPosition(position);
        if (!line.isValid())
            continue;
        // Both edges are rounded separately to whole pixels: 10.4 and 17.6 give an underline from
        // 10 to 18. It takes the pen's colour, so the shadow's underline matches the shadow.
        const qreal left = line.cursorToX(position);
        const qreal right = line.cursorToX(position + 1);
        const qreal thickness = std::max<qreal>(1, std::round(metrics.lineWidth()));
        const qreal top = std::round(line.y() + line.ascent() + metrics.underlinePos());
        painter.fillRect(QRectF(offset.x() + std::round(left), offset.y() + top,
                             std::round(right) - std::round(left), thickness),
            painter.pen().color());
    }
}

QSize ShadowLabel::sizeHint() const
{
    // Automatic sizing measures the text as one unbroken run of lines.
    const auto text = layoutText(1e6);
    const QTextLayout &layout = *text.layout;
    // The lines were laid out a million units wide, so the width has to come from their natural
    // text width. Rounding up turns 41.2 into 42, so the last glyph is not cut or wrapped.
    qreal textWidth = 0;
    for (int i = 0; i < layout.lineCount(); ++i)
        textWidth = std::max(textWidth, layout.lineAt(i).naturalTextWidth());
    const qreal textHeight = layout.lineCount() > 0 ? layout.boundingRect().height()
                                                    : QFontMetricsF(font(), this).height();
    return QSize(static_cast<int>(std::ceil(textWidth)), static_cast<int>(std::ceil(textHeight)));
}

QSize ShadowLabel::minimumSizeHint() const
{
    return sizeHint();
}

void ShadowLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPalette &pal = palette();
    const int w = width();
    const int h = height();

    if (!transparent_)
        painter.fillRect(rect(), color_.toQColor(pal));

    if (border_ != NoBorder) {
        TColor first = clWindowFrame;
        TColor second = clWindowFrame;
        if (border_ == RaisedBorder) {
            first = clBtnHighlight;
            second = clBtnShadow;
        } else if (border_ == LoweredBorder) {
            first = clBtnShadow;
            second = clBtnHighlight;
        }
        // The box runs from (0, 0) to (W - 2, H - 2); the second colour owns the top-right and
        // bottom-left corners, and the last column and row stay unframed.
        painter.fillRect(QRect(0, 0, 1, h - 2), first.toQColor(pal));
        painter.fillRect(QRect(0, 0, w - 2, 1), first.toQColor(pal));
        painter.fillRect(QRect(w - 2, 0, 1, h - 1), second.toQColor(pal));
        painter.fillRect(QRect(0, h - 2, w - 1, 1), second.toQColor(pal));
    }

    // Background and frame are already painted, so BlinkText hides only the text and its shadow.
    if (fontColor_ == color_)
        return;

    // One layout, wrapped at the current width, serves both passes, so the shadow breaks its lines
    // where the text does.
    const auto text = layoutText(w);
    if (shadowVisible_) {
        painter.save();
        // With depth 2 in a label of 100 by 20, the shadow may touch columns 2 to 99 and rows 2 to
        // 19. It is drawn first so that the text covers it.
        painter.setClipRect(rect().translated(depth_, depth_) & rect());
        painter.setPen(shadowColor_.toQColor(pal));
        drawText(painter, text, QPointF(depth_, depth_));
        painter.restore();
    }
    painter.setClipRect(rect());
    // A disabled label greys only the text; the shadow keeps its colour.
    painter.setPen((isEnabled() ? fontColor_ : clGrayText).toQColor(pal));
    drawText(painter, text, QPointF(0, 0));
}
