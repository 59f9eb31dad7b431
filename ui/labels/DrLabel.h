#pragma once

#include "Color.h"

#include <QLabel>
#include <QTextLayout>

#include <cstdint>
#include <memory>

class QPainter;
class QTimer;

// A label that paints itself: an optional one-pixel frame, an optional shadow copy of the text
// drawn Deep pixels to the lower right, and two blink modes driven by its own timer.
class TDRLabel : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(TColor HiColor READ HiColor WRITE setHiColor)
    Q_PROPERTY(TColor LoColor READ LoColor WRITE setLoColor)
    Q_PROPERTY(TDRBorder Border READ Border WRITE setBorder)
    Q_PROPERTY(bool Ctl3D READ Ctl3D WRITE setCtl3D)
    Q_PROPERTY(int BlinkInterval READ BlinkInterval WRITE setBlinkInterval)
    Q_PROPERTY(TDRBlink Blink READ Blink WRITE setBlink)
    Q_PROPERTY(TColor ShadowColor READ ShadowColor WRITE setShadowColor)
    Q_PROPERTY(std::uint8_t Deep READ Deep WRITE setDeep)
    Q_PROPERTY(TColor FontColor READ FontColor WRITE setFontColor)
    Q_PROPERTY(TColor Color READ Color WRITE setColor)
    Q_PROPERTY(bool Transparent READ Transparent WRITE setTransparent)
    Q_PROPERTY(bool ShowAccelChar READ ShowAccelChar WRITE setShowAccelChar)

public:
    enum TDRBorder { boNone, boSingle, boRaised, boLowered };
    Q_ENUM(TDRBorder)
    enum TDRBlink { blNone, blBlink, blHiLo };
    Q_ENUM(TDRBlink)

    // The caption is drawn from a buffer of this many characters.
    static constexpr int maxCaptionLength = 255;

    explicit TDRLabel(QWidget *parent = nullptr);

    TColor HiColor() const { return HiColor_; }
    void setHiColor(TColor color);
    TColor LoColor() const { return LoColor_; }
    void setLoColor(TColor color);
    TDRBorder Border() const { return Border_; }
    void setBorder(TDRBorder border);
    bool Ctl3D() const { return Ctl3D_; }
    void setCtl3D(bool on);
    int BlinkInterval() const { return BlinkInterval_; }
    void setBlinkInterval(int milliseconds);
    TDRBlink Blink() const { return Blink_; }
    void setBlink(TDRBlink mode);
    TColor ShadowColor() const { return ShadowColor_; }
    void setShadowColor(TColor color);
    std::uint8_t Deep() const { return Deep_; }
    // Only 1 and 2 are taken; anything else is ignored.
    void setDeep(std::uint8_t deep);

    // The base label's look, in the toolkit's terms: text colour, background colour, whether
    // the background is left unpainted, and whether "&" marks a mnemonic.
    TColor FontColor() const { return FontColor_; }
    void setFontColor(TColor color);
    TColor Color() const { return Color_; }
    void setColor(TColor color);
    bool Transparent() const { return Transparent_; }
    void setTransparent(bool on);
    bool ShowAccelChar() const { return ShowAccelChar_; }
    void setShowAccelChar(bool on);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // A left-button press and release on the label, as the base label reports a click.
    void clicked();

public slots:
    // The timer's tick; public so the blink cycle can be driven without waiting.
    void BlinkTimerTick();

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
    LaidOutText layoutText(qreal width) const;
    void drawText(QPainter &painter, const LaidOutText &text, QPointF offset) const;
    void updateTimer();

    QTimer *BlinkTimer_ = nullptr;
    TColor HiColor_ = clBlue;
    TColor LoColor_ = clNavy;
    TColor SavedColor_;
    bool Ctl3D_ = true;
    std::uint8_t Deep_ = 1;
    TDRBorder Border_ = boNone;
    int BlinkInterval_ = 300;
    TDRBlink Blink_ = blNone;
    TColor ShadowColor_ = clBtnHighlight;

    TColor FontColor_ = clWindowText;
    TColor Color_ = clBtnFace;
    bool Transparent_ = false;
    bool ShowAccelChar_ = true;
    bool clickPending_ = false;
};

using TDRBorder = TDRLabel::TDRBorder;
using TDRBlink = TDRLabel::TDRBlink;
using enum TDRLabel::TDRBorder;
using enum TDRLabel::TDRBlink;
