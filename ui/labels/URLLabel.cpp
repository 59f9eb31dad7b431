#include "URLLabel.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QUrl>
#include <QtMath>

#include <utility>

namespace {

void openWithDesktop(const QString &target)
{
    // fromUserInput turns a bare host name such as "www.example.org" into a web address.
    QDesktopServices::openUrl(QUrl::fromUserInput(target));
}

ShellOpener &currentOpener()
{
    static ShellOpener opener = openWithDesktop;
    return opener;
}

} // namespace

void shellOpen(const QString &target)
{
    currentOpener()(target);
}

ShellOpener setShellOpener(ShellOpener opener)
{
    if (!opener)
        opener = openWithDesktop;
    return std::exchange(currentOpener(), std::move(opener));
}

TURLLabel::TURLLabel(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    // The font colour is carried by WindowText; on a button-faced parent Qt would otherwise paint
    // a label with ButtonText.
    setForegroundRole(QPalette::WindowText);
    QFont underlined = font();
    underlined.setBold(false);
    underlined.setItalic(false);
    underlined.setStrikeOut(false);
    underlined.setUnderline(true);
    setFont(underlined);
    setText(QStringLiteral("Click me!"));
    applyFontColor();
}

void TURLLabel::setFontColor(TColor color)
{
    if (color == FontColor_)
        return;
    FontColor_ = color;
    applyFontColor();
}

void TURLLabel::mousePressEvent(QMouseEvent *event)
{
    Pressed_ = true;
    setFontColor(ColorClick_);
    event->accept();
}

namespace {

// A point on the right or bottom edge itself still counts as inside.
bool isOutside(const QWidget &widget, const QPointF &position)
{
    const int x = qFloor(position.x());
    const int y = qFloor(position.y());
    return x < 0 || y < 0 || x > widget.width() || y > widget.height();
}

} // namespace

void TURLLabel::mouseReleaseEvent(QMouseEvent *event)
{
    if (isOutside(*this, event->position())) {
        setFontColor(ColorNormal_);
    } else {
        if (Pressed_)
            shellOpen(URL_.isEmpty() ? text() : URL_);
        setFontColor(ColorMoveOver_);
    }
    Pressed_ = false;
    event->accept();
}

void TURLLabel::mouseMoveEvent(QMouseEvent *event)
{
    // While a button is held the pointer stays grabbed and Qt reports no leave or enter, so the
    // label tells them from the moves itself.
    if (Pressed_) {
        const bool inside = !isOutside(*this, event->position());
        if (inside && !pointerInside_)
            pointerEntered();
        else if (!inside && pointerInside_)
            pointerLeft();
    }
    QLabel::mouseMoveEvent(event);
}

void TURLLabel::enterEvent(QEnterEvent *event)
{
    pointerEntered();
    QLabel::enterEvent(event);
}

void TURLLabel::leaveEvent(QEvent *event)
{
    pointerLeft();
    QLabel::leaveEvent(event);
}

void TURLLabel::pointerEntered()
{
    pointerInside_ = true;
    setFontColor(Pressed_ ? ColorClick_ : ColorMoveOver_);
}

void TURLLabel::pointerLeft()
{
    pointerInside_ = false;
    setFontColor(ColorNormal_);
}

void TURLLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && !applyingFontColor_)
        applyFontColor();
}

void TURLLabel::applyFontColor()
{
    // A system colour is looked up in the palette the label inherits, not in the one that
    // already carries the font colour: clWindowText must not resolve to the last link colour.
    const QPalette inherited
        = parentWidget() ? parentWidget()->palette() : QApplication::palette(this);
    QPalette lookup = palette();
    QPalette painted = palette();
    for (const auto group : { QPalette::Active, QPalette::Inactive }) {
        lookup.setColor(group, QPalette::WindowText, inherited.color(group, QPalette::WindowText));
        lookup.setCurrentColorGroup(group);
        painted.setColor(group, QPalette::WindowText, FontColor_.toQColor(lookup));
    }
    applyingFontColor_ = true;
    setPalette(painted);
    applyingFontColor_ = false;
    update();
}
