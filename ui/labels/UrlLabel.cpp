#include "UrlLabel.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QtMath>

namespace {

// A point on the right or bottom edge itself still counts as inside.
bool isOutside(const QWidget &widget, const QPointF &position)
{
    const int x = qFloor(position.x());
    const int y = qFloor(position.y());
    return x < 0 || y < 0 || x > widget.width() || y > widget.height();
}

} // namespace

UrlLabel::UrlLabel(QWidget *parent)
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
    setText(tr("Click me!"));
    applyFontColor();
}

void UrlLabel::setFontColor(TColor color)
{
    if (color == fontColor_)
        return;
    fontColor_ = color;
    applyFontColor();
}

void UrlLabel::mousePressEvent(QMouseEvent *event)
{
    pressed_ = true;
    setFontColor(pressedColor_);
    event->accept();
}

void UrlLabel::mouseReleaseEvent(QMouseEvent *event)
{
    if (isOutside(*this, event->position())) {
        setFontColor(normalColor_);
    } else {
        if (pressed_)
            emit openRequested(url_.isEmpty() ? text() : url_);
        setFontColor(hoverColor_);
    }
    pressed_ = false;
    event->accept();
}

void UrlLabel::mouseMoveEvent(QMouseEvent *event)
{
    // While a button is held the pointer stays grabbed and Qt reports no leave or enter, so the
    // label tells them from the moves itself.
    if (pressed_) {
        const bool inside = !isOutside(*this, event->position());
        if (inside && !pointerInside_)
            pointerEntered();
        else if (!inside && pointerInside_)
            pointerLeft();
    }
    QLabel::mouseMoveEvent(event);
}

void UrlLabel::enterEvent(QEnterEvent *event)
{
    pointerEntered();
    QLabel::enterEvent(event);
}

void UrlLabel::leaveEvent(QEvent *event)
{
    pointerLeft();
    QLabel::leaveEvent(event);
}

void UrlLabel::pointerEntered()
{
    pointerInside_ = true;
    setFontColor(pressed_ ? pressedColor_ : hoverColor_);
}

void UrlLabel::pointerLeft()
{
    pointerInside_ = false;
    setFontColor(normalColor_);
}

void UrlLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && !applyingFontColor_)
        applyFontColor();
}

void UrlLabel::applyFontColor()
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
        painted.setColor(group, QPalette::WindowText, fontColor_.toQColor(lookup));
    }
    applyingFontColor_ = true;
    setPalette(painted);
    applyingFontColor_ = false;
    update();
}
