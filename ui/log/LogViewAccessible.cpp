/*
 * Presents the log to assistive technology as one run of text, in which an offset counts
 * characters over all the lines, separators included. Nothing is cached here: queries read the
 * LogView and its LogStore anew, and the store turns offsets into lines and columns and back. The
 * text queries share one path: queriedOffset() settles the offset, itemAt() finds the item's
 * bounds and itemText() fills the outputs. Selection and caret changes go through
 * LogView::setCaret(), so the view holds the only copy of that state.
 */
#include "LogViewAccessible.h"

#include "LogView.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

// Where the boundary finder stands at the start or end of an item (a word, a sentence), rather
// than between two blanks.
bool atItemEdge(const QTextBoundaryFinder &finder)
{
    return finder.boundaryReasons()
        & (QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem);
}

// A paragraph of the log is a line.
bool isLine(QAccessible::TextBoundaryType boundaryType)
{
    return boundaryType == QAccessible::LineBoundary
        || boundaryType == QAccessible::ParagraphBoundary;
}

} // namespace

// The role alone would announce a field to type in; state() adds that it is read-only.
LogViewAccessible::LogViewAccessible(LogView *view)
    : QAccessibleWidget(view, QAccessible::EditableText)
{
}

// A null result for other objects leaves them to Qt's other factories.
QAccessibleInterface *LogViewAccessible::create(const QString &, QObject *object)
{
    if (auto *view = qobject_cast<LogView *>(object))
        return new LogViewAccessible(view);
    return nullptr;
}

LogView *LogViewAccessible::view() const
{
    // The cast holds because the constructor accepts nothing but a LogView.
    return static_cast<LogView *>(widget());
}

void *LogViewAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The cast matters: the caller gets a void pointer, which must already point at the text
    // interface part of this object.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State LogViewAccessible::state() const
{
    // Starts from the widget's own state, so that focus and visibility are still reported.
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

void LogViewAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    const LogStore &store = view()->store();
    // There is one selection at most, with index 0; any other index gives an empty range.
    if (selectionIndex != 0 || !view()->hasSelection()) {
        *startOffset = *endOffset = 0;
        return;
    }
    *startOffset = static_cast<int>(store.offsetOf(view()->selectionStart()));
    *endOffset = static_cast<int>(store.offsetOf(view()->selectionEnd()));
}

int LogViewAccessible::selectionCount() const
{
    return view()->hasSelection() ? 1 : 0;
}

void LogViewAccessible::addSelection(int startOffset, int endOffset)
{
    // The log has room for one selection, so adding one replaces the one there is.
    setSelection(0, startOffset, endOffset);
}

void LogViewAccessible::removeSelection(int selectionIndex)
{
    // Setting the caret where it already stands brings the anchor to it, which clears the
    // selection and moves nothing else.
    if (selectionIndex == 0)
        view()->setCaret(view()->caret());
}

void LogViewAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex != 0)
        return;
    const LogStore &store = view()->store();
    // The order counts: the first call puts anchor and caret at the start, the second moves the
    // caret alone. With an end before the start, the caret ends up before the anchor.
    view()->setCaret(store.positionAt(startOffset));
    view()->setCaret(store.positionAt(endOffset), true);
}

int LogViewAccessible::cursorPosition() const
{
    return static_cast<int>(view()->store().offsetOf(view()->caret()));
}

void LogViewAccessible::setCursorPosition(int position)
{
    view()->setCaret(view()->store().positionAt(position));
}

QString LogViewAccessible::text(int startOffset, int endOffset) const
{
    return view()->store().textBetween(startOffset, endOffset);
}

int LogViewAccessible::characterCount() const
{
    return static_cast<int>(view()->store().characterCount());
}

// Gives the item around an offset as log offsets, the end exclusive. Blanks between words form an
// item of their own: in "hi  you", offset 3 gives 2 to 4. Callers rule out an empty log first.
std::pair<int, int> LogViewAccessible::itemAt(
    int offset, QAccessible::TextBoundaryType boundaryType) const
{
    const LogStore &store = view()->store();
    if (boundaryType == QAccessible::NoBoundary)
        return { 0, characterCount() };
    // No item reaches over a line's separator, so the line with its separator is enough.
    const int line = store.lineAtCharacter(offset);
    // With the lines "ab" and "cde" the second starts at 3, since the separator takes offset 2.
    const auto lineStart = static_cast<int>(store.characterOffset(line));
    QString text = store.text(line);
    // The last line has no separator; adding one would let an item end past characterCount().
    if (line + 1 < store.lineCount())
        text += QLatin1Char('\n');
    const auto size = static_cast<int>(text.size());
    const int at = std::clamp(offset - lineStart, 0, size);
    if (isLine(boundaryType))
        return { lineStart, lineStart + size };

    // Whatever is not a word or a sentence goes by grapheme, so a surrogate pair or a letter with
    // its combining marks stays whole.
    const QTextBoundaryFinder::BoundaryType finderType = boundaryType == QAccessible::WordBoundary
        ? QTextBoundaryFinder::Word
        : boundaryType == QAccessible::SentenceBoundary ? QTextBoundaryFinder::Sentence
                                                        : QTextBoundaryFinder::Grapheme;
    QTextBoundaryFinder finder(finderType, text);
    const bool everyBoundary = finderType == QTextBoundaryFinder::Grapheme;
    finder.setPosition(at);
    int start = at;
    // An offset already on an edge is its item's start. The finder returns -1 when it runs out,
    // which max() turns into the line's start and so ends the loop.
    while (start > 0 && !(finder.isAtBoundary() && (everyBoundary || atItemEdge(finder))))
        start = std::max(0, static_cast<int>(finder.toPreviousBoundary()));
    finder.setPosition(at);
    int end = size;
    // Looks strictly after the offset; if no edge comes before the end of the line, the item runs
    // to that end.
    for (qsizetype next = finder.toNextBoundary(); next > 0 && next < size;
         next = finder.toNextBoundary()) {
        if (everyBoundary || atItemEdge(finder)) {
            end = static_cast<int>(next);
            break;
        }
    }
    return { lineStart + start, lineStart + end };
}

QString LogViewAccessible::itemText(
    std::pair<int, int> item, int *startOffset, int *endOffset) const
{
    *startOffset = item.first;
    *endOffset = item.second;
    return text(item.first, item.second);
}

// Resolves -2 to the caret and -1 to the end of the text. An offset equal to the count is valid;
// for an empty log or an offset out of range both outputs become -1, so callers can return at
// once.
std::optional<int> LogViewAccessible::queriedOffset(
    int offset, int *startOffset, int *endOffset) const
{
    const int count = characterCount();
    if (offset == -2)
        offset = cursorPosition();
    else if (offset == -1)
        offset = count;
    if (count == 0 || offset < 0 || offset > count) {
        *startOffset = *endOffset = -1;
        return std::nullopt;
    }
    return offset;
}

QString LogViewAccessible::textAtOffset(
    int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset, int *endOffset) const
{
    const std::optional<int> queried = queriedOffset(offset, startOffset, endOffset);
    if (!queried)
        return {};
    offset = *queried;
    const int count = characterCount();
    // The end of the text is on the last line, and in no smaller item.
    const bool wholeLine = isLine(boundaryType);
    if (offset == count && !wholeLine && boundaryType != QAccessible::NoBoundary) {
        *startOffset = *endOffset = count;
        return {};
    }
    return itemText(itemAt(offset, boundaryType), startOffset, endOffset);
}

// Finds where the item at the offset starts, then takes the item holding the character before
// that. In "hi you", the word at offset 4 starts at 3, so the result is the blank from 2 to 3.
QString LogViewAccessible::textBeforeOffset(
    int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset, int *endOffset) const
{
    const std::optional<int> queried = queriedOffset(offset, startOffset, endOffset);
    if (!queried)
        return {};
    offset = *queried;
    const int count = characterCount();
    const bool wholeLine = isLine(boundaryType);
    // At the end of the text no smaller item begins, so the start stays at the count and the last
    // item is the answer.
    int itemStart = offset;
    if (boundaryType == QAccessible::NoBoundary)
        itemStart = 0;
    else if (offset < count || wholeLine)
        itemStart = itemAt(std::min(offset, count - 1), boundaryType).first;
    if (itemStart == 0) {
        *startOffset = *endOffset = 0;
        return {};
    }
    return itemText(itemAt(itemStart - 1, boundaryType), startOffset, endOffset);
}

QString LogViewAccessible::textAfterOffset(
    int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset, int *endOffset) const
{
    const std::optional<int> queried = queriedOffset(offset, startOffset, endOffset);
    if (!queried)
        return {};
    offset = *queried;
    const int count = characterCount();
    // An item's end is where the next one starts; from the count on there is none, and the range
    // is empty at the end.
    const int next = boundaryType == QAccessible::NoBoundary || offset == count
        ? count
        : itemAt(offset, boundaryType).second;
    if (next >= count) {
        *startOffset = *endOffset = count;
        return {};
    }
    return itemText(itemAt(next, boundaryType), startOffset, endOffset);
}

QRect LogViewAccessible::characterRect(int offset) const
{
    const LogStore &store = view()->store();
    if (store.isEmpty() || offset < 0 || offset >= characterCount())
        return {};
    const LogPosition place = store.positionAt(offset);
    const QRect before = view()->caretRect(place);
    const QWidget *viewport = view()->viewport();
    if (!viewport->rect().intersects(before))
        return {};
    // The average width serves where no character can be measured: at a line's separator, or where
    // the next place is on another row or not further right.
    int width = view()->fontMetrics().averageCharWidth();
    if (place.column < store.textLength(place.line)) {
        const QString text = store.text(place.line);
        // Steps over both halves of a surrogate pair, so that the width is that of the whole
        // character.
        const int next = place.column + (text[place.column].isHighSurrogate() ? 2 : 1);
        const QRect after = view()->caretRect({ place.line, next });
        if (after.top() == before.top() && after.left() > before.left())
            width = after.left() - before.left();
    }
    return { viewport->mapToGlobal(before.topLeft()), QSize(width, before.height()) };
}

int LogViewAccessible::offsetAtPoint(const QPoint &point) const
{
    const std::optional<LogPosition> character
        = view()->characterAt(view()->viewport()->mapFromGlobal(point));
    if (!character)
        return -1;
    return static_cast<int>(view()->store().offsetOf(*character));
}

void LogViewAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    const LogStore &store = view()->store();
    // The end goes first so that the start wins: if both lines do not fit, the second call may
    // scroll the end out again.
    view()->ensureLineVisible(store.positionAt(endIndex).line);
    view()->ensureLineVisible(store.positionAt(startIndex).line);
}

QString LogViewAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = offset;
    const LogStore &store = view()->store();
    if (offset < 0 || offset >= characterCount())
        return {};
    const int line = store.lineAtCharacter(offset);
    const QString mark = view()->markText(line);
    const auto lineStart = static_cast<int>(store.characterOffset(line));
    const int lineEnd = lineStart + store.textLength(line);
    // The separator belongs to no run; there, and on unmarked lines, the range stays empty at the
    // offset.
    if (mark.isEmpty() || offset >= lineEnd)
        return {};
    // A run of the line before the bold name, the name, or the rest after it.
    QString marked = QStringLiteral("line-mark:") + mark + QLatin1Char(';');
    *startOffset = lineStart;
    *endOffset = lineEnd;
    const std::optional<std::pair<int, int>> name = view()->boldName(line);
    if (!name)
        return marked;
    // For a line from 100 to 130 with the name at 3, 5 long, the runs are 100 to 103, 103 to 108
    // and 108 to 130. All carry the mark; the middle one is bold too.
    const int nameStart = lineStart + name->first;
    const int nameEnd = nameStart + name->second;
    if (offset < nameStart) {
        *endOffset = nameStart;
        return marked;
    }
    if (offset >= nameEnd) {
        *startOffset = nameEnd;
        return marked;
    }
    *startOffset = nameStart;
    *endOffset = nameEnd;
    return QStringLiteral("font-weight:bold;") + marked;
}
