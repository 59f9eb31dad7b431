#pragma once

#include "Color.h"

#include <QLabel>
#include <QTextLayout>

#include <cstdint>
#include <memory>

class QPainter;
class QTimer;

// A label that paints itself: an optional one-pixel frame, an optional shadow copy of the text
// drawn depth pixels to the lower right, and two blink modes driven by its own timer.
class ShadowLabel : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(TColor hiColor READ hiColor WRITE setHiColor)
    Q_PROPERTY(TColor loColor READ loColor WRITE setLoColor)
    Q_PROPERTY(Border border READ border WRITE setBorder)
    Q_PROPERTY(bool shadowVisible READ isShadowVisible WRITE setShadowVisible)
    Q_PROPERTY(int blinkInterval READ blinkInterval WRITE setBlinkInterval)
    Q_PROPERTY(Blink blink READ blink WRITE setBlink)
    Q_PROPERTY(TColor shadowColor READ shadowColor WRITE setShadowColor)
    Q_PROPERTY(std::uint8_t depth READ depth WRITE setDepth)
    Q_PROPERTY(TColor fontColor READ fontColor WRITE setFontColor)
    Q_PROPERTY(TColor color READ color WRITE setColor)
    Q_PROPERTY(bool transparent READ isTransparent WRITE setTransparent)
    Q_PROPERTY(bool showAccelChar READ showAccelChar WRITE setShowAccelChar)

public:
    enum Border { NoBorder, SingleBorder, RaisedBorder, LoweredBorder };
    Q_ENUM(Border)
    // BlinkText hides and shows the text in turn; BlinkHiLo alternates hiColor and loColor.
    enum Blink { NoBlink, BlinkText, BlinkHiLo };
    Q_ENUM(Blink)

    // The caption is drawn from a buffer of this many characters.
    static constexpr int maxCaptionLength = 255;

    explicit ShadowLabel(QWidget *parent = nullptr);

    TColor hiColor() const { return hiColor_; }
    void setHiColor(TColor color);
    TColor loColor() const { return loColor_; }
    void setLoColor(TColor color);
    Border border() const { return border_; }
    void setBorder(Border border);
    bool isShadowVisible() const { return shadowVisible_; }
    void setShadowVisible(bool visible);
    int blinkInterval() const { return blinkInterval_; }
    void setBlinkInterval(int milliseconds);
    Blink blink() const { return blink_; }
    void setBlink(Blink mode);
    TColor shadowColor() const { return shadowColor_; }
    void setShadowColor(TColor color);
    std::uint8_t depth() const { return depth_; }
    // Only 1 and 2 are taken; anything else is ignored.
    void setDepth(std::uint8_t depth);

    // The base label's look, in the toolkit's terms: text colour, background colour, whether
    // the background is left unpainted, and whether "&" marks a mnemonic.
    TColor fontColor() const { return fontColor_; }
    void setFontColor(TColor color);
    TColor color() const { return color_; }
    void setColor(TColor color);
    bool isTransparent() const { return transparent_; }
    void setTransparent(bool on);
    bool showAccelChar() const { return showAccelChar_; }
    void setShowAccelChar(bool on);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // A left-button press and release on the label, as the base label reports a click.
    void clicked();

public slots:
    // The timer's tick; public so the blink cycle can be driven without waiting.
    void blinkTimerTick();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    // Every repaint the label asks for goes through here.
    virtual void requestRepaint();

private:
    struct LaidOutText
    {
        std::unique_ptr<QTextLayout> layout;
        QList<int> mnemonics; // positions of the characters to underline
    };

    // Stores a new value and asks for a repaint; returns false, doing nothing, when the value
    // is the one already held.
    template<typename T> bool assignAndRepaint(T &member, const T &value)
    {
        if (member == value)
            return false;
        member = value;
        requestRepaint();
        return true;
    }

    LaidOutText layoutText(qreal width) const;
    void drawText(QPainter &painter, const LaidOutText &text, QPointF offset) const;
    void updateTimer();

    QTimer *blinkTimer_ = nullptr;
    TColor hiColor_ = clBlue;
    TColor loColor_ = clNavy;
    TColor savedColor_;
    bool shadowVisible_ = true;
    std::uint8_t depth_ = 1;
    Border border_ = NoBorder;
    int blinkInterval_ = 300;
    Blink blink_ = NoBlink;
    TColor shadowColor_ = clBtnHighlight;

    TColor fontColor_ = clWindowText;
    TColor color_ = clBtnFace;
    bool transparent_ = false;
    bool showAccelChar_ = true;
    bool clickPending_ = false;
};
