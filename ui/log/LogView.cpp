/*
 * Shows a growing log of wrapped text lines held in store_, with selection, links, a line menu,
 * tooltips and a find bar. Places are kept in two forms: a LogPosition is an index into the lines
 * now held, while a Place carries a running line number that stays with its line as older ones
 * leave; placeOf() and positionOf() convert between them. Layouts are made on demand by
 * layoutOf(), which also fills heights_, and the scrolling, hit testing and painting code builds
 * on those heights. The view is fixed by topNumber_, topOffset_ and atBottom_, which
 * updateScrollBar() brings into line with the contents after each change. Caret moves end in
 * moveCaret(), which sends the signals and accessibility events.
 */
#include "LogView.h"

#include "AddressResolution.h"
#include "ChatFont.h"
#include "FindBar.h"
#include "LogViewAccessible.h"
#include "widgets/TextFromBytes.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusFrame>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextCharFormat>
#include <QTextLine>
#include <QTextOption>
#include <QToolTip>
#include <QWheelEvent>

#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <limits>

namespace {

// QWheelEvent counts in eighths of a degree, and a common wheel turns 15 degrees a notch.
// scrollByWheel() gathers finer steps until they add up to this.
constexpr int wheelNotch = 120;
// Around the text, as a text document has it.
constexpr int margin = 4;
// The matches of the find bar's text; the one found stands out, with or without the focus.
const QColor matchMark(255, 235, 140);
const QColor foundMark(255, 160, 60);
// The bar of a marked line, in the margin to its left, a pixel short of the text.
constexpr int markWidth = margin - 1;

QString senderText(const LineOrigin &origin)
{
    return textFromBytes(origin.sender.text());
}

// Whom a line's menu offers to write to alone: the name in "<name> " at the start of its
// received text, as the log shows it, or for a line sent to one copy, that copy's address (the
// name in it is this computer's own). Empty when there is no one to write to.
QString recipientOf(const QString &line, const LineOrigin &origin)
{
    if (!origin.isKnown())
        return {};
    if (origin.delivery == LineDelivery::SentToOne)
        return textFromBytes(origin.sender.hostText());
    // The start is held to the line's length, so an origin that points past the text gives an
    // empty view and so no recipient.
    const QStringView text
        = QStringView(line).mid(std::min<qsizetype>(origin.textStart, line.size()));
    // For "<ann> hi" the "> " is found at 4, and the name is the 3 characters from 1. An empty
    // name, as in "<> hi", gives 1 and is refused below, as is a missing "> " with its -1.
    const qsizetype end = text.startsWith(u'<') ? text.indexOf(u"> ", 1) : -1;
    return end > 1 ? text.mid(1, end - 1).toString() : QString();
}

bool isEnterKey(const QKeyEvent &event)
{
    if (event.key() != Qt::Key_Return && event.key() != Qt::Key_Enter)
        return false;
    // Control and the keypad flag are let through, so Ctrl+Enter and the keypad's Enter count as
    // Enter, but Shift+Enter does not.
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

// A tab in a menu text sets off the column in which shortcuts are shown. The action itself gets no
// shortcut, so the keys are still handled by keyPressEvent().
QString withShortcut(const QString &text, QKeySequence::StandardKey key)
{
    return text + QLatin1Char('\t') + QKeySequence(key).toString(QKeySequence::NativeText);
}

QUrl linkInLine(const QString &text, const QList<LinkSpan> &spans, qsizetype index)
{
    for (const LinkSpan &span : spans) {
        if (span.contains(index))
            return linkUrl(QStringView(text).mid(span.start, span.length));
    }
    return {};
}

bool isWordCharacter(QChar ch)
{
    // Marks count as part of a word, so that an accent stored as a character of its own does not
    // split the word it stands in.
    return ch.isLetterOrNumber() || ch.isMark() || ch == u'_';
}

// The visual line of a layout that a height within it falls on; an invalid line where none does.
QTextLine visualLineAt(const QTextLayout &layout, qreal y)
{
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        // The lower bound is included and the upper is not, so a height right on the border of two
        // visual lines belongs to the lower one.
        if (y >= line.y() && y < line.y() + line.height())
            return line;
    }
    return {};
}

enum class Movement {
    NextCharacter,
    PreviousCharacter,
    NextWord,
    PreviousWord,
    NextLine,
    PreviousLine,
    StartOfLine,
    EndOfLine,
    StartOfLog,
    EndOfLog,
    NextPage,
    PreviousPage,
};

// Ties one movement to the standard key that makes it and to the one that makes it while extending
// the selection.
struct MovementKeys
{
    QKeySequence::StandardKey move;
    QKeySequence::StandardKey select;
    Movement movement;
};

// moveByKey() goes through this in order and takes the first entry that matches. The keys are Qt's
// standard ones, so the bindings follow the platform; a new Movement needs an entry here and a
// case in moveByKey().
constexpr std::array movementKeys {
    MovementKeys {
        QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, Movement::NextCharacter },
    MovementKeys { QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar,
        Movement::PreviousCharacter },
    MovementKeys { QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, Movement::NextWord },
    MovementKeys { QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord,
        Movement::PreviousWord },
    MovementKeys { QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, Movement::NextLine },
    MovementKeys { QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine,
        Movement::PreviousLine },
    MovementKeys {
        QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, Movement::StartOfLine },
    MovementKeys {
        QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, Movement::EndOfLine },
    MovementKeys { QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument,
        Movement::StartOfLog },
    MovementKeys {
        QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, Movement::EndOfLog },
    MovementKeys { QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, Movement::NextPage },
    MovementKeys { QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage,
        Movement::PreviousPage },
};

} // namespace

LogView::LogView(int maxLines, TimeSource clock, QWidget *parent)
    : QAbstractScrollArea(parent)
    , store_(maxLines)
    , clock_(std::move(clock))
{
    // Installed once however many logs there are, and before anything below tells assistive
    // technology of a change: the interface asked for then is the one it keeps.
    QAccessible::installFactory(&LogViewAccessible::create);
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Lines are wrapped to the viewport's width, so there is nothing to scroll to sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFont(chatFont());
    setAccessibleName(tr("Chat log"));
    setAccessibleDescription(tr("The lines that came from the network, the newest at the bottom; "
                                "in a line that names you or came only to you, the sender's "
                                "name is bold"));
    // The selection is hidden while the log has no focus.
    QPalette logPalette = palette();
    logPalette.setColor(QPalette::Inactive, QPalette::Highlight,
        logPalette.color(QPalette::Inactive, QPalette::Base));
    logPalette.setColor(QPalette::Inactive, QPalette::HighlightedText,
        logPalette.color(QPalette::Inactive, QPalette::Text));
    setPalette(logPalette);
    // Without tracking, mouseMoveEvent() would come only while a button is held, and the cursor
    // would not change over a link.
    viewport()->setMouseTracking(true);
    viewport()->setCursor(Qt::IBeamCursor);
    // The bar's value counts lines of the log, not pixels, so a single step is one line.
    verticalScrollBar()->setSingleStep(1);
    // The scroll bar would scroll its own three lines a notch.
    verticalScrollBar()->installEventFilter(this);

    // Drawn around the log while it has the focus, outside it, so that nothing moves.
    if (parent) {
        // A child of the parent and not of the log, since it is drawn outside the log's edges. It
        // is attached and detached as the focus comes and goes.
        focusFrame_ = new QFocusFrame(parent);
        focusFrame_->setObjectName(QStringLiteral("logFocusFrame"));
        QPalette framePalette = focusFrame_->palette();
        framePalette.setColor(QPalette::WindowText, framePalette.color(QPalette::Highlight));
        focusFrame_->setPalette(framePalette);
        focusFrame_->hide();
    }
}

LogView::~LogView() = default;

void LogView::setLegacyEncoding(const TextEncoding &legacy)
{
    // Only stored here: appendLines() hands it to the store with the next batch, and the lines
    // already held are not decoded again.
    legacy_ = legacy;
}

QStringList LogView::lines() const
{
    return store_.texts();
}

LogView::Place LogView::placeOf(LogPosition position) const
{
    if (store_.isEmpty())
        return { store_.firstLineNumber(), 0 };
    const int line = std::clamp(position.line, 0, lineCount() - 1);
    return { store_.firstLineNumber() + line,
        std::clamp(position.column, 0, store_.textLength(line)) };
}

// The way back from placeOf(). A place whose line has left gives the default position, one past
// the last line gives the end of the log, and a column too far right gives the end of its line.
LogPosition LogView::positionOf(Place place) const
{
    if (store_.isEmpty() || place.number < store_.firstLineNumber())
        return {};
    const auto line = static_cast<int>(place.number - store_.firstLineNumber());
    if (line >= lineCount())
        return { lineCount() - 1, store_.textLength(lineCount() - 1) };
    return { line, std::min(place.column, store_.textLength(line)) };
}

// Works in a strict order: what depends on the lines about to leave is read first, since the store
// no longer has them after append(). Then heights, caret, find state and scrolling are brought up
// to date, and the last two signals go out when that is done. An empty batch changes nothing and
// sends nothing.
void LogView::appendLines(const LineBatch &batch)
{
    if (batch.lines.empty())
        return;
    const bool hadSelection = hasSelection();
    // What leaves is told as it was: the lines with the separators after them.
    const bool telling = QAccessible::isActive();
    QString leaving;
    if (telling) {
        // Asks how many of the oldest lines will have to go for this batch, before any of them
        // does.
        const int count = store_.leavingFor(batch.lines.size());
        if (count > 0)
            leaving = store_.textBetween(0, store_.characterOffset(count));
    }
    const bool finding = isFinding() && !findText_.isEmpty();
    int matchesLeaving = 0;
    if (finding) {
        // The matches in the lines about to leave are counted now, so that the total can be
        // corrected without searching the whole log again.
        const int count = store_.leavingFor(batch.lines.size());
        matchesLeaving = count > 0 ? store_.countMatches(findText_, {}, { count, 0 }) : 0;
    }
    const LogStore::Change change = store_.append(batch, legacy_);
    // heights_ runs parallel to the store, one entry a line, so it loses and gains the same
    // numbers of lines. The new entries are 0, which means not yet measured; their layouts wait
    // until a height is asked for.
    heights_.erase(heights_.begin(), heights_.begin() + change.removed);
    heights_.insert(heights_.end(), std::size_t(change.appended), 0);
    // A place on a line that left moves to the top.
    const Place top { store_.firstLineNumber(), 0 };
    anchor_ = std::max(anchor_, top);
    caret_ = std::max(caret_, top);
    // When both ends of the selection were on lines that left, both now stand at the top and the
    // selection is gone without moveCaret() having seen it, so the signal is sent from here.
    if (hadSelection && !hasSelection())
        emit selectionChanged();
    if (finding) {
        // Only the new lines are searched. With 5 matches before, 2 leaving and 3 coming, the
        // total becomes 6.
        const int matchesComing = store_.countMatches(
            findText_, { lineCount() - change.appended, 0 }, { lineCount(), 0 });
        foundTotal_ += matchesComing - matchesLeaving;
        // Matches are numbered from the newest, which is 1, so each one that comes pushes the
        // number of the match shown up: the third becomes the fifth when two come.
        if (found_ && found_->number >= store_.firstLineNumber()) {
            foundIndex_ += matchesComing;
        } else if (found_) {
            // The match shown has left: the oldest one now takes its place.
            found_.reset();
            // Counting from the newest, the oldest match has the total as its number.
            if (const std::optional<LogMatch> oldest
                = store_.find(findText_, {}, FindDirection::Newer))
                showMatch(*oldest, foundTotal_);
        }
        showFindCount();
    }
    // The view goes to the newest line even if it had been scrolled up.
    scrollToBottom();
    if (telling) {
        // The removal is told before the insertion, because the offset of the insertion counts in
        // the text that is left after the removal.
        if (!leaving.isEmpty()) {
            QAccessibleTextRemoveEvent removed(this, 0, leaving);
            QAccessible::updateAccessibility(&removed);
        }
        // The new lines with the separator before them, where the text held ended.
        const int kept = lineCount() - change.appended;
        // The first new line begins at characterOffset(kept), and the separator before it is one
        // character earlier. After a single kept line "abc" the new line begins at 4, and the
        // insertion is told at 3. With no line kept there is no separator and it starts at 0.
        const std::int64_t end = kept > 0 ? store_.characterOffset(kept) - 1 : 0;
        QAccessibleTextInsertEvent inserted(
            this, static_cast<int>(end), store_.textBetween(end, store_.characterCount()));
        QAccessible::updateAccessibility(&inserted);
    }
    emit linesChanged();
    emit linesAppended(batch);
}

// At least 1, so that a viewport narrower than its margins still gives the layouts a positive
// width.
int LogView::textWidth() const
{
    return std::max(1, viewport()->width() - 2 * margin);
}

// Returns the layout held for a line or makes it, and in making it records the height in heights_.
// The line must be a valid index. Layouts are kept under the line's number, so they stay right
// when older lines leave, and the reference holds until one of the two forget methods drops that
// layout.
QTextLayout &LogView::layoutOf(int line) const
{
    const std::int64_t number = store_.firstLineNumber() + line;
    std::unique_ptr<QTextLayout> &held = layouts_[number];
    if (held)
        return *held;
    held = std::make_unique<QTextLayout>(store_.text(line), font());
    QTextOption option;
    // Breaks between words where it can, and inside a word that is wider than the view, such as a
    // long link.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    held->setTextOption(option);
    // The layout is drawn and asked for cursor places many times over, so what it worked out is
    // kept after endLayout().
    held->setCacheEnabled(true);
    QList<QTextLayout::FormatRange> formats;
    const QList<LinkSpan> links = store_.links(line);
    if (!links.isEmpty()) {
        QTextCharFormat linkFormat;
        linkFormat.setForeground(palette().brush(QPalette::Link));
        linkFormat.setFontUnderline(true);
        for (const LinkSpan &span : links)
            formats.append(
                { static_cast<int>(span.start), static_cast<int>(span.length), linkFormat });
    }
    if (const std::optional<std::pair<int, int>> name = boldName(line)) {
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        formats.append({ name->first, name->second, bold });
    }
    // The formats have to be there before the lines are made: bold letters have other widths and
    // can move the breaks and so the height.
    if (!formats.isEmpty())
        held->setFormats(formats);
    const auto width = qreal(textWidth());
    qreal height = 0;
    held->beginLayout();
    for (QTextLine visual = held->createLine(); visual.isValid(); visual = held->createLine()) {
        visual.setLineWidth(width);
        visual.setPosition(QPointF(0, height));
        height += visual.height();
    }
    held->endLayout();
    // Rounded up, so that 33.2 takes 34 pixels and the next line does not overlap. The lower bound
    // is 1 because 0 stands for a line not yet measured; the upper bound is what the 16 bits can
    // hold.
    heights_[std::size_t(line)] = static_cast<std::uint16_t>(std::clamp(
        static_cast<int>(std::ceil(height)), 1, int(std::numeric_limits<std::uint16_t>::max())));
    ++layoutsMade_;
    return *held;
}

// Gives the start and length of "<name>" with its brackets, for lines that name this user or came
// only to this computer. In "12:00 <ann> hi" with the received text starting at 6, the "> " is at
// 10 and the length is 10 + 1 - 6 = 5.
std::optional<std::pair<int, int>> LogView::boldName(int line) const
{
    const Mark mark = markOf(line);
    if (mark != Mark::NamesYou && mark != Mark::OnlyToYou)
        return std::nullopt;
    const QString text = store_.text(line);
    // sliced() must not be given a start past the end, hence the bound.
    const qsizetype start = std::min<qsizetype>(store_.origin(line).textStart, text.size());
    if (!QStringView(text).sliced(start).startsWith(u'<'))
        return std::nullopt;
    const qsizetype end = text.indexOf(QLatin1String("> "), start + 1);
    if (end < 0)
        return std::nullopt;
    return std::pair(static_cast<int>(start), static_cast<int>(end + 1 - start));
}

// Measures a line once and then answers from heights_. This relies on a line with height 0 having
// no layout held: layoutOf() returns a held layout at once without recording a height, and the
// answer here would be 0.
int LogView::heightOf(int line) const
{
    const std::uint16_t known = heights_[std::size_t(line)];
    if (known != 0)
        return known;
    layoutOf(line);
    return heights_[std::size_t(line)];
}

// With false, only the layouts go, which is enough when just the colours in them are out of date.
// With true the heights go as well, for a new width or font. Heights must not be cleared without
// the layouts; see heightOf().
void LogView::forgetLayouts(bool heightsToo)
{
    layouts_.clear();
    if (heightsToo) {
        std::fill(heights_.begin(), heights_.end(), std::uint16_t(0));
        // Remembered so that resizeEvent() can tell whether the width has really changed.
        laidOutWidth_ = textWidth();
    }
}

// Drops the layouts of lines outside the two indexes, both of which are kept. The callers may pass
// bounds beyond either end of the log. The heights stay, so dropped lines need no new measuring,
// only a new layout when they are drawn.
void LogView::forgetLayoutsOutside(int first, int last)
{
    const std::int64_t from = store_.firstLineNumber() + first;
    const std::int64_t to = store_.firstLineNumber() + last;
    std::erase_if(
        layouts_, [from, to](const auto &held) { return held.first < from || held.first > to; });
}

int LogView::topIndex() const
{
    if (store_.isEmpty())
        return 0;
    // The top line may have left the store since topNumber_ was set; the oldest line held then
    // stands in for it.
    return static_cast<int>(
        std::clamp<std::int64_t>(topNumber_ - store_.firstLineNumber(), 0, lineCount() - 1));
}

// The y of a line's upper edge in the viewport, found by adding up heights from the top line down,
// or taking them off going up. With topOffset_ at 10 the top line starts at 4 - 10 = -6, and the
// line after it, if the top one is 20 high, at 14. Every line in between is measured, so a far
// line costs time.
int LogView::topOf(int line) const
{
    const int top = topIndex();
    // An offset into a line that has left means nothing for the line now at the top, so it is left
    // out.
    int y = margin - (topNumber_ >= store_.firstLineNumber() ? topOffset_ : 0);
    for (int i = top; i < line; ++i)
        y += heightOf(i);
    for (int i = line; i < top; ++i)
        y -= heightOf(i);
    return y;
}

// The line at a height in the viewport, with its upper edge. There is none in the margin above the
// top line, below the last line or in an empty log.
std::optional<LogView::LineTop> LogView::lineAtY(int y) const
{
    int top = topOf(topIndex());
    if (store_.isEmpty() || y < top)
        return std::nullopt;
    for (int line = topIndex(); line < lineCount(); ++line) {
        const int height = heightOf(line);
        if (y < top + height)
            return LineTop { line, top };
        top += height;
    }
    return std::nullopt;
}

// The find bar lies over the lower end of the viewport, so the lines have only the height above
// it. Scrolling and paging must use this and not the viewport's own height.
int LogView::shownHeight() const
{
    const bool bar = findBar_ && !findBar_->isHidden();
    return viewport()->height() - (bar ? findBar_->height() : 0);
}

// Works out the end position of the view, settles the top line and then sets the bar. Any change
// of the lines, their heights or the height shown has to be followed by a call to this.
void LogView::updateScrollBar()
{
    const int available = std::max(1, shownHeight() - 2 * margin);
    int bottomTop = lineCount();
    int used = 0;
    while (bottomTop > 0 && used < available)
        used += heightOf(--bottomTop);
    const int bottomOffset = std::max(0, used - available);
    // The extra step is for the last stretch when the top line is cut at the bottom. In the
    // example above, the values 0 to 6 put that line on top and 7 shows the end.
    const int maximum = bottomTop + (bottomOffset > 0 ? 1 : 0);
    // A view at or past the end counts as being at the bottom, so it also stays there when the
    // contents or the height change.
    if (!atBottom_ && topNumber_ - store_.firstLineNumber() >= maximum)
        atBottom_ = true;
    if (atBottom_) {
        topNumber_ = store_.firstLineNumber() + bottomTop;
        topOffset_ = bottomOffset;
    } else if (topNumber_ < store_.firstLineNumber()) {
        // The line that was on top has left, so the oldest one held takes its place, uncut.
        topNumber_ = store_.firstLineNumber();
        topOffset_ = 0;
    }
    // Only the lines near the view are worth keeping laid out.
    const int page = available / std::max(1, fontMetrics().lineSpacing()) + 1;
    // Starts a page above the view or above the end position, whichever is higher, and runs to the
    // last line, so that the layouts just made for measuring the end are kept too.
    forgetLayoutsOutside(std::min(topIndex(), bottomTop) - page, lineCount());

    QScrollBar *bar = verticalScrollBar();
    // Changing the bar leads back to scrollContentsBy(), which would take it for the user's
    // scrolling and call showValue() and this method again. The flag stops that.
    settingScrollBar_ = true;
    bar->setRange(0, maximum);
    bar->setPageStep(page);
    bar->setValue(atBottom_ ? maximum : topIndex());
    settingScrollBar_ = false;
}

// The bar's maximum stands for the bottom of the log and not for a line; any lower value is the
// index of the line to put on top, uncut.
void LogView::showValue(int value)
{
    if (value >= verticalScrollBar()->maximum()) {
        atBottom_ = true;
    } else {
        atBottom_ = false;
        topNumber_ = store_.firstLineNumber() + std::max(value, 0);
        topOffset_ = 0;
    }
    updateScrollBar();
    viewport()->update();
}

void LogView::scrollContentsBy(int, int)
{
    // The two distances are not used: a step of the bar is a line, whose height varies, so the
    // view is placed from the value and repainted whole.
    if (!settingScrollBar_)
        showValue(verticalScrollBar()->value());
}

void LogView::scrollToBottom()
{
    atBottom_ = true;
    updateScrollBar();
    viewport()->update();
}

// Moves the view no further than needed: a line above becomes the top one, a line below is brought
// to the lower end, and a line shown in full leaves the view as it is.
void LogView::ensureLineVisible(int line)
{
    if (store_.isEmpty())
        return;
    const int top = topIndex();
    const int available = std::max(1, shownHeight() - 2 * margin);
    // A top line with its upper part cut off counts as above the view.
    if (line < top || (line == top && topOffset_ > 0)) {
        atBottom_ = false;
        topNumber_ = store_.firstLineNumber() + line;
        topOffset_ = 0;
    } else {
        // Shown when it ends within the viewport; only the lines down to it are measured.
        int bottom = margin - topOffset_;
        for (int i = top; i <= line && bottom <= margin + available; ++i)
            bottom += heightOf(i);
        if (bottom <= margin + available)
            return;
        int first = line;
        for (int used = heightOf(line); first > 0 && used + heightOf(first - 1) <= available;)
            used += heightOf(--first);
        atBottom_ = false;
        topNumber_ = store_.firstLineNumber() + first;
        topOffset_ = 0;
    }
    // This may set atBottom_ again, when the new top line is at the end position or past it.
    updateScrollBar();
    viewport()->update();
}

void LogView::ensureCaretVisible()
{
    ensureLineVisible(caret().line);
}

// Moves one line a notch and keeps the rest for the next event, so that a touchpad's small steps
// add up. Three steps of 50 make 150: one line up, with 30 left over. A positive turn goes towards
// older lines, hence the lowered value.
void LogView::scrollByWheel(int angleDelta)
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

// A wheel turned over the scroll bar takes the same path as one turned over the text, so both move
// at the same rate and share the remainder.
bool LogView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == verticalScrollBar() && event->type() == QEvent::Wheel) {
        wheelEvent(static_cast<QWheelEvent *>(event));
        return true;
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void LogView::wheelEvent(QWheelEvent *event)
{
    // Always used up: at either end the wheel would otherwise go on to the window, which passes
    // it back here.
    scrollByWheel(event->angleDelta().y());
    event->accept();
}

void LogView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Before scrolling, since shownHeight() takes off the bar's height.
    placeFindBar();
    // Only the width decides where lines break; a change of height alone keeps what was measured.
    // The scroll bar coming or going changes the viewport's width and also arrives here.
    if (textWidth() != laidOutWidth_)
        forgetLayouts(true);
    scrollToBottom();
}

void LogView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // Another font changes both breaks and heights, so everything is measured anew. A new
        // palette only touches the link colour set in the layouts.
        forgetLayouts(true);
        updateScrollBar();
    } else if (event->type() == QEvent::PaletteChange) {
        forgetLayouts(false);
    }
}

// Goes down from the top line to the end of the height shown, adding up heights, and draws the
// lines that the clip touches. What is selected, found or marked is worked out anew for each line,
// so the layouts themselves hold nothing but link and name formats.
void LogView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const QRect clip = event->rect();
    // Decided by the log's own focus, not by whether its window is active: with the focus in
    // another field of the same window, the selection is hidden as well.
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    painter.setPen(palette().color(group, QPalette::Text));
    const bool caretShown = caretShown_ && hasFocus();
    if (store_.isEmpty()) {
        if (caretShown)
            painter.fillRect(caretRect(), painter.pen().brush());
        return;
    }
    QTextCharFormat selected;
    selected.setBackground(palette().brush(group, QPalette::Highlight));
    selected.setForeground(palette().brush(group, QPalette::HighlightedText));
    const LogPosition start = selectionStart();
    const LogPosition end = selectionEnd();
    const LogPosition caretAt = caret();
    const bool marking = isFinding() && !findText_.isEmpty();
    QTextCharFormat matchFormat;
    matchFormat.setBackground(matchMark);
    matchFormat.setForeground(QColor(Qt::black));
    QTextCharFormat foundFormat = matchFormat;
    foundFormat.setBackground(foundMark);
    // Line -1: none.
    const LogPosition foundAt = found_ ? positionOf(*found_) : LogPosition { -1, 0 };

    const int first = topIndex();
    int line = first;
    const int shown = shownHeight();
    for (int top = topOf(first); line < lineCount() && top < shown; ++line) {
        const int height = heightOf(line);
        if (top + height > clip.top() && top <= clip.bottom()) {
            QTextLayout &layout = layoutOf(line);
            QList<QTextLayout::FormatRange> selections;
            if (start < end && line >= start.line && line <= end.line) {
                // The first line of a selection runs from its start column and the last to its end
                // column; the lines in between are taken whole.
                const int from = line == start.line ? start.column : 0;
                const int to = line == end.line ? end.column : store_.textLength(line);
                if (to > from)
                    selections.append({ from, to - from, selected });
            }
            if (marking) {
                // The match shown is also the selection. Its mark is added after the selection's
                // colours, so that it can be seen without the focus too.
                for (const LogMatch &match : store_.matchesIn(line, findText_)) {
                    const bool isFound = foundAt == LogPosition { line, match.start };
                    selections.append(
                        { match.start, match.length, isFound ? foundFormat : matchFormat });
                }
            }
            paintMark(painter, line, top, height);
            const QPointF at(margin, top);
            layout.draw(&painter, at, selections, clip);
            if (caretShown && caretAt.line == line)
                layout.drawCursor(&painter, at, caretAt.column, 1);
        }
        top += height;
    }
    // As many lines as were just passed are kept laid out on either side, so that scrolling by up
    // to a page finds them ready.
    const int page = line - first;
    forgetLayoutsOutside(first - page, line + page);
}

void LogView::paintMark(QPainter &painter, int line, int top, int height) const
{
    const Mark mark = markOf(line);
    if (mark == Mark::None)
        return;
    // The active colours: the inactive highlight is the base, to hide the selection.
    const QColor color = palette().color(
        QPalette::Active, mark == Mark::NamesYou ? QPalette::Highlight : QPalette::LinkVisited);
    // Lines sent to one and lines that came only to this computer share a colour; the pattern
    // tells them apart. The bar runs along all the visual lines of a wrapped line.
    painter.fillRect(QRect(0, top, markWidth, height),
        mark == Mark::SentToOne ? QBrush(color, Qt::Dense4Pattern) : QBrush(color));
}

// In the viewport's coordinates, one pixel wide. An empty log has a caret too, at its upper left
// corner.
QRect LogView::caretRect(LogPosition place) const
{
    const int lineHeight = fontMetrics().height();
    if (store_.isEmpty())
        return { margin, margin, 1, lineHeight };
    // There and back through a Place pulls a position out of range to one that exists.
    place = positionOf(placeOf(place));
    // A line out of the view stands just above or below it, unmeasured.
    const int top = topIndex();
    if (place.line < top)
        return { margin, -lineHeight, 1, lineHeight };
    int y = topOf(top);
    // Stops as soon as it is below the view, so a caret far down does not cause the lines up to it
    // to be measured.
    for (int line = top; line < place.line; ++line) {
        y += heightOf(line);
        if (y > shownHeight())
            return { margin, shownHeight(), 1, lineHeight };
    }
    const QTextLayout &layout = layoutOf(place.line);
    const QTextLine visual = layout.lineForTextPosition(place.column);
    if (!visual.isValid())
        return { margin, y, 1, lineHeight };
    const auto x = static_cast<int>(visual.cursorToX(place.column));
    return { margin + x, y + static_cast<int>(visual.y()), 1,
        static_cast<int>(std::ceil(visual.height())) };
}

// The gap between characters nearest to the point, as a caret needs it: a click on the right half
// of a letter gives the column after it. To the right of the text it gives the end of that visual
// line; above the top line or below the last there is no place.
std::optional<LogPosition> LogView::placeAt(const QPoint &viewportPos) const
{
    const std::optional<LineTop> hit = lineAtY(viewportPos.y());
    if (!hit)
        return std::nullopt;
    const QTextLayout &layout = layoutOf(hit->line);
    const QTextLine visual = visualLineAt(layout, viewportPos.y() - hit->top);
    if (!visual.isValid())
        return std::nullopt;
    return LogPosition { hit->line, visual.xToCursor(viewportPos.x() - margin) };
}

// The character under the point itself, whichever half is hit. The margin and the space to the
// right of the text give nothing, so a link at the end of a line does not reach to the edge of the
// view.
std::optional<LogPosition> LogView::characterAt(const QPoint &viewportPos) const
{
    const std::optional<LineTop> hit = lineAtY(viewportPos.y());
    if (!hit)
        return std::nullopt;
    const QTextLayout &layout = layoutOf(hit->line);
    const QTextLine visual = visualLineAt(layout, viewportPos.y() - hit->top);
    const qreal x = viewportPos.x() - margin;
    if (!visual.isValid() || x < 0 || x >= visual.naturalTextWidth())
        return std::nullopt;
    const int column = visual.xToCursor(x, QTextLine::CursorOnCharacter);
    if (column >= visual.textStart() + visual.textLength())
        return std::nullopt;
    return LogPosition { hit->line, column };
}

std::optional<LogPosition> LogView::placeBeforeCharacterAt(const QPoint &viewportPos) const
{
    if (const std::optional<LogPosition> character = characterAt(viewportPos))
        return character;
    return placeAt(viewportPos);
}

// Like placeAt(), but with an answer for every point, which a drag beyond the text needs: above
// the top line it goes by x in that line's first visual line, below the last line it is the end of
// the log.
LogPosition LogView::nearestPlace(const QPoint &viewportPos) const
{
    if (store_.isEmpty())
        return {};
    if (const std::optional<LogPosition> place = placeAt(viewportPos))
        return *place;
    const int line = viewportPos.y() < topOf(topIndex()) ? topIndex() : lineCount() - 1;
    // The second test is for a log whose top line is also its last: a point above it must not jump
    // to the end.
    if (line == lineCount() - 1 && viewportPos.y() >= topOf(topIndex()))
        return { line, store_.textLength(line) };
    const QTextLine visual = layoutOf(line).lineAt(0);
    return { line, visual.xToCursor(viewportPos.x() - margin) };
}

LineOrigin LogView::originOf(int line) const
{
    return line >= 0 && line < lineCount() ? store_.origin(line) : LineOrigin {};
}

// How a line was delivered comes before whether it names this user, since a line has one mark. The
// texts in markText() and originText() ask for the mention again, so it is not lost for a line
// that came only to this computer.
LogView::Mark LogView::markOf(int line) const
{
    if (line < 0 || line >= lineCount())
        return Mark::None;
    switch (store_.origin(line).delivery) {
    case LineDelivery::ToThisHost:
        return Mark::OnlyToYou;
    case LineDelivery::SentToOne:
        return Mark::SentToOne;
    case LineDelivery::Shared:
        break;
    }
    return store_.isMention(line) ? Mark::NamesYou : Mark::None;
}

QString LogView::markText(int line) const
{
    switch (markOf(line)) {
    case Mark::NamesYou:
        return tr("names you");
    case Mark::OnlyToYou:
        return store_.isMention(line) ? tr("only to you, names you") : tr("only to you");
    case Mark::SentToOne:
        return tr("sent to one only");
    case Mark::None:
        break;
    }
    return {};
}

QString LogView::originTextAt(const QPoint &viewportPos) const
{
    // By placeAt() and not characterAt(), so the tooltip also comes up to the right of a short
    // line's text.
    const std::optional<LogPosition> place = placeAt(viewportPos);
    return place ? originText(place->line) : QString();
}

QString LogView::originText(int line) const
{
    const LineOrigin origin = originOf(line);
    if (!origin.isKnown())
        return {};
    std::tm arrival {};
    // 45296 seconds give 12 hours, 754 % 60 = 34 minutes and 56 seconds. The date fields stay
    // zero, so the result is a time of day and nothing more.
    arrival.tm_hour = static_cast<int>(origin.secondOfDay / 3600);
    arrival.tm_min = static_cast<int>(origin.secondOfDay / 60 % 60);
    arrival.tm_sec = static_cast<int>(origin.secondOfDay % 60);
    const QString sender = senderText(origin);
    const QString time = textFromBytes(formatTimeOfDay(arrival, clock_.format()));
    switch (markOf(line)) {
    case Mark::NamesYou:
        // Both values go into one arg() call, which fills the places in a single pass; a "%2"
        // inside the sender's text would otherwise be taken for a place to fill.
        return tr("from %1 at %2, names you").arg(sender, time);
    case Mark::OnlyToYou:
        return store_.isMention(line)
            ? tr("from %1 at %2, only to you, names you").arg(sender, time)
            : tr("from %1 at %2, only to you").arg(sender, time);
    case Mark::SentToOne:
        return tr("to %1 only, at %2").arg(sender, time);
    case Mark::None:
        break;
    }
    return tr("from %1 at %2").arg(sender, time);
}

QUrl LogView::linkAt(const QPoint &viewportPos) const
{
    const std::optional<LogPosition> character = characterAt(viewportPos);
    if (!character)
        return {};
    const QList<LinkSpan> spans = store_.links(character->line);
    if (spans.isEmpty())
        return {};
    return linkInLine(store_.text(character->line), spans, character->column);
}

// Looks at the character after the caret and then at the one before it, so a caret standing right
// behind the last letter of a link is still on it. Where two links touch, the one after the caret
// wins.
QUrl LogView::linkAt(LogPosition place) const
{
    if (place.line < 0 || place.line >= lineCount())
        return {};
    const QList<LinkSpan> spans = store_.links(place.line);
    if (spans.isEmpty())
        return {};
    const QString text = store_.text(place.line);
    const QUrl after = linkInLine(text, spans, place.column);
    return after.isEmpty() ? linkInLine(text, spans, place.column - 1) : after;
}

LogPosition LogView::caret() const
{
    // Worked out anew on each call from the stored Place, so the result is an index for now and
    // must not be kept across an append.
    return positionOf(caret_);
}

LogPosition LogView::anchor() const
{
    return positionOf(anchor_);
}

bool LogView::hasSelection() const
{
    return caret() != anchor();
}

LogPosition LogView::selectionStart() const
{
    return std::min(caret(), anchor());
}

LogPosition LogView::selectionEnd() const
{
    return std::max(caret(), anchor());
}

QString LogView::selectedText() const
{
    return store_.textBetween(store_.offsetOf(selectionStart()), store_.offsetOf(selectionEnd()));
}

void LogView::setCaret(LogPosition place, bool keepAnchor)
{
    // A new place set from outside ends a run of vertical moves, so the x they aimed at is
    // forgotten.
    caretX_ = -1;
    moveCaret(placeOf(place), keepAnchor);
}

// With keepAnchor the anchor stays where it is, or where the caller has just put it. caretX_ is
// not touched: each caller decides whether the x for vertical moves lives on. The signals go out
// when both ends are in place.
void LogView::moveCaret(Place to, bool keepAnchor)
{
    const LogPosition oldStart = selectionStart();
    const LogPosition oldEnd = selectionEnd();
    const Place oldCaret = caret_;
    caret_ = to;
    if (!keepAnchor)
        anchor_ = to;
    const bool telling = QAccessible::isActive();
    if (caret_ != oldCaret) {
        emit caretMoved();
        if (telling) {
            QAccessibleTextCursorEvent moved(this, static_cast<int>(store_.offsetOf(caret())));
            QAccessible::updateAccessibility(&moved);
        }
    }
    if (selectionStart() != oldStart || selectionEnd() != oldEnd) {
        // A bare caret that moves also changes both ends, but there was no selection before and
        // there is none after, so nothing is told.
        if (oldStart != oldEnd || hasSelection()) {
            emit selectionChanged();
            if (telling) {
                QAccessibleTextSelectionEvent selected(this,
                    static_cast<int>(store_.offsetOf(selectionStart())),
                    static_cast<int>(store_.offsetOf(selectionEnd())));
                QAccessible::updateAccessibility(&selected);
            }
        }
    }
    restartCaretBlink();
    viewport()->update();
}

void LogView::selectAll()
{
    if (store_.isEmpty())
        return;
    // Set before the call below, which is told to leave the anchor alone. The view is not
    // scrolled.
    anchor_ = placeOf({ 0, 0 });
    const int last = lineCount() - 1;
    caretX_ = -1;
    moveCaret(placeOf({ last, store_.textLength(last) }), true);
}

void LogView::copy()
{
    // With nothing selected, the clipboard keeps what it had.
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

// Start and end of the word that the column is in or touches. In "see foo_bar." column 6 gives 4
// and 11, and so does column 11, just behind the word. At the end of a text that does not end in a
// word, both are the same.
std::pair<int, int> LogView::wordAround(int line, int column) const
{
    const QString text = store_.text(line);
    const auto length = static_cast<int>(text.size());
    column = std::clamp(column, 0, length);
    int start = column;
    int end = column;
    while (start > 0 && isWordCharacter(text[start - 1]))
        --start;
    while (end < length && isWordCharacter(text[end]))
        ++end;
    // Off a word, the character itself.
    if (start == end && end < length)
        ++end;
    return { start, end };
}

// Selects whole words or lines from the unit first clicked to the one now under the mouse, with
// the first one kept whole in either direction. In "one two three" with "two" clicked, dragging to
// "three" selects from 4 to 13, while dragging to "one" puts the anchor at 7 and the caret at 0.
void LogView::selectUnitsBetween(LogPosition from, LogPosition to, Unit unit)
{
    if (store_.isEmpty())
        return;
    LogPosition anchorAt;
    LogPosition caretAt;
    if (unit == Unit::Word) {
        const auto [fromStart, fromEnd] = wordAround(from.line, from.column);
        const auto [toStart, toEnd] = wordAround(to.line, to.column);
        if (to < from) {
            anchorAt = { from.line, fromEnd };
            caretAt = { to.line, toStart };
        } else {
            anchorAt = { from.line, fromStart };
            caretAt = { to.line, toEnd };
        }
    } else if (unit == Unit::Line) {
        // Only the line numbers are compared: within one line the direction does not matter, as
        // the whole line is selected anyway.
        if (to.line < from.line) {
            anchorAt = { from.line, store_.textLength(from.line) };
            caretAt = { to.line, 0 };
        } else {
            anchorAt = { from.line, 0 };
            caretAt = { to.line, store_.textLength(to.line) };
        }
    } else {
        anchorAt = from;
        caretAt = to;
    }
    anchor_ = placeOf(anchorAt);
    caretX_ = -1;
    moveCaret(placeOf(caretAt), true);
}

// The end of a line and the start of the next are two places, so crossing over is a step of its
// own, for words as well. At the end of the log the place stays as it is; previousPlace() does the
// same the other way round.
LogPosition LogView::nextPlace(LogPosition from, QTextLayout::CursorMode mode) const
{
    if (from.column < store_.textLength(from.line))
        return { from.line, layoutOf(from.line).nextCursorPosition(from.column, mode) };
    if (from.line + 1 < lineCount())
        return { from.line + 1, 0 };
    return from;
}

LogPosition LogView::previousPlace(LogPosition from, QTextLayout::CursorMode mode) const
{
    if (from.column > 0)
        return { from.line, layoutOf(from.line).previousCursorPosition(from.column, mode) };
    if (from.line > 0)
        return { from.line - 1, store_.textLength(from.line - 1) };
    return from;
}

// The edge is that of the visual line the caret is in, so in a wrapped line Home and End stay
// within the row seen.
LogPosition LogView::lineEdgePlace(LogPosition from, bool end) const
{
    const QTextLine visual = layoutOf(from.line).lineForTextPosition(from.column);
    if (!visual.isValid())
        return from;
    if (!end)
        return { from.line, visual.textStart() };
    int column = visual.textStart() + visual.textLength();
    // A wrapped line ends before the blank it broke at.
    const QString text = store_.text(from.line);
    // With "hello world" broken after the blank, column 6 is already the start of the next visual
    // line, so the caret goes to 5. The last visual line has nothing after it and keeps its full
    // length.
    if (column < text.size() && column > visual.textStart() && text[column - 1].isSpace())
        --column;
    return { from.line, column };
}

// Moves by visual lines, down for a positive count and up for a negative one. The x of the first
// move is kept in caretX_, so that going through a short line and on brings the caret back to its
// old column. Too many steps end at the end or the start of the log.
LogPosition LogView::verticalPlace(LogPosition from, int lines)
{
    const QTextLayout *layout = &layoutOf(from.line);
    QTextLine visual = layout->lineForTextPosition(from.column);
    if (caretX_ < 0)
        caretX_ = visual.isValid() ? visual.cursorToX(from.column) : 0;
    int line = from.line;
    int index = visual.isValid() ? visual.lineNumber() : 0;
    for (; lines > 0; --lines) {
        if (index + 1 < layout->lineCount()) {
            ++index;
        } else if (line + 1 < lineCount()) {
            layout = &layoutOf(++line);
            index = 0;
        } else {
            return { line, store_.textLength(line) };
        }
    }
    for (; lines < 0; ++lines) {
        if (index > 0) {
            --index;
        } else if (line > 0) {
            layout = &layoutOf(--line);
            index = layout->lineCount() - 1;
        } else {
            return { 0, 0 };
        }
    }
    return { line, layout->lineAt(index).xToCursor(caretX_) };
}

// True means the key was a movement and is used up, which also holds in an empty log, where there
// is nowhere to go.
bool LogView::moveByKey(QKeyEvent *event)
{
    for (const MovementKeys &keys : movementKeys) {
        const bool select = event->matches(keys.select);
        if (!select && !event->matches(keys.move))
            continue;
        if (store_.isEmpty())
            return true;
        const LogPosition from = caret();
        // One line less than the view holds, so that a line stays in sight over a page move, but
        // at least one. A height of 208 with a spacing of 20 gives 200 / 20 - 1 = 9.
        const int page = std::max(
            1, (shownHeight() - 2 * margin) / std::max(1, fontMetrics().lineSpacing()) - 1);
        LogPosition to = from;
        bool vertical = false;
        switch (keys.movement) {
        case Movement::NextCharacter:
            to = nextPlace(from, QTextLayout::SkipCharacters);
            break;
        case Movement::PreviousCharacter:
            to = previousPlace(from, QTextLayout::SkipCharacters);
            break;
        case Movement::NextWord:
            to = nextPlace(from, QTextLayout::SkipWords);
            break;
        case Movement::PreviousWord:
            to = previousPlace(from, QTextLayout::SkipWords);
            break;
        case Movement::NextLine:
            to = verticalPlace(from, 1);
            vertical = true;
            break;
        case Movement::PreviousLine:
            to = verticalPlace(from, -1);
            vertical = true;
            break;
        case Movement::NextPage:
            to = verticalPlace(from, page);
            vertical = true;
            break;
        case Movement::PreviousPage:
            to = verticalPlace(from, -page);
            vertical = true;
            break;
        case Movement::StartOfLine:
            to = lineEdgePlace(from, false);
            break;
        case Movement::EndOfLine:
            to = lineEdgePlace(from, true);
            break;
        case Movement::StartOfLog:
            to = { 0, 0 };
            break;
        case Movement::EndOfLog:
            to = { lineCount() - 1, store_.textLength(lineCount() - 1) };
            break;
        }
        const qreal keptX = caretX_;
        moveCaret(placeOf(to), select);
        // After a vertical move the aimed x is kept for the next one; any other movement starts
        // afresh.
        caretX_ = vertical ? keptX : -1;
        ensureCaretVisible();
        return true;
    }
    return false;
}

// Without a valid place, the commands that need a line are there but disabled. Text, sender and
// link are copied into the commands, because the log can grow and the line can leave while the
// menu is open.
QMenu *LogView::createLineMenu(std::optional<LogPosition> place)
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("lineMenu"));
    const bool onLine = place && place->line >= 0 && place->line < lineCount();
    const QString line = onLine ? store_.text(place->line) : QString();
    const LineOrigin origin = onLine ? originOf(place->line) : LineOrigin {};
    QUrl link = onLine ? linkAt(*place) : QUrl();
    // Off a link, the command opens the first link of the line.
    if (link.isEmpty() && onLine) {
        const QList<LinkSpan> spans = store_.links(place->line);
        if (!spans.isEmpty())
            link = linkUrl(QStringView(line).mid(spans.front().start, spans.front().length));
    }

    QAction *copyLine = addNamedAction(menu, tr("Copy &line"), "copyLineAction");
    copyLine->setEnabled(onLine);
    connect(copyLine, &QAction::triggered, this,
        [line] { QGuiApplication::clipboard()->setText(line); });

    QAction *copySender = addNamedAction(menu, tr("Copy &sender address"), "copySenderAction");
    copySender->setEnabled(origin.isKnown());
    const QString sender = origin.isKnown() ? senderText(origin) : QString();
    connect(copySender, &QAction::triggered, this,
        [sender] { QGuiApplication::clipboard()->setText(sender); });

    QAction *openLink = addNamedAction(menu, tr("&Open link"), "openLinkAction");
    openLink->setEnabled(!link.isEmpty());
    connect(openLink, &QAction::triggered, this, [this, link] { emit linkClicked(link); });

    menu->addSeparator();
    const QString recipient = onLine ? recipientOf(line, origin) : QString();
    QString shownRecipient = recipient;
    // A single "&" in a menu text marks the access key and is not shown, so those in the name are
    // doubled. Only the label is changed; the signal carries the name as it is.
    shownRecipient.replace(QLatin1Char('&'), QLatin1String("&&"));
    QAction *writeToOne = addNamedAction(menu,
        tr("&Write to %1 only").arg(recipient.isEmpty() ? tr("the sender") : shownRecipient),
        "writeToOneAction");
    writeToOne->setEnabled(!recipient.isEmpty());
    connect(writeToOne, &QAction::triggered, this, [this, recipient, address = origin.sender] {
        emit writeToOneRequested(recipient, address);
    });
    if (writingToOne_) {
        QAction *writeToEveryone
            = addNamedAction(menu, tr("Write to &everyone"), "writeToEveryoneAction");
        connect(writeToEveryone, &QAction::triggered, this, &LogView::writeToEveryoneRequested);
    }

    menu->addSeparator();
    QAction *copy
        = addNamedAction(menu, withShortcut(tr("&Copy"), QKeySequence::Copy), "copyAction");
    copy->setEnabled(hasSelection());
    connect(copy, &QAction::triggered, this, &LogView::copy);
    QAction *selectAll = addNamedAction(
        menu, withShortcut(tr("Select &All"), QKeySequence::SelectAll), "selectAllAction");
    selectAll->setEnabled(!store_.isEmpty());
    connect(selectAll, &QAction::triggered, this, &LogView::selectAll);
    menu->addSeparator();
    QAction *find
        = addNamedAction(menu, withShortcut(tr("&Find..."), QKeySequence::Find), "findAction");
    find->setEnabled(!store_.isEmpty());
    connect(find, &QAction::triggered, this, &LogView::startFind);
    return menu;
}

void LogView::contextMenuEvent(QContextMenuEvent *event)
{
    std::optional<LogPosition> place;
    QPoint at;
    if (event->reason() == QContextMenuEvent::Keyboard) {
        // Scrolled into view first, since a caret outside the view has no real rectangle at which
        // to open the menu.
        ensureCaretVisible();
        if (!store_.isEmpty())
            place = caret();
        at = viewport()->mapToGlobal(caretRect().bottomLeft());
    } else {
        at = event->globalPos();
        // Mapped from the global position, which does not depend on the widget the event was
        // addressed to.
        place = placeBeforeCharacterAt(viewport()->mapFromGlobal(at));
    }
    QMenu *menu = createLineMenu(place);
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The menu hides before its command runs; queued, the signal comes after the command.
    if (event->reason() == QContextMenuEvent::Mouse)
        connect(menu, &QMenu::aboutToHide, this, &LogView::mouseMenuClosed, Qt::QueuedConnection);
    menu->popup(at);
    event->accept();
}

bool LogView::event(QEvent *event)
{
    // The log's own keys win over the window's shortcuts while it has the focus.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Escape is claimed only while the find bar is open; otherwise it stays free for the
        // window.
        const bool closing = key->key() == Qt::Key_Escape && isFinding();
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll)
            || key->matches(QKeySequence::Find) || key->matches(QKeySequence::FindNext)
            || key->matches(QKeySequence::FindPrevious) || closing) {
            // An accepted override makes Qt send the key on as an ordinary press, which
            // keyPressEvent() then handles, instead of setting off a shortcut.
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void LogView::keyPressEvent(QKeyEvent *event)
{
    // The Menu key reaches contextMenuEvent() through the platform; Shift+F10 does not on X11.
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        const QPoint caretAt = caretRect().center();
        // The position matters little: for a keyboard event, contextMenuEvent() scrolls to the
        // caret and works out its place again.
        QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, caretAt,
            viewport()->mapToGlobal(caretAt), event->modifiers());
        contextMenuEvent(&menuEvent);
        event->accept();
        return;
    }
    // Enter without a link at the caret is not used up here and goes on through the tests below to
    // the base class.
    if (isEnterKey(*event)) {
        const QUrl link = linkAt(caret());
        if (!link.isEmpty()) {
            event->accept();
            emit linkClicked(link);
            return;
        }
    }
    if (event->matches(QKeySequence::Copy)) {
        copy();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Find)) {
        startFind();
        event->accept();
        return;
    }
    // The search begins at the newest match, so the next one is the older, further up. With the
    // bar closed either key opens it.
    if (event->matches(QKeySequence::FindNext) || event->matches(QKeySequence::FindPrevious)) {
        if (!isFinding())
            startFind();
        else if (event->matches(QKeySequence::FindNext))
            findOlder();
        else
            findNewer();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape && isFinding()) {
        closeFind();
        event->accept();
        return;
    }
    if (moveByKey(event)) {
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

bool LogView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const QString text = originTextAt(help->pos());
        // Hides a tooltip still up from another line when the mouse now rests where there is
        // nothing to tell.
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, viewport());
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void LogView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    if (focusFrame_)
        focusFrame_->setWidget(this);
    restartCaretBlink();
    viewport()->update();
}

void LogView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    if (focusFrame_)
        focusFrame_->setWidget(nullptr);
    caretBlink_.stop();
    caretShown_ = false;
    viewport()->update();
}

// Called after each caret move and on getting the focus, so the caret is seen at once and not in
// the dark half of its blink.
void LogView::restartCaretBlink()
{
    caretShown_ = true;
    const int flashTime = QGuiApplication::styleHints()->cursorFlashTime();
    // The flash time covers on and off together, so 1000 ms toggles every 500. With a time of 0
    // the caret stays on without a timer.
    if (hasFocus() && flashTime > 0)
        caretBlink_.start(flashTime / 2, this);
    else
        caretBlink_.stop();
    updateCaret();
}

void LogView::updateCaret()
{
    // caretRect() cuts the x down to a whole pixel, so a pixel on either side is repainted as
    // well.
    viewport()->update(caretRect().adjusted(-1, 0, 1, 0));
}

void LogView::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != caretBlink_.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    // Read again at each tick, since the setting can change while the timer runs; the caret is
    // then left showing.
    if (QGuiApplication::styleHints()->cursorFlashTime() <= 0) {
        caretBlink_.stop();
        caretShown_ = true;
    } else {
        caretShown_ = !caretShown_;
    }
    updateCaret();
}

void LogView::mousePressEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    // Kept until the release, which opens the link if it happens over the same one.
    pressedLink_ = event->button() == Qt::LeftButton ? linkAt(at) : QUrl();
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    const LogPosition place = nearestPlace(at);
    // Qt reports the third click of a row as a plain press, so it is recognised here by being soon
    // after the double click and close to it.
    const bool thirdClick = sinceDoubleClick_.isValid()
        && sinceDoubleClick_.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval()
        && (at - doubleClickAt_).manhattanLength() < QApplication::startDragDistance();
    // Used once: a fourth click begins a new selection instead of counting as a third again.
    sinceDoubleClick_.invalidate();
    if (thirdClick) {
        selectionUnit_ = Unit::Line;
        unitAnchor_ = place;
        selectUnitsBetween(place, place, Unit::Line);
    } else {
        selectionUnit_ = Unit::Character;
        caretX_ = -1;
        moveCaret(placeOf(place), event->modifiers() & Qt::ShiftModifier);
    }
    selecting_ = true;
}

void LogView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QPoint at = event->position().toPoint();
    // The release after a double click must not open the link, as the first click has already done
    // so.
    pressedLink_ = QUrl();
    // The character under the mouse comes first: on the right half of a blank, the nearest gap
    // would belong to the next word.
    const LogPosition place = placeBeforeCharacterAt(at).value_or(nearestPlace(at));
    selectionUnit_ = Unit::Word;
    unitAnchor_ = place;
    selectUnitsBetween(place, place, Unit::Word);
    sinceDoubleClick_.start();
    doubleClickAt_ = at;
    selecting_ = true;
    event->accept();
}

void LogView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    if (selecting_ && (event->buttons() & Qt::LeftButton)) {
        // Dragged past an edge, the log scrolls a line a move.
        if (at.y() < 0)
            verticalScrollBar()->setValue(verticalScrollBar()->value() - 1);
        else if (at.y() > shownHeight())
            verticalScrollBar()->setValue(verticalScrollBar()->value() + 1);
        // Taken after the scrolling, so that the selection reaches the line that has just come
        // into view.
        const LogPosition place = nearestPlace(at);
        if (selectionUnit_ == Unit::Character) {
            caretX_ = -1;
            moveCaret(placeOf(place), true);
        } else {
            selectUnitsBetween(unitAnchor_, place, selectionUnit_);
        }
    }
    const bool overLink = !linkAt(at).isEmpty();
    if (overLink != overLink_) {
        overLink_ = overLink;
        viewport()->setCursor(overLink ? Qt::PointingHandCursor : Qt::IBeamCursor);
    }
}

void LogView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        selecting_ = false;
        QClipboard *clipboard = QGuiApplication::clipboard();
        // Where the platform has a separate mouse selection, as X11 does, selected text goes there
        // for pasting with the middle button; the ordinary clipboard is left alone.
        if (hasSelection() && clipboard->supportsSelection())
            clipboard->setText(selectedText(), QClipboard::Selection);
    }
    emit mouseReleased();
    // Taken and cleared in one step, so a press is answered by one release at most.
    const QUrl pressed = std::exchange(pressedLink_, QUrl());
    // If the drag left a selection, it was meant to select text, not to open the link.
    if (event->button() != Qt::LeftButton || pressed.isEmpty() || hasSelection())
        return;
    if (linkAt(event->position().toPoint()) == pressed)
        emit linkClicked(pressed);
}

bool LogView::isFinding() const
{
    // isHidden() tells the bar's own state. isVisible() would also be false while the window is
    // not shown, and the counts would then not be kept up.
    return findBar_ && !findBar_->isHidden();
}

void LogView::placeFindBar()
{
    if (!findBar_)
        return;
    const int height = findBar_->sizeHint().height();
    findBar_->setGeometry(0, viewport()->height() - height, viewport()->width(), height);
}

void LogView::startFind()
{
    if (!findBar_) {
        findBar_ = new FindBar(viewport());
        findBar_->setObjectName(QStringLiteral("findBar"));
        // Hidden explicitly, as a child would otherwise be shown together with its parent.
        findBar_->hide();
        connect(findBar_, &FindBar::textChanged, this, &LogView::findAnew);
        connect(findBar_, &FindBar::olderWanted, this, &LogView::findOlder);
        connect(findBar_, &FindBar::newerWanted, this, &LogView::findNewer);
        connect(findBar_, &FindBar::closed, this, &LogView::findBarClosed);
    }
    // Taken before open(), to tell a bar being opened from one that is already there, whose search
    // goes on as it was.
    const bool opening = findBar_->isHidden();
    placeFindBar();
    findBar_->open();
    if (opening) {
        updateScrollBar();
        // The counts are not kept up while the bar is closed, so the text still in it is searched
        // for afresh.
        findAnew(findBar_->text());
    }
}

// Starts with the newest match as number 1, since the log is read from the bottom. The end given
// as { lineCount(), 0 } lies one past the last line, so that line is searched in full.
void LogView::findAnew(const QString &text)
{
    findText_ = text;
    found_.reset();
    foundIndex_ = 0;
    foundTotal_ = text.isEmpty() ? 0 : store_.countMatches(text, {}, { lineCount(), 0 });
    if (foundTotal_ > 0) {
        if (const std::optional<LogMatch> newest
            = store_.find(text, { lineCount(), 0 }, FindDirection::Older))
            showMatch(*newest, 1);
    } else if (!text.isEmpty()) {
        // Copy would give an earlier match otherwise.
        moveCaret(caret_, false);
    }
    showFindCount();
    viewport()->update();
}

// The match is also made the selection, so that Copy gives it: the anchor goes to its start and
// the caret to its end. Its start is kept as a Place, which appendLines() uses to see whether it
// has left.
void LogView::showMatch(const LogMatch &match, int index)
{
    found_ = placeOf({ match.line, match.start });
    foundLength_ = match.length;
    foundIndex_ = index;
    anchor_ = *found_;
    caretX_ = -1;
    moveCaret(placeOf({ match.line, match.start + match.length }), true);
    ensureLineVisible(match.line);
    viewport()->update();
}

void LogView::showFindCount()
{
    if (findBar_)
        findBar_->showCount(foundIndex_, foundTotal_);
}

// Goes up through the log, with the number rising by one, and from the oldest match on to the
// newest. With 3 matches, number 3 is followed by 1.
void LogView::findOlder()
{
    if (findText_.isEmpty() || foundTotal_ == 0)
        return;
    const LogPosition end { lineCount(), 0 };
    const LogPosition from = found_ ? positionOf(*found_) : end;
    if (const std::optional<LogMatch> older = store_.find(findText_, from, FindDirection::Older))
        showMatch(*older, found_ ? foundIndex_ + 1 : 1);
    else if (const std::optional<LogMatch> newest
        = store_.find(findText_, end, FindDirection::Older))
        showMatch(*newest, 1);
    showFindCount();
}

void LogView::findNewer()
{
    if (findText_.isEmpty() || foundTotal_ == 0)
        return;
    LogPosition from {};
    if (found_) {
        from = positionOf(*found_);
        // One past the start of the match shown, so that the search does not give the same one
        // again.
        ++from.column;
    }
    if (const std::optional<LogMatch> newer = store_.find(findText_, from, FindDirection::Newer))
        showMatch(*newer, found_ ? foundIndex_ - 1 : foundTotal_);
    else if (const std::optional<LogMatch> oldest
        = store_.find(findText_, {}, FindDirection::Newer))
        showMatch(*oldest, foundTotal_);
    showFindCount();
}

void LogView::closeFind()
{
    // The bar only closes itself here; the rest follows in findBarClosed() through its signal.
    if (findBar_)
        findBar_->closeBar();
}

// Relies on the bar being hidden by now, because updateScrollBar() takes the height from
// shownHeight(). The last match stays selected, but its mark goes.
void LogView::findBarClosed()
{
    found_.reset();
    updateScrollBar();
    viewport()->update();
    setFocus(Qt::OtherFocusReason);
    emit findClosed();
}
