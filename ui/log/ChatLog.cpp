#include "ChatLog.h"

#include "AddressResolution.h"
#include "ChatLinks.h"
#include "DisplayText.h"
#include "widgets/TextFromBytes.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusFrame>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPalette>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolTip>
#include <QWheelEvent>

#include <netinet/in.h>

#include <algorithm>
#include <ctime>

namespace {

constexpr int wheelNotch = 120;

// Appends a received line's text to text: logLineText(line), taken straight from the bytes when
// they are all printable ASCII, which none of the rules there changes.
void appendLineText(QString &text, const std::string &line, const TextEncoding &legacy)
{
    const bool printable = std::all_of(
        line.begin(), line.end(), [](char byte) { return byte >= 0x20 && byte < 0x7F; });
    if (printable)
        text.append(QLatin1StringView(line.data(), static_cast<qsizetype>(line.size())));
    else
        text.append(logLineText(line, legacy));
}

// Whether the line's bytes may hold a link at all: every link has a colon.
bool mayHoldLink(const std::string &line)
{
    return line.find(':') != std::string::npos;
}

sockaddr_in socketAddressOf(const LineOrigin &origin)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = origin.address;
    address.sin_port = htons(origin.port);
    return address;
}

// The link that the character at index of the text belongs to; empty where there is none.
QUrl linkInText(const QString &text, qsizetype index)
{
    for (const LinkSpan &span : findLinks(text)) {
        if (span.contains(index))
            return linkUrl(QStringView(text).mid(span.start, span.length));
    }
    return {};
}

QUrl firstLinkInText(const QString &text)
{
    const QList<LinkSpan> spans = findLinks(text);
    if (spans.isEmpty())
        return {};
    return linkUrl(QStringView(text).mid(spans.front().start, spans.front().length));
}

bool isEnterKey(const QKeyEvent &event)
{
    if (event.key() != Qt::Key_Return && event.key() != Qt::Key_Enter)
        return false;
    const Qt::KeyboardModifiers others
        = event.modifiers() & ~(Qt::ControlModifier | Qt::KeypadModifier);
    return others == Qt::NoModifier;
}

QAction *addNamedAction(QMenu *menu, const QString &text, const char *name)
{
    QAction *action = menu->addAction(text);
    action->setObjectName(QLatin1String(name));
    return action;
}

} // namespace

QString logLineText(const std::string &line, const TextEncoding &legacy)
{
    // displayText() gives valid UTF-8, so nothing is left to decide here.
    QString text = qStringFromUtf8(displayText(line, legacy));
    // The log's document reads these two noncharacters as frame marks and would break the line
    // at them.
    for (QChar &ch : text) {
        if (ch.unicode() == 0xFDD0 || ch.unicode() == 0xFDD1)
            ch = QChar::ReplacementCharacter;
    }
    return text;
}

QFont chatFont()
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPointSize(8);
    return font;
}

ChatLog::ChatLog(int maxLines, TimeSource clock, QWidget *parent)
    : QPlainTextEdit(parent)
    , maxLines_(maxLines)
    , clock_(std::move(clock))
{
    setReadOnly(true);
    // A caret that the keyboard moves, so that a link can be reached without the mouse.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setUndoRedoEnabled(false);
    setMaximumBlockCount(maxLines_);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFont(chatFont());
    setAccessibleName(tr("Chat log"));
    setAccessibleDescription(tr("The lines that came from the network, the newest at the bottom"));
    // The selection is hidden while the log has no focus.
    QPalette logPalette = palette();
    logPalette.setColor(QPalette::Inactive, QPalette::Highlight,
        logPalette.color(QPalette::Inactive, QPalette::Base));
    logPalette.setColor(QPalette::Inactive, QPalette::HighlightedText,
        logPalette.color(QPalette::Inactive, QPalette::Text));
    setPalette(logPalette);
    viewport()->setMouseTracking(true);
    textCursorShape_ = viewport()->cursor();
    // The scroll bar would scroll its own three lines a notch.
    verticalScrollBar()->installEventFilter(this);
    connect(this, &QPlainTextEdit::textChanged, this, &ChatLog::scrollToBottom);

    // Drawn around the log while it has the focus, outside it, so that nothing moves.
    if (parent) {
        focusFrame_ = new QFocusFrame(parent);
        focusFrame_->setObjectName(QStringLiteral("logFocusFrame"));
        QPalette framePalette = focusFrame_->palette();
        framePalette.setColor(QPalette::WindowText, framePalette.color(QPalette::Highlight));
        focusFrame_->setPalette(framePalette);
        focusFrame_->hide();
    }
}

void ChatLog::setLegacyEncoding(const TextEncoding &legacy)
{
    legacy_ = legacy;
}

void ChatLog::scrollToBottom()
{
    QScrollBar *bar = verticalScrollBar();
    bar->setValue(bar->maximum());
}

void ChatLog::scrollByWheel(int angleDelta)
{
    wheelRemainder_ += angleDelta;
    int lines = 0;
    for (; wheelRemainder_ >= wheelNotch; wheelRemainder_ -= wheelNotch)
        --lines;
    for (; wheelRemainder_ <= -wheelNotch; wheelRemainder_ += wheelNotch)
        ++lines;
    if (lines != 0) {
        QScrollBar *bar = verticalScrollBar();
        bar->setValue(bar->value() + lines);
    }
}

bool ChatLog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == verticalScrollBar() && event->type() == QEvent::Wheel) {
        wheelEvent(static_cast<QWheelEvent *>(event));
        return true;
    }
    return QPlainTextEdit::eventFilter(watched, event);
}

void ChatLog::wheelEvent(QWheelEvent *event)
{
    // Always used up: at either end the wheel would otherwise go on to the window, which passes
    // it back here.
    scrollByWheel(event->angleDelta().y());
    event->accept();
}

void ChatLog::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    scrollToBottom();
}

void ChatLog::focusInEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusInEvent(event);
    if (focusFrame_)
        focusFrame_->setWidget(this);
}

void ChatLog::focusOutEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusOutEvent(event);
    if (focusFrame_)
        focusFrame_->setWidget(nullptr);
}

void ChatLog::appendLines(const LineBatch &batch)
{
    const std::vector<std::string> &lines = batch.lines;
    QTextDocument *document = this->document();
    // Lines beyond the log's size would leave it in the same edit, so they never enter it.
    const std::size_t first
        = lines.size() > std::size_t(maxLines_) ? lines.size() - std::size_t(maxLines_) : 0;
    const int incoming = static_cast<int>(lines.size() - first);
    if (incoming == 0)
        return;
    // The empty document holds one empty block too; only the origins tell it from a line.
    const int held = origins_.empty() ? 0 : document->blockCount();
    const int leaving = std::clamp(held + incoming - maxLines_, 0, held);

    // The cursor is placed by position only, within an edit block, since a cursor that moves line
    // by line or outside an edit block lays out the lines it meets. The lines that leave the top
    // go in an edit of their own: one edit from the top to the end would make the log's layout
    // walk every line it holds.
    QTextCursor cursor(document);
    if (leaving > 0) {
        cursor.beginEditBlock();
        const int keptFrom = leaving < held ? document->findBlockByNumber(leaving).position()
                                            : document->characterCount() - 1;
        cursor.setPosition(keptFrom, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        cursor.endEditBlock();
        origins_.erase(origins_.begin(), origins_.begin() + leaving);
    }
    // The empty document already holds one empty block, which takes the first line.
    bool separate = leaving < held;
    QString text;
    text.reserve(incoming * 64);
    QList<LinkSpan> links;
    for (std::size_t i = first; i < lines.size(); ++i) {
        if (separate)
            text += QChar::ParagraphSeparator;
        const qsizetype lineStart = text.size();
        appendLineText(text, lines[i], legacy_);
        if (mayHoldLink(lines[i])) {
            for (LinkSpan span : findLinks(QStringView(text).mid(lineStart))) {
                span.start += lineStart;
                links.append(span);
            }
        }
        origins_.push_back(batch.originOf(i));
        separate = true;
    }
    // One edit for all the new lines: the log's text changes once, so it scrolls once for them,
    // and Qt's text control tells assistive technology of them as one text insertion (the lines
    // that left the top above, as one removal).
    // The text goes in with the plain format, whatever the last character had.
    cursor.beginEditBlock();
    const int start = document->characterCount() - 1;
    cursor.setPosition(start);
    cursor.insertText(text, QTextCharFormat());
    if (!links.isEmpty()) {
        QTextCharFormat linkFormat;
        linkFormat.setForeground(palette().brush(QPalette::Link));
        linkFormat.setFontUnderline(true);
        for (const LinkSpan &span : std::as_const(links)) {
            cursor.setPosition(start + static_cast<int>(span.start));
            cursor.setPosition(
                start + static_cast<int>(span.start + span.length), QTextCursor::KeepAnchor);
            cursor.setCharFormat(linkFormat);
        }
    }
    cursor.endEditBlock();
}

std::optional<QTextCursor> ChatLog::cursorOnLineAt(const QPoint &viewportPos) const
{
    if (origins_.empty())
        return std::nullopt;
    const QTextCursor cursor = cursorForPosition(viewportPos);
    // Below the last line the nearest place is still on it; only the line's own height counts.
    const QRect place = cursorRect(cursor);
    if (viewportPos.y() < place.top() || viewportPos.y() > place.bottom())
        return std::nullopt;
    return cursor;
}

QString ChatLog::originTextAt(const QPoint &viewportPos) const
{
    const std::optional<QTextCursor> cursor = cursorOnLineAt(viewportPos);
    if (!cursor || std::size_t(cursor->blockNumber()) >= origins_.size())
        return {};
    const LineOrigin &origin = origins_[std::size_t(cursor->blockNumber())];
    if (!origin.isKnown())
        return {};
    std::tm arrival {};
    arrival.tm_hour = static_cast<int>(origin.secondOfDay / 3600);
    arrival.tm_min = static_cast<int>(origin.secondOfDay / 60 % 60);
    arrival.tm_sec = static_cast<int>(origin.secondOfDay % 60);
    return tr("from %1 at %2")
        .arg(textFromBytes(formatSocketAddress(socketAddressOf(origin))),
            textFromBytes(formatTimeOfDay(arrival, clock_.format())));
}

QUrl ChatLog::linkAt(const QPoint &viewportPos) const
{
    const std::optional<QTextCursor> cursor = cursorOnLineAt(viewportPos);
    if (!cursor)
        return {};
    // The nearest place between two characters: the character under the point is the one before
    // it when the point lies left of the place.
    qsizetype index = cursor->positionInBlock();
    if (viewportPos.x() < cursorRect(*cursor).center().x())
        --index;
    if (index < 0)
        return {};
    return linkInText(cursor->block().text(), index);
}

QUrl ChatLog::linkAtCursor(const QTextCursor &cursor) const
{
    if (cursor.isNull())
        return {};
    const QString text = cursor.block().text();
    const qsizetype index = cursor.positionInBlock();
    const QUrl after = linkInText(text, index);
    return after.isEmpty() ? linkInText(text, index - 1) : after;
}

std::optional<QTextCursor> ChatLog::cursorBeforeCharacterAt(const QPoint &viewportPos) const
{
    std::optional<QTextCursor> cursor = cursorOnLineAt(viewportPos);
    // As in linkAt(): left of the nearest place, the point lies on the character before it.
    if (cursor && cursor->positionInBlock() > 0
        && viewportPos.x() < cursorRect(*cursor).center().x())
        cursor->movePosition(QTextCursor::PreviousCharacter);
    return cursor;
}

LineOrigin ChatLog::originOf(const QTextCursor &cursor) const
{
    if (cursor.isNull() || origins_.empty() || std::size_t(cursor.blockNumber()) >= origins_.size())
        return {};
    return origins_[std::size_t(cursor.blockNumber())];
}

QMenu *ChatLog::createLineMenu(const QTextCursor &cursor)
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("lineMenu"));
    const bool onLine = !cursor.isNull() && !origins_.empty();
    const QString line = onLine ? cursor.block().text() : QString();
    const LineOrigin origin = originOf(cursor);
    QUrl link = linkAtCursor(cursor);
    if (link.isEmpty())
        link = firstLinkInText(line);

    QAction *copyLine = addNamedAction(menu, tr("Copy &line"), "copyLineAction");
    copyLine->setEnabled(onLine);
    connect(copyLine, &QAction::triggered, this,
        [line] { QGuiApplication::clipboard()->setText(line); });

    QAction *copySender = addNamedAction(menu, tr("Copy &sender address"), "copySenderAction");
    copySender->setEnabled(origin.isKnown());
    const QString sender = origin.isKnown()
        ? textFromBytes(formatSocketAddress(socketAddressOf(origin)))
        : QString();
    connect(copySender, &QAction::triggered, this,
        [sender] { QGuiApplication::clipboard()->setText(sender); });

    QAction *openLink = addNamedAction(menu, tr("&Open link"), "openLinkAction");
    openLink->setEnabled(!link.isEmpty());
    connect(openLink, &QAction::triggered, this, [this, link] { emit linkClicked(link); });

    menu->addSeparator();
    QAction *copy = addNamedAction(menu,
        tr("&Copy") + QLatin1Char('\t')
            + QKeySequence(QKeySequence::Copy).toString(QKeySequence::NativeText),
        "copyAction");
    copy->setEnabled(textCursor().hasSelection());
    connect(copy, &QAction::triggered, this, &QPlainTextEdit::copy);
    QAction *selectAll = addNamedAction(menu,
        tr("Select &All") + QLatin1Char('\t')
            + QKeySequence(QKeySequence::SelectAll).toString(QKeySequence::NativeText),
        "selectAllAction");
    selectAll->setEnabled(!document()->isEmpty());
    connect(selectAll, &QAction::triggered, this, &QPlainTextEdit::selectAll);
    return menu;
}

void ChatLog::contextMenuEvent(QContextMenuEvent *event)
{
    QTextCursor cursor;
    QPoint at;
    if (event->reason() == QContextMenuEvent::Keyboard) {
        cursor = textCursor();
        at = viewport()->mapToGlobal(cursorRect(cursor).bottomLeft());
    } else {
        at = event->globalPos();
        cursor = cursorBeforeCharacterAt(viewport()->mapFromGlobal(at)).value_or(QTextCursor());
    }
    QMenu *menu = createLineMenu(cursor);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The menu hides before its command runs; queued, the signal comes after the command.
    if (event->reason() == QContextMenuEvent::Mouse)
        connect(menu, &QMenu::aboutToHide, this, &ChatLog::mouseMenuClosed, Qt::QueuedConnection);
    menu->popup(at);
    event->accept();
}

void ChatLog::keyPressEvent(QKeyEvent *event)
{
    // The Menu key reaches contextMenuEvent() through the platform; Shift+F10 does not on X11.
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        const QPoint caret = cursorRect().center();
        QContextMenuEvent menuEvent(
            QContextMenuEvent::Keyboard, caret, viewport()->mapToGlobal(caret), event->modifiers());
        contextMenuEvent(&menuEvent);
        event->accept();
        return;
    }
    if (isEnterKey(*event)) {
        const QUrl link = linkAtCursor(textCursor());
        if (!link.isEmpty()) {
            event->accept();
            emit linkClicked(link);
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

bool ChatLog::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const QString text = originTextAt(help->pos());
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, viewport());
        return true;
    }
    return QPlainTextEdit::viewportEvent(event);
}

void ChatLog::mousePressEvent(QMouseEvent *event)
{
    pressedLink_ = event->button() == Qt::LeftButton ? linkAt(event->position().toPoint()) : QUrl();
    QPlainTextEdit::mousePressEvent(event);
}

void ChatLog::mouseMoveEvent(QMouseEvent *event)
{
    QPlainTextEdit::mouseMoveEvent(event);
    const bool overLink = !linkAt(event->position().toPoint()).isEmpty();
    if (overLink == overLink_)
        return;
    overLink_ = overLink;
    viewport()->setCursor(overLink ? QCursor(Qt::PointingHandCursor) : textCursorShape_);
}

void ChatLog::mouseReleaseEvent(QMouseEvent *event)
{
    QPlainTextEdit::mouseReleaseEvent(event);
    emit mouseReleased();
    const QUrl pressed = std::exchange(pressedLink_, QUrl());
    if (event->button() != Qt::LeftButton || pressed.isEmpty() || textCursor().hasSelection())
        return;
    if (linkAt(event->position().toPoint()) == pressed)
        emit linkClicked(pressed);
}
