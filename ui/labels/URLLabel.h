#pragma once

#include "Color.h"

#include <QLabel>
#include <QString>

#include <functional>

class QEnterEvent;

// Hands a web address, a mail link or any other text to the desktop's default handler.
using ShellOpener = std::function<void(const QString &target)>;

// Opens the target through the current opener.
void shellOpen(const QString &target);
// Installs another opener (tests use it to see what would be opened) and returns the one it
// replaces. An empty function puts the desktop opener back.
ShellOpener setShellOpener(ShellOpener opener);

// A label that behaves as a hyperlink: its text colour follows the pointer, and a press and a
// release on it open its URL, or its caption when the URL is empty.
class TURLLabel : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(TColor ColorNormal READ ColorNormal WRITE setColorNormal)
    Q_PROPERTY(TColor ColorMoveOver READ ColorMoveOver WRITE setColorMoveOver)
    Q_PROPERTY(TColor ColorClick READ ColorClick WRITE setColorClick)
    Q_PROPERTY(QString URL READ URL WRITE setURL)

public:
    static inline const QString defaultURL = QStringLiteral("labels.example.org");

    explicit TURLLabel(QWidget *parent = nullptr);

    // The colour values take effect at the next pointer or button event, not at once.
    TColor ColorNormal() const { return ColorNormal_; }
    void setColorNormal(TColor color) { ColorNormal_ = color; }
    TColor ColorMoveOver() const { return ColorMoveOver_; }
    void setColorMoveOver(TColor color) { ColorMoveOver_ = color; }
    TColor ColorClick() const { return ColorClick_; }
    void setColorClick(TColor color) { ColorClick_ = color; }
    QString URL() const { return URL_; }
    void setURL(const QString &url) { URL_ = url; }

    bool Pressed() const { return Pressed_; }

    TColor FontColor() const { return FontColor_; }
    void setFontColor(TColor color);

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

    TColor ColorNormal_ = clBlue;
    TColor ColorMoveOver_ = clRed;
    TColor ColorClick_ = clRed;
    bool Pressed_ = false;
    QString URL_ = defaultURL;

    TColor FontColor_ = clBlue;
    bool pointerInside_ = false;
    bool applyingFontColor_ = false;
};
