/*
 * Builds the Help window's controls once and then shows that same window in one of two ways,
 * non-modal or through exec(). Both ways first check whether it is already visible and, if so,
 * only bring it forward. The text is put together from a version line and a table of marked
 * strings that are translated when the lines are asked for. An event filter on the text keeps
 * Enter from reaching the default button.
 */
#include "HelpWindow.h"

#include "ZindrelVersion.h"
#include "widgets/DialogLook.h"

#include <QIcon>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// After the title line. Lines 3 and 6 end with a blank; the last line is empty.
constexpr const char *helpTextBody[] = {
    "",
    QT_TRANSLATE_NOOP("HelpWindow",
        "Use this program to chat in local (?) networks. UDP/IP protocol is required, "),
    QT_TRANSLATE_NOOP("HelpWindow", "it's installed with other IP protocols like TPC/IP."),
    "",
    QT_TRANSLATE_NOOP(
        "HelpWindow", "To chat, just run this program. You don't need to modify network options, "),
    QT_TRANSLATE_NOOP("HelpWindow", "unless you know what are you doing."),
    "",
    QT_TRANSLATE_NOOP("HelpWindow", "Note: Windows 95 is not supported."),
    "",
    QT_TRANSLATE_NOOP("HelpWindow", "Have a fun !"),
    "",
    QT_TRANSLATE_NOOP("HelpWindow", "Oskarn"),
    "",
};

} // namespace

HelpWindow::HelpWindow(QWidget *parent)
    : FixedDialog(parent)
{
    setObjectName(QStringLiteral("helpWindow"));
    setWindowTitle(tr("Help..."));
    setFont(layoutFont(QStringLiteral("MS Sans Serif")));
    setFixedSize(385, 265);

    helpText_ = new QPlainTextEdit(this);
    helpText_->setObjectName(QStringLiteral("helpText"));
    helpText_->setGeometry(8, 8, 369, 201);
    helpText_->setFont(layoutFont(QStringLiteral("Tahoma")));
    helpText_->setReadOnly(true);
    // Comes after setReadOnly(), which replaces the interaction flags itself; in the other order
    // the choice made here would be lost.
    helpText_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    helpText_->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    helpText_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    helpText_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    helpText_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QPalette textPalette = helpText_->palette();
    // The text takes the button colour as its background, and the window's text colour to go with
    // it, so that it reads as part of the dialog and not as a field to fill in.
    textPalette.setColor(QPalette::Base, textPalette.color(QPalette::Button));
    textPalette.setColor(QPalette::Text, textPalette.color(QPalette::WindowText));
    helpText_->setPalette(textPalette);
    helpText_->setPlainText(helpLines().join(QLatin1Char('\n')));
    helpText_->installEventFilter(this);
    helpText_->setAccessibleName(tr("Help text"));
    helpText_->setAccessibleDescription(tr("What Zindrel is for and how to use it; read-only."));

    okButton_ = new QPushButton(checkMarkGlyph(), tr("OK"), this);
    okButton_->setObjectName(QStringLiteral("okButton"));
    okButton_->setGeometry(152, 224, 75, 25);
    okButton_->setDefault(true);
    okButton_->setAccessibleName(tr("OK"));
    okButton_->setAccessibleDescription(tr("Closes the help window."));
    connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);

    setTabOrder(helpText_, okButton_);
}

QStringList HelpWindow::helpLines()
{
    QStringList lines { tr("Zindrel v%1").arg(QLatin1String(Zindrel::version)) };
    // The empty lines are spacing, with nothing to translate.
    for (const char *line : helpTextBody)
        lines.append(*line ? tr(line) : QString());
    return lines;
}

void HelpWindow::showNonModal()
{
    if (isVisible()) {
        bringToFront();
        return;
    }
    // Qt applies a change of modality only when a window is next shown, so this has to come before
    // show().
    setWindowModality(Qt::NonModal);
    show();
    activateWindow();
}

int HelpWindow::execOrRaise()
{
    // A window left open by the Options dialog cannot be made modal; it is brought forward.
    if (isVisible()) {
        bringToFront();
        return QDialog::Rejected;
    }
    return exec();
}

void HelpWindow::prepareToShow()
{
    // The same window is shown again and again, so the focus may have been left in the text; this
    // puts it back on OK.
    okButton_->setFocus();
}

bool HelpWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The read-only text would pass Enter on to the dialog, which would press OK.
    if (watched == helpText_ && event->type() == QEvent::KeyPress) {
        // Only key presses in the text are swallowed; Enter on the OK button still closes the
        // window.
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return true;
    }
    return FixedDialog::eventFilter(watched, event);
}

void HelpWindow::bringToFront()
{
    // raise() changes only the stacking order; activateWindow() asks for the keyboard focus as
    // well.
    raise();
    activateWindow();
}
