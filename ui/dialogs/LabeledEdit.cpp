/*
 * Pairs a line edit with a caption label and a red warning frame. The label is a sibling of the
 * edit, not its child, so position, enabled state and description have to be passed on to it by
 * hand.
 */
#include "LabeledEdit.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPen>

#include <limits>

LabeledEdit::LabeledEdit(const QString &name, const QString &caption, QWidget *parent)
    : QLineEdit(parent)
    , label_(new QLabel(caption, parent))
{
    setObjectName(name);
    // QLineEdit's own limit would cut a longer value, and OK would save the cut text.
    setMaxLength(std::numeric_limits<int>::max());
    label_->setObjectName(name + QStringLiteral("Label"));
    label_->setBuddy(this);
    setAccessibleName(caption);
}

void LabeledEdit::place(int left, int top)
{
    setGeometry(left, top, 121, 21);
    const int labelHeight = label_->sizeHint().height();
    // With top 40 and a label 13 high, the label starts at 24 and ends 3 pixels above the edit.
    label_->setGeometry(left, top - 3 - labelHeight, label_->sizeHint().width(), labelHeight);
}

void LabeledEdit::setDescription(const QString &description)
{
    description_ = description;
    label_->setAccessibleDescription(description);
    updateDescription();
}

void LabeledEdit::setWarning(const QString &warning)
{
    if (warning == warning_)
        return;
    warning_ = warning;
    setToolTip(warning);
    updateDescription();
    update();
}

void LabeledEdit::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange)
        label_->setEnabled(isEnabled());
    QLineEdit::changeEvent(event);
}

void LabeledEdit::paintEvent(QPaintEvent *event)
{
    QLineEdit::paintEvent(event);
    if (warning_.isEmpty())
        return;
    QPainter painter(this);
    painter.setPen(QPen(QColor(220, 0, 0), 2));
    painter.setBrush(Qt::NoBrush);
    // The pen is 2 wide and centred on its path, so a path 1 pixel in paints exactly the outermost
    // two pixels and nothing is clipped.
    painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
}

void LabeledEdit::updateDescription()
{
    setAccessibleDescription(
        warning_.isEmpty() ? description_ : description_ + QLatin1Char(' ') + warning_);
}
