/*
 * Shows a fixed-size dialog whose first setVisible(true) also places it; each show event that the
 * program itself causes runs prepareToShow() before QDialog handles it.
 */
#include "FixedDialog.h"

#include "WindowPlacement.h"

#include <QIcon>
#include <QKeyEvent>
#include <QPixmap>

namespace {

// A dialog frame shows no icon; an empty icon would fall back to the application's.
QIcon noIcon()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    return QIcon(pixmap);
}

} // namespace

FixedDialog::FixedDialog(QWidget *parent)
    : QDialog(parent,
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
            | Qt::MSWindowsFixedSizeDialogHint)
{
    setWindowIcon(noIcon());
}

void FixedDialog::setVisible(bool visible)
{
    if (visible)
        placement_.show(this);
    QDialog::setVisible(visible);
}

void FixedDialog::showEvent(QShowEvent *event)
{
    // Spontaneous show events come from the window system, as when a minimised window is restored,
    // and are no new showing.
    if (!event->spontaneous())
        prepareToShow();
    QDialog::showEvent(event);
}

void FixedDialog::keyPressEvent(QKeyEvent *event)
{
    // QDialog would reject, and so hide, the dialog on these keys.
    if (event->key() == Qt::Key_Escape || event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
