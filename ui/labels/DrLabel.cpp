/*
 * Paints a caption with its frame, shadow and blinking instead of leaving the drawing to QLabel.
 * The setters store a changed value and ask for a repaint, and paintEvent reads the stored state
 * afresh. The timer's tick blinks by changing the text colour through the same setter, so it needs
 * no drawing code of its own. Painting and automatic sizing share one layout routine, which keeps
 * line breaks and mnemonics the same in both.
 */
#include "DrLabel.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTextOption>
#include <QTimer>

#include <algorithm>
#include <cmath>

TDRLabel::TDRLabel(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    // SavedColor_ would otherwise be zero, plain black, and a first switch to blHiLo would put
    // that in place of the text colour.
    SavedColor_ = FontColor_;

    BlinkTimer_ = new QTimer(this);
    BlinkTimer_->setObjectName(QStringLiteral("BlinkTimer"));
    BlinkTimer_->setInterval(BlinkInterval_);
    connect(BlinkTimer_, &QTimer::timeout, this, &TDRLabel::BlinkTimerTick);

    // Room for the shadow, once; a later automatic sizing measures the text alone.
    setGeometry(x(), y(), width() + Deep_, height() + Deep_);
}

void TDRLabel::setHiColor(TColor color)
{
    if (color == HiColor_)
        return;
    HiColor_ = color;
    requestRepaint();
}

void TDRLabel::setLoColor(TColor color)
{
    if (color == LoColor_)
        return;
    LoColor_ = color;
    requestRepaint();
}

void TDRLabel::setBorder(TDRBorder border)
{
    if (border == Border_)
        return;
    Border_ = border;
    requestRepaint();
}

void TDRLabel::setCtl3D(bool on)
{
    if (on == Ctl3D_)
        return;
    Ctl3D_ = on;
    requestRepaint();
}

void TDRLabel::setBlinkInterval(int milliseconds)
{
    if (milliseconds == BlinkInterval_)
        return;
    BlinkInterval_ = milliseconds;
    // A QTimer with a zero interval would fire on every pass of the event loop, where the
    // toolkit's timer does not run at all; so it is stopped before the interval reaches it.
    if (milliseconds <= 0)
        BlinkTimer_->stop();
    BlinkTimer_->setInterval(std::max(milliseconds, 0)); // a running timer starts anew
    // Going from 0 to 300 while a blink mode is set starts the timer here; with blNone it stays
    // stopped.
    updateTimer();
    requestRepaint();
}

void TDRLabel::setBlink(TDRBlink mode)
{
    if (mode == Blink_)
        return;
    Blink_ = mode;
    // Entering blBlink remembers the visible colour. Any other mode puts it back, so text caught
    // in its hidden phase, when FontColor_ equals Color_, reappears.
    if (mode == blBlink)
        SavedColor_ = FontColor_;
    else
        setFontColor(SavedColor_);
    // Blink_ must already hold the new mode, because updateTimer decides from it. Switching
    // between the two blink modes leaves a running timer undisturbed.
    updateTimer();
    requestRepaint();
}

void TDRLabel::setShadowColor(TColor color)
{
    if (color == ShadowColor_)
        return;
    ShadowColor_ = color;
    requestRepaint();
}

void TDRLabel::setDeep(std::uint8_t deep)
{
    if (deep == Deep_)
        return;
    if (deep != 1 && deep != 2)
        return;
    Deep_ = deep;
    requestRepaint();
}

void TDRLabel::setFontColor(TColor color)
{
    if (color == FontColor_)
        return;
    FontColor_ = color;
    requestRepaint();
}

void TDRLabel::setColor(TColor color)
{
    if (color == Color_)
        return;
    Color_ = color;
    requestRepaint();
}

void TDRLabel::setTransparent(bool on)
{
    if (on == Transparent_)
        return;
    Transparent_ = on;
    requestRepaint();
}

void TDRLabel::setShowAccelChar(bool on)
{
    if (on == ShowAccelChar_)
        return;
    ShowAccelChar_ = on;
    // The size hint depends on this setting: "&Open" is measured as four characters when it is on
    // and as five when it is off.
    updateGeometry();
    requestRepaint();
}

void TDRLabel::BlinkTimerTick()
{
    switch (Blink_) {
    case blHiLo:
        // Any colour other than HiColor_ goes to HiColor_ first. With the defaults the text runs
        // from clWindowText to clBlue, then clNavy, then clBlue again.
        setFontColor(FontColor_ == HiColor_ ? LoColor_ : HiColor_);
        break;
    case blBlink:
        // The text is hidden by giving it the background's colour; paint then skips it.
        setFontColor(FontColor_ == Color_ ? SavedColor_ : Color_);
        break;
    // The timer is stopped in this mode, but the slot is public, so a direct call must change
    // nothing.
    case blNone:
        break;
    }
}

void TDRLabel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        clickPending_ = true;
        event->accept();
        return;
    }
    QLabel::mousePressEvent(event);
}

void TDRLabel::mouseReleaseEvent(QMouseEvent *event)
{
    // A release counts only after a press on this label. One that ends outside the label is still
    // consumed and clears the pending press, but emits no click.
    if (event->button() == Qt::LeftButton && clickPending_) {
        clickPending_ = false;
        event->accept();
        if (rect().contains(event->position().toPoint()))
            emit clicked();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

void TDRLabel::requestRepaint()
{
    // update() merges requests until the next paint event, so setBlink may ask twice, once through
    // setFontColor, and still cause one repaint.
    update();
}

void TDRLabel::updateTimer()
{
    if (Blink_ != blNone && BlinkInterval_ > 0) {
        // Calling start() on an active timer would restart its interval and delay the next tick.
        if (!BlinkTimer_->isActive())
            BlinkTimer_->start();
    } else {
        BlinkTimer_->stop();
    }
}

// Builds the displayed text first, then breaks it into lines of the given width. Mnemonic
// positions index the displayed text, not the caption: "&Save && E&xit" becomes "Save & Exit" with
// mnemonics at 0 and 8. The length limit applies to the raw caption, so ampersands count towards
// it.
TDRLabel::LaidOutText TDRLabel::layoutText(qreal width) const
{
    const QString caption = text().left(maxCaptionLength);
    QString shown;
    shown.reserve(caption.size());
    LaidOutText result;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        QChar c = caption.at(i);
        if (c == u'\r') {
            // A carriage return with its line feed makes one break, not two. QTextLayout breaks
            // lines at the line separator character, hence the replacement.
            if (i + 1 < caption.size() && caption.at(i + 1) == u'\n')
                ++i;
            c = QChar::LineSeparator;
        } else if (c == u'\n') {
            c = QChar::LineSeparator;
        } else if (c == u'&' && ShowAccelChar_) {
            // A lone "&" at the very end has nothing to mark and is dropped: "Save&" shows as
            // "Save".
            if (++i == caption.size())
                break;
            c = caption.at(i);
            if (c != u'&')
                result.mnemonics.append(static_cast<int>(shown.size()));
        }
        shown.append(c);
    }

    // QTextLayout cannot be copied, so it lives on the heap and its ownership moves out with the
    // result.
    result.layout = std::make_unique<QTextLayout>(shown, font(), this);
    QTextLayout &layout = *result.layout;
    // Only the horizontal flags are passed on; lines are stacked from y = 0, so vertical alignment
    // has no effect.
    QTextOption option(alignment() & (Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter));
    option.setWrapMode(QTextOption::WordWrap);
    option.setTabStopDistance(8 * QFontMetricsF(font(), this).averageCharWidth());
    layout.setTextOption(option);

    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before the height is read, since it decides which text falls on
        // the line.
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return result;
}

void TDRLabel::drawText(QPainter &painter, const LaidOutText &text, QPointF offset) const
{
    text.layout->draw(&painter, offset);
    // The mnemonic's underline is drawn apart from the text, so marking a character leaves the
    // shaping of its neighbours alone.
    const QFontMetricsF metrics(font(), this);
    for (const int position : text.mnemonics) {
        // In wrapped text the mnemonic may sit on a later line, so the line is looked up for each
        // position, and its own y places the underline.
        const QTextLine line = text.layout->lineForTextPosition(position);
        if (!line.isValid())
            continue;
        const qreal left = line.cursorToX(position);
        const qreal right = line.cursorToX(position + 1);
        const qreal thickness = std::max<qreal>(1, std::round(metrics.lineWidth()));
        const qreal top = std::round(line.y() + line.ascent() + metrics.underlinePos());
        painter.fillRect(QRectF(offset.x() + std::round(left), offset.y() + top,
                             std::round(right) - std::round(left), thickness),
            painter.pen().color());
    }
}

QSize TDRLabel::sizeHint() const
{
    // Automatic sizing measures the text as one unbroken run of lines.
    const auto text = layoutText(1e6);
    const QTextLayout &layout = *text.layout;
    qreal textWidth = 0;
    // The natural width is what the text really takes up; the lines themselves were given a width
    // of a million, so only explicit breaks split them.
    for (int i = 0; i < layout.lineCount(); ++i)
        textWidth = std::max(textWidth, layout.lineAt(i).naturalTextWidth());
    const qreal textHeight = layout.lineCount() > 0 ? layout.boundingRect().height()
                                                    : QFontMetricsF(font(), this).height();
    // Rounding up matters: a 40.2 pixel line cut to 40 would wrap when painted at that width.
    return QSize(static_cast<int>(std::ceil(textWidth)), static_cast<int>(std::ceil(textHeight)));
}

QSize TDRLabel::minimumSizeHint() const
{
    return sizeHint();
}

void TDRLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPalette &pal = palette();
    const int w = width();
    const int h = height();

    if (!Transparent_)
        painter.fillRect(rect(), Color_.toQColor(pal));

    if (Border_ != boNone) {
        TColor first = clWindowFrame;
        TColor second = clWindowFrame;
        if (Border_ == boRaised) {
            first = clBtnHighlight;
            second = clBtnShadow;
        } else if (Border_ == boLowered) {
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

    const TColor fontColor = FontColor_;
    // This is the hidden phase of blBlink. Background and frame are already painted, and returning
    // here leaves out the shadow too, which would otherwise betray the text.
    if (fontColor == Color_)
        return;

    const auto text = layoutText(w);
    if (Ctl3D_) {
        painter.save();
        // The shadow goes first so that the text covers it. Its clip moves with it but stays
        // inside the label, and restore() drops that clip and the shadow pen.
        painter.setClipRect(rect().translated(Deep_, Deep_) & rect());
        painter.setPen(ShadowColor_.toQColor(pal));
        drawText(painter, text, QPointF(Deep_, Deep_));
        painter.restore();
    }
    painter.setClipRect(rect());
    // A disabled label is drawn grey whatever colour the blinking has reached.
    painter.setPen((isEnabled() ? fontColor : clGrayText).toQColor(pal));
    drawText(painter, text, QPointF(0, 0));
}
