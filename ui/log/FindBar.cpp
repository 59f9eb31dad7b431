/*
 * Builds the find strip and turns typing, clicks and keys in it into signals; the search runs
 * elsewhere, and its result comes back through showCount(), which sets the status text and the
 * field's colours. Keys take two ways in, an event filter on the field and the bar's own
 * keyPressEvent(), and both use stepByKey(), so that a key means the same on either way.
 */
#include "FindBar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>

namespace {

// The field's background while its text is not found: the light red that browsers use.
const QColor notFoundBase(255, 204, 204);

QToolButton *addButton(QWidget *bar, QHBoxLayout *layout, const QString &name,
    const QString &accessibleName, const QString &toolTip)
{
    auto *button = new QToolButton(bar);
    button->setObjectName(name);
    button->setAccessibleName(accessibleName);
    button->setToolTip(toolTip);
    button->setAutoRaise(true);
    // A click on a button leaves the focus in the field, so typing, Enter and Escape go on working
    // there.
    button->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(button);
    return button;
}

} // namespace

FindBar::FindBar(QWidget *parent)
    : QWidget(parent)
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 2, 2);
    layout->setSpacing(4);

    auto *label = new QLabel(tr("Fi&nd:"), this);
    layout->addWidget(label);
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("findField"));
    field_->setAccessibleName(tr("Find in the log"));
    field_->setClearButtonEnabled(true);
    // The filter sees the field's keys before the line edit does, so Enter and Escape can be taken
    // here.
    field_->installEventFilter(this);
    label->setBuddy(field_);
    layout->addWidget(field_, 1);
    // Taken before any colouring, since markNotFound() starts from this copy each time.
    fieldPalette_ = field_->palette();

    older_ = addButton(this, layout, QStringLiteral("findOlderButton"), tr("Older match"),
        tr("The next older match (F3, Enter)"));
    older_->setArrowType(Qt::UpArrow);
    newer_ = addButton(this, layout, QStringLiteral("findNewerButton"), tr("Newer match"),
        tr("The next newer match (Shift+F3, Shift+Enter)"));
    newer_->setArrowType(Qt::DownArrow);

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("findStatus"));
    // Room for a long count is reserved, so the field keeps its width while the status changes
    // between texts such as "2 of 7" and "Not found".
    status_->setMinimumWidth(
        status_->fontMetrics().horizontalAdvance(QStringLiteral("99999 of 99999")));
    layout->addWidget(status_);

    closeButton_ = addButton(
        this, layout, QStringLiteral("findCloseButton"), tr("Close"), tr("Close (Escape)"));
    closeButton_->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));

    connect(field_, &QLineEdit::textChanged, this, &FindBar::textChanged);
    connect(older_, &QToolButton::clicked, this, &FindBar::olderWanted);
    connect(newer_, &QToolButton::clicked, this, &FindBar::newerWanted);
    connect(closeButton_, &QToolButton::clicked, this, &FindBar::closeBar);
    setFocusProxy(field_);
}

QString FindBar::text() const
{
    return field_->text();
}

void FindBar::open()
{
    show();
    raise();
    field_->selectAll();
    field_->setFocus(Qt::ShortcutFocusReason);
}

void FindBar::closeBar()
{
    // isHidden() is true after an explicit hide, not when merely the window around the bar is
    // invisible. A second call stops here, so closed() goes out once for each closing.
    if (isHidden())
        return;
    hide();
    emit closed();
}

void FindBar::showCount(int current, int total)
{
    // Tested before the total: with an empty field a total of 0 means that nothing was sought, not
    // that it was not found.
    if (field_->text().isEmpty()) {
        status_->clear();
        markNotFound(false);
    } else if (total == 0) {
        status_->setText(tr("Not found"));
        markNotFound(true);
    } else {
        status_->setText(tr("%1 of %2").arg(current).arg(total));
        markNotFound(false);
    }
}

void FindBar::markNotFound(bool notFound)
{
    if (notFound == notFound_)
        return;
    notFound_ = notFound;
    QPalette palette = fieldPalette_;
    if (notFound) {
        palette.setColor(QPalette::Base, notFoundBase);
        // The text is set along with the base, as a theme with light text would be hard to read on
        // the light red.
        palette.setColor(QPalette::Text, Qt::black);
    }
    field_->setPalette(palette);
}

bool FindBar::stepByKey(const QKeyEvent &event)
{
    const bool enter = event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
    if (!enter && event.key() != Qt::Key_F3)
        return false;
    // Enter on the number pad carries KeypadModifier; left in, it would match neither case below.
    // Other modifiers, such as Ctrl, give false and leave the key to the usual handling.
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::NoModifier)
        emit olderWanted();
    else if (modifiers == Qt::ShiftModifier)
        emit newerWanted();
    else
        return false;
    return true;
}

bool FindBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            closeBar();
            return true;
        }
        if (stepByKey(*key))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

void FindBar::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        closeBar();
        return;
    }
    if (!stepByKey(*event))
        QWidget::keyPressEvent(event);
}
