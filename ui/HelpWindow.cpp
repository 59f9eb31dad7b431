/*
 * A dialog of fixed size that shows a constant text in a read-only memo above an OK button. It can
 * be shown non-modally or run modally; both ways first check whether it is already visible and
 * then only bring it forward. An event filter on the memo keeps Enter from closing the dialog
 * while the text has the focus.
 */
#include "HelpWindow.h"

#include <QIcon>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>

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

} // namespace

TForm4::TForm4(QWidget *parent)
    : FixedDialog(parent)
{
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(QStringLiteral("Help..."));
    setFont(layoutFont(QStringLiteral("MS Sans Serif")));
    setFixedSize(385, 265);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(8, 8, 369, 201);
    Memo1->setFont(layoutFont(QStringLiteral("Tahoma")));
    Memo1->setReadOnly(true);
    // Has to follow setReadOnly(), which sets these flags itself; the keyboard flag lets the text
    // be selected without a mouse.
    Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Memo1->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QPalette memoPalette = Memo1->palette();
    // The memo takes the colours of the dialog's surface instead of those of an input field.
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
    // Built on the first call and kept for the run, so the returned reference stays valid.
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
    // Set before show(), since a change of modality takes effect only when a window is shown.
    setWindowModality(Qt::NonModal);
    show();
    activateWindow();
}

int TForm4::showModalFromMainWindow()
{
    // A window left open by the Options dialog cannot be made modal; it is brought forward.
    if (isVisible()) {
        bringToFront();
        // Returns at once, without waiting for the open window to be closed.
        return QDialog::Rejected;
    }
    return exec();
}

void TForm4::FormShow()
{
    // The memo comes first in the tab order, so the button is given the focus explicitly; Enter
    // then presses OK.
    BitBtn1->setFocus();
}

void TForm4::BitBtn1Click()
{
    // Hides the dialog and, when it was run modally, ends exec() with Accepted.
    accept();
}

bool TForm4::eventFilter(QObject *watched, QEvent *event)
{
    // The read-only memo would pass Enter on to the dialog, which would press OK.
    if (watched == Memo1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Returning true ends the key press here; other keys go on to the memo, so selecting and
        // copying still work.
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
