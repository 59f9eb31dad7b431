#pragma once

#include "Color.h"

#include <QLabel>
#include <QString>

class QEnterEvent;

// A label that behaves as a hyperlink: its text colour follows the pointer, and a press and a
// release on it ask for its URL, or its caption when the URL is empty, to be opened.
class UrlLabel : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(TColor normalColor READ normalColor WRITE setNormalColor)
    Q_PROPERTY(TColor hoverColor READ hoverColor WRITE setHoverColor)
    Q_PROPERTY(TColor pressedColor READ pressedColor WRITE setPressedColor)
    Q_PROPERTY(QString url READ url WRITE setUrl)

public:
    static constexpr QLatin1String defaultUrl { "labels.example.org" };

    explicit UrlLabel(QWidget *parent = nullptr);

    // The colour values take effect at the next pointer or button event, not at once.
    TColor normalColor() const { return normalColor_; }
    void setNormalColor(TColor color) { normalColor_ = color; }
    TColor hoverColor() const { return hoverColor_; }
    void setHoverColor(TColor color) { hoverColor_ = color; }
    TColor pressedColor() const { return pressedColor_; }
    void setPressedColor(TColor color) { pressedColor_ = color; }
    QString url() const { return url_; }
    void setUrl(const QString &url) { url_ = url; }

    bool isPressed() const { return pressed_; }

    TColor fontColor() const { return fontColor_; }
    void setFontColor(TColor color);

signals:
    // Emitted while the label still shows the pressed colour; the receiver opens the target.
    void openRequested(const QString &target);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void pointerEntered();
    void pointerLeft();
    void applyFontColor();

    TColor normalColor_ = clBlue;
    TColor hoverColor_ = clRed;
    TColor pressedColor_ = clRed;
    bool pressed_ = false;
    QString url_ = defaultUrl;

    TColor fontColor_ = clBlue;
    bool pointerInside_ = false;
    bool applyingFontColor_ = false;
};
