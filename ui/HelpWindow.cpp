#include "HelpWindow.h"

#include <QFontDatabase>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

namespace {

// Lines 3 and 6 end with a blank; the last line is empty.
constexpr const char *helpText[] = {
    "Zindrel v0.2",
    "",
    "Use this program to chat in local (?) networks. UDP/IP protocol is required, ",
    "it's installed with other IP protocols like TPC/IP.",
    "",
    "To chat, just run this program. You don't need to modify network options, ",
    "unless you know what are you doing.",
    "",
    "Note: Windows 95 is not supported.",
    "",
    "Have a fun !",
    "",
    "Oskarn",
    "",
};

// The layout is measured for the 11-pixel face it names. Where that face is missing, a condensed
// sans one pixel smaller takes about its width, so that every text stays within its control.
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

// A dialog frame shows no icon; an empty icon would fall back to the application's.
QIcon noIcon()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    return QIcon(pixmap);
}

} // namespace

TForm4::TForm4(QWidget *parent)
    : QDialog(parent,
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
            | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(QStringLiteral("Help..."));
    setWindowIcon(noIcon());
    setFont(layoutFont(QStringLiteral("MS Sans Serif")));
    setFixedSize(385, 265);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(8, 8, 369, 201);
    Memo1->setFont(layoutFont(QStringLiteral("Tahoma")));
    Memo1->setReadOnly(true);
    Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Memo1->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QPalette memoPalette = Memo1->palette();
    memoPalette.setColor(QPalette::Base, memoPalette.color(QPalette::Button));
    memoPalette.setColor(QPalette::Text, memoPalette.color(QPalette::WindowText));
    Memo1->setPalette(memoPalette);
    Memo1->setPlainText(helpLines().join(QLatin1Char('\n')));
    Memo1->installEventFilter(this);

    BitBtn1 = new QPushButton(checkMarkGlyph(), QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(152, 224, 75, 25);
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &TForm4::BitBtn1Click);

    setTabOrder(Memo1, BitBtn1);
}

const QStringList &TForm4::helpLines()
{
    static const QStringList lines = [] {
        QStringList list;
        for (const char *line : helpText)
            list.append(QString::fromLatin1(line));
        return list;
    }();
    return lines;
}

void TForm4::showNonModal()
{
    if (isVisible()) {
        bringToFront();
        return;
    }
    setWindowModality(Qt::NonModal);
    show();
    activateWindow();
}

int TForm4::showModalFromMainWindow()
{
    // A window left open by the Options dialog cannot be made modal; it is brought forward.
    if (isVisible()) {
        bringToFront();
        return QDialog::Rejected;
    }
    return exec();
}

void TForm4::FormShow()
{
    BitBtn1->setFocus();
}

void TForm4::BitBtn1Click()
{
    accept();
}

void TForm4::setVisible(bool visible)
{
    // Centred the first time only; afterwards the window reopens where it was left.
    if (visible && !placed_) {
        move(screen()->availableGeometry().center() - rect().center());
        placed_ = true;
    }
    QDialog::setVisible(visible);
}

void TForm4::showEvent(QShowEvent *event)
{
    if (!event->spontaneous())
        FormShow();
    QDialog::showEvent(event);
}

void TForm4::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape || event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TForm4::eventFilter(QObject *watched, QEvent *event)
{
    // The read-only memo would pass Enter on to the dialog, which would press OK.
    if (watched == Memo1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TForm4::bringToFront()
{
    raise();
    activateWindow();
}
