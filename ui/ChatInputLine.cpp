#include "ChatInputLine.h"

#include <QColor>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>

#include <limits>
#include <utility>

namespace {

// Where the backdrop stays: the whole width of the line, clear of the top and bottom rows where
// the frame's rounded corners let what lies behind show through.
constexpr QMargins backdropInset(0, 3, 0, 3);
// The frame while the text is too long to send.
constexpr QColor overBudgetFrame(0xc0, 0x00, 0x00);
// The name of the one person written to stands out from the text in a tag of its own; a long
// name gives way to the text, down to this share of the line's width.
constexpr auto recipientTagStyle
    = "QLabel { color: white; background: #6a3d9a; border-radius: 2px; padding: 0 %1px; }";
constexpr int recipientTagPadding = 3;
constexpr int recipientTagShare = 2; // of 5
constexpr int recipientTagGap = 3;

bool isEnter(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

} // namespace

ChatInputLine::ChatInputLine(std::size_t maxLineBytes, LineMeasure measure, QWidget *parent)
    : QLineEdit(parent)
    , maxLineBytes_(maxLineBytes)
    , measure_(std::move(measure))
{
    setMaxLength(std::numeric_limits<int>::max());
    setRecipient({});
    // The blinking cursor repaints what lies under it. An opaque backdrop inside the line's
    // frame, where the line paints its own base anyway, ends that repaint there rather than at
    // the parent, whose frame and title would otherwise be drawn twice a second while the window
    // sits idle. It follows the line's place and never shows.
    if (parent) {
        backdrop_ = new QWidget(parent);
        backdrop_->setObjectName(QStringLiteral("inputLineBackdrop"));
        backdrop_->setAutoFillBackground(true);
        backdrop_->setBackgroundRole(QPalette::Base);
        backdrop_->lower();
    }
    connect(this, &QLineEdit::textChanged, this, &ChatInputLine::updateByteBudget);
}

QString ChatInputLine::byteBudgetText(std::size_t bytes, std::size_t maxLineBytes)
{
    if (bytes > maxLineBytes) {
        const std::size_t excess = bytes - maxLineBytes;
        return excess == 1 ? tr("1 byte too long") : tr("%1 bytes too long").arg(excess);
    }
    const std::size_t left = maxLineBytes - bytes;
    if (left > byteBudgetWarning)
        return {};
    return left == 1 ? tr("1 byte left") : tr("%1 bytes left").arg(left);
}

void ChatInputLine::updateByteBudget()
{
    const QString line = text();
    const std::size_t bytes = line.isEmpty() ? 0 : measure_(line);
    const QString budget = line.isEmpty() ? QString() : byteBudgetText(bytes, maxLineBytes_);
    // A frame of the line's own size, so that nothing moves when it turns red. Set only when it
    // changes, since every new style sheet polishes the line anew.
    const QString frame = bytes > maxLineBytes_
        ? QStringLiteral("QLineEdit { border: 2px solid %1; }").arg(overBudgetFrame.name())
        : QString();
    if (styleSheet() != frame)
        setStyleSheet(frame);
    if (budget != budget_) {
        budget_ = budget;
        emit byteBudgetChanged(budget_);
    }
}

void ChatInputLine::setRecipient(const QString &name)
{
    recipient_ = name;
    if (name.isEmpty()) {
        setAccessibleName(tr("Line to send"));
        setAccessibleDescription(tr("Enter sends the line to everyone on the network; "
                                    "Up and Down step through the lines sent before"));
    } else {
        setAccessibleName(tr("Line to send to %1 only").arg(name));
        setAccessibleDescription(tr("Enter sends the line to %1 alone; Escape in the empty line "
                                    "writes to everyone again; Up and Down step through the "
                                    "lines sent before")
                                     .arg(name));
    }
    if (!recipientLabel_ && !name.isEmpty()) {
        // Inside the line, so that the window keeps its size and layout.
        recipientLabel_ = new QLabel(this);
        recipientLabel_->setObjectName(QStringLiteral("recipientLabel"));
        recipientLabel_->setTextFormat(Qt::PlainText);
        // A click on it places the cursor, as anywhere else in the line.
        recipientLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
        recipientLabel_->setStyleSheet(
            QString::fromLatin1(recipientTagStyle).arg(recipientTagPadding));
        recipientLabel_->setAccessibleName(tr("Written to"));
        recipientLabel_->setAccessibleDescription(tr("The one person the line is sent to"));
    }
    if (recipientLabel_)
        placeRecipientLabel();
}

void ChatInputLine::placeRecipientLabel()
{
    if (recipient_.isEmpty()) {
        recipientLabel_->hide();
        setTextMargins(0, 0, 0, 0);
        setToolTip({});
        return;
    }
    const QString whole = tr("To %1 only").arg(recipient_);
    const QFontMetrics metrics = recipientLabel_->fontMetrics();
    const int widest = width() * recipientTagShare / 5 - 2 * recipientTagPadding;
    recipientLabel_->setText(metrics.elidedText(whole, Qt::ElideMiddle, widest));
    // The tag passes the mouse on to the line, so the line has the whole name as its tooltip.
    setToolTip(whole);
    const QRect inside = rect() - backdropInset;
    const int labelWidth = recipientLabel_->sizeHint().width();
    recipientLabel_->setGeometry(
        inside.left() + recipientTagGap, inside.top(), labelWidth, inside.height());
    setTextMargins(labelWidth + recipientTagGap, 0, 0, 0);
    recipientLabel_->show();
}

void ChatInputLine::takeSentLine()
{
    sentLines_.append(text());
    edits_ = sentLines_;
    edits_.append(QString());
    index_ = sentLines_.size();
    clear();
}

void ChatInputLine::restoreLine(const QString &line)
{
    const QString typed = text();
    if (!typed.isEmpty() && typed != line)
        sentLines_.append(typed);
    edits_ = sentLines_;
    edits_.append(QString());
    index_ = sentLines_.size();
    setText(line);
}

void ChatInputLine::stepHistory(int step)
{
    const qsizetype target = index_ + step;
    // At either end the key does nothing, as the line edit itself would.
    if (target < 0 || target >= edits_.size())
        return;
    edits_[index_] = text();
    index_ = target;
    setText(edits_[target]);
}

bool ChatInputLine::isEscapeToEveryone(const QKeyEvent *event) const
{
    return event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier
        && text().isEmpty() && !recipient_.isEmpty();
}

bool ChatInputLine::event(QEvent *event)
{
    // Enter is this line's own key, as Home or Delete are the line edit's: claimed here, it is
    // not passed up to the window nor matched against every shortcut before the line can go out.
    if (event->type() == QEvent::ShortcutOverride
        && (isEnter(static_cast<QKeyEvent *>(event))
            || isEscapeToEveryone(static_cast<QKeyEvent *>(event)))) {
        event->accept();
        return true;
    }
    return QLineEdit::event(event);
}

void ChatInputLine::keyPressEvent(QKeyEvent *event)
{
    if (isEnter(event) && !text().isEmpty()) {
        event->accept();
        emit lineEntered(text());
        return;
    }
    if (isEscapeToEveryone(event)) {
        event->accept();
        emit everyoneWanted();
        return;
    }
    const int key = event->key();
    if ((key == Qt::Key_Up || key == Qt::Key_Down)
        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        stepHistory(key == Qt::Key_Up ? -1 : 1);
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void ChatInputLine::moveEvent(QMoveEvent *event)
{
    QLineEdit::moveEvent(event);
    placeBackdrop();
}

void ChatInputLine::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    placeBackdrop();
    if (recipientLabel_)
        placeRecipientLabel();
}

void ChatInputLine::placeBackdrop()
{
    if (backdrop_)
        backdrop_->setGeometry(geometry() - backdropInset);
}
