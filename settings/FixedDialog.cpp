#include "FixedDialog.h"

#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>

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
    // Centred on the screen the first time only; afterwards the dialog reopens where it was left.
    if (visible && !placed_) {
        move(screen()->availableGeometry().center() - rect().center());
        placed_ = true;
    }
    QDialog::setVisible(visible);
}

void FixedDialog::showEvent(QShowEvent *event)
{
    if (!event->spontaneous())
        FormShow();
    QDialog::showEvent(event);
}

void FixedDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape || event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Where the named face is missing, a condensed sans one pixel smaller takes about its width, so
// that every text stays within its control.
QFont layoutFont(const QString &family)
{
    if (QFontDatabase::hasFamily(family)) {
        QFont font(family);
        font.setPixelSize(11);
        return font;
    }
    QFont font(QStringLiteral("DejaVu Sans Condensed"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(10);
    return font;
}

QIcon checkMarkGlyph()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath tick;
    tick.moveTo(2.5, 8.5);
    tick.lineTo(6.0, 12.0);
    tick.lineTo(13.5, 3.5);
    painter.setPen(QPen(QColor(0, 128, 0), 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(tick);
    painter.end();
    return QIcon(pixmap);
}
