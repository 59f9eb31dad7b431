#pragma once

#include "LineSink.h"
#include "LogStore.h"
#include "MentionRule.h"
#include "TextEncoding.h"
#include "TimeOfDay.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QCursor>
#include <QElapsedTimer>
#include <QList>
#include <QPoint>
#include <QStringList>
#include <QTextLayout>
#include <QUrl>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

class FindBar;
class QFocusFrame;
class QMenu;
class QPainter;

// The chat log: received lines, read-only, newest at the bottom, at most maxLines of them (older
// lines leave the top). Each line keeps where its datagram came from and when it arrived, shown
// as the line's tooltip ("from 10.0.0.7:6540 at 14:02:11"); a line that names the user, or that
// came or went to one computer alone, is marked in the margin and says so in its tooltip. Links in
// the text are underlined and open with a click; the text itself is never read as markup. New lines
// and a new size scroll it to the bottom; the wheel scrolls it one line a notch, also where another
// control of the window passes the wheel on (scrollByWheel()). A frame outside it shows while it
// has the focus, and its selection is hidden while it has none. The keyboard reaches what the mouse
// does: the arrows move a caret, Enter opens the link at it, and the context menu (right button,
// Shift+F10, the Menu key) acts on the line at the pointer or at the caret. Ctrl+F opens a find bar
// at the bottom. Assistive technology reads the whole log through Qt's text interface, and is told
// of the lines that come and of those that leave.
//
// The lines live in a LogStore; the view lays out only the lines it shows, each once for the
// width it has, and keeps their heights, so that neither a paint nor a new line costs more for a
// log of 100,000 lines than for one of ten. It scrolls by whole lines: the scroll bar's value is
// the line at the top, and its maximum the place that shows the newest line at the bottom.
class LogView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    // clock gives the time format of the tooltips.
    LogView(int maxLines, TimeSource clock, QWidget *parent = nullptr);
    ~LogView() override;

    int maxLines() const { return store_.maxLines(); }

    // The code page that received lines which are not UTF-8 are read in, from the lines appended
    // next on; windows-1252 until set. The lines the log holds already stay as they are.
    void setLegacyEncoding(const TextEncoding &legacy);
    const TextEncoding &legacyEncoding() const { return legacy_; }

    // Which lines appended from now on name the user; the lines held keep their marks.
    void setMentionRule(MentionRule rule) { store_.setMentionRule(std::move(rule)); }
    const MentionRule &mentionRule() const { return store_.mentionRule(); }

    // How a line stands out: a bar in the margin to its left, and the sender's name in bold for
    // the lines that are for the user.
    enum class Mark {
        None,
        NamesYou, // names the user (LogStore::isMention())
        OnlyToYou, // came to this computer alone, whether or not it names the user too
        SentToOne, // written here to one copy alone
    };
    Mark markOf(int line) const;
    // What a line's mark says, as its tooltip says it: "names you", "only to you", both, or
    // "sent to one only"; empty for a line without one. For assistive technology, which reads no
    // bar: no colon or semicolon, which its attribute lists keep for themselves.
    QString markText(int line) const;
    // Where the sender's "<name>" is in the text of a line for the user, as its start and
    // length: it shows in bold. None for other lines.
    std::optional<std::pair<int, int>> boldName(int line) const;

    // Appends the lines at the bottom and scrolls there.
    void appendLines(const LineBatch &batch);

    const LogStore &store() const { return store_; }
    int lineCount() const { return store_.lineCount(); }
    // The text of every line, top to bottom.
    QStringList lines() const;

    // What the tooltip says over a point of the viewport: the sender and time of arrival of the
    // line there, and its mark; empty where there is no line or its origin is not known.
    QString originTextAt(const QPoint &viewportPos) const;
    QString originText(int line) const;
    // The link under a point of the viewport; empty where there is none.
    QUrl linkAt(const QPoint &viewportPos) const;
    // The link at a place of the text: the one that the character after it, or else the one
    // before it, belongs to; empty where there is none.
    QUrl linkAt(LogPosition place) const;

    // The context menu for the line that the place is on: copy the line, copy its sender's
    // address, open the link at the place (or else the line's first link), write to its sender
    // alone (and, while writing to one, to everyone again), and the usual Copy and Select All.
    // No place gives the menu for no line. The caller owns the menu.
    QMenu *createLineMenu(std::optional<LogPosition> place);
    // Whether the lines typed go to one person alone now: the line menu then offers to write to
    // everyone again.
    void setWritingToOne(bool on) { writingToOne_ = on; }

    // One line a notch (an angle of 120); what is left of a notch counts towards the next.
    void scrollByWheel(int angleDelta);

    // The caret, and the selection from the anchor to it.
    LogPosition caret() const;
    LogPosition anchor() const;
    // Moves the caret; the anchor goes with it unless kept, which selects what lies between.
    void setCaret(LogPosition place, bool keepAnchor = false);
    bool hasSelection() const;
    LogPosition selectionStart() const;
    LogPosition selectionEnd() const;
    // The selected text, one line a line as it came.
    QString selectedText() const;

    // Where the caret stands at a place, in the viewport's coordinates: one pixel wide, a line of
    // text high.
    QRect caretRect(LogPosition place) const;
    QRect caretRect() const { return caretRect(caret()); }
    // The nearest place to a point of the viewport, where the point lies on a line's height;
    // none where there is no line.
    std::optional<LogPosition> placeAt(const QPoint &viewportPos) const;
    // The character under a point of the viewport; none where there is none.
    std::optional<LogPosition> characterAt(const QPoint &viewportPos) const;
    // Scrolls as little as brings the whole line into view.
    void ensureLineVisible(int line);

    // How many line layouts the view has made so far: what its paints and scrolls cost.
    int layoutsMade() const { return layoutsMade_; }

    // Whether the find bar shows.
    bool isFinding() const;

public slots:
    void scrollToBottom();
    void copy();
    void selectAll();
    // Opens the find bar, or gives it the focus again; the newest match of its text is selected.
    void startFind();
    // The next older or newer match of the find bar's text, round from the oldest to the newest.
    void findOlder();
    void findNewer();
    void closeFind();

signals:
    // A link was clicked (pressed and released on it, with nothing selected), or chosen with the
    // keyboard.
    void linkClicked(const QUrl &url);
    // A mouse button was released over the text, after the log has handled it (a click inside a
    // selection has cleared it by then).
    void mouseReleased();
    // A line menu that the mouse opened has closed, after the command chosen in it, if any, has
    // run. A menu that the keyboard opened tells nothing: the user goes on where the caret is.
    void mouseMenuClosed();
    // Lines came, and older ones may have left the top: once for each batch.
    void linesChanged();
    // The batch that appendLines() has just taken, as it was given.
    void linesAppended(const LineBatch &batch);
    void selectionChanged();
    void caretMoved();
    // The find bar was closed, with Escape or its button.
    void findClosed();
    // The line menu's choice to write to a line's sender alone: the name its line carried, as
    // shown, and its address.
    void writeToOneRequested(const QString &name, const PeerAddress &address);
    void writeToEveryoneRequested();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // A place that stays with its line while older lines leave: the line's number in the store.
    struct Place
    {
        std::int64_t number = 0;
        int column = 0;

        auto operator<=>(const Place &) const = default; // NOLINT(modernize-use-nullptr)
    };
    enum class Unit { Character, Word, Line };
    struct LineTop
    {
        int line = 0;
        int top = 0; // in the viewport
    };

    Place placeOf(LogPosition position) const;
    LogPosition positionOf(Place place) const;

    int textWidth() const;
    QTextLayout &layoutOf(int line) const;
    int heightOf(int line) const;
    void paintMark(QPainter &painter, int line, int top, int height) const;
    void forgetLayouts(bool heightsToo);
    void forgetLayoutsOutside(int first, int last);
    // The line at a height of the viewport and where its top is; none below the last line or
    // above the first.
    std::optional<LineTop> lineAtY(int y) const;
    // Where a line's top is in the viewport, counted from the top line.
    int topOf(int line) const;
    int topIndex() const;
    std::optional<LogPosition> placeBeforeCharacterAt(const QPoint &viewportPos) const;
    // The nearest place to a point, above the first line or below the last one too.
    LogPosition nearestPlace(const QPoint &viewportPos) const;

    // The scroll bar's range from the lines' heights; at the bottom it stays there.
    void updateScrollBar();
    void showValue(int value);
    void ensureCaretVisible();

    void moveCaret(Place to, bool keepAnchor);
    void selectUnitsBetween(LogPosition from, LogPosition to, Unit unit);
    std::pair<int, int> wordAround(int line, int column) const;
    bool moveByKey(QKeyEvent *event);
    LogPosition nextPlace(LogPosition from, QTextLayout::CursorMode mode) const;
    LogPosition previousPlace(LogPosition from, QTextLayout::CursorMode mode) const;
    LogPosition verticalPlace(LogPosition from, int lines);
    LogPosition lineEdgePlace(LogPosition from, bool end) const;
    void restartCaretBlink();
    void updateCaret();
    LineOrigin originOf(int line) const;
    // The height of the viewport that shows lines: all but the find bar.
    int shownHeight() const;
    void placeFindBar();
    void findAnew(const QString &text);
    void showMatch(const LogMatch &match, int index);
    void showFindCount();
    void findBarClosed();

    LogStore store_;
    TimeSource clock_;
    TextEncoding legacy_ = TextEncoding::windows1252();

    // Per line of the store, its height for the width laid out at; 0 while not known.
    mutable std::deque<std::uint16_t> heights_;
    mutable std::unordered_map<std::int64_t, std::unique_ptr<QTextLayout>> layouts_;
    mutable int layoutsMade_ = 0;
    int laidOutWidth_ = -1;

    // The scroll: the top line and how much of it is above the viewport, or the bottom.
    std::int64_t topNumber_ = 0;
    int topOffset_ = 0;
    bool atBottom_ = true;
    bool settingScrollBar_ = false;

    Place anchor_;
    Place caret_;
    qreal caretX_ = -1; // where up and down keep the caret, while they move it
    bool caretShown_ = false;
    QBasicTimer caretBlink_;

    Unit selectionUnit_ = Unit::Character;
    LogPosition unitAnchor_;
    QElapsedTimer sinceDoubleClick_;
    QPoint doubleClickAt_;
    bool selecting_ = false;

    FindBar *findBar_ = nullptr;
    QString findText_;
    // The match shown, its length, and which it is counted from the newest, of how many.
    std::optional<Place> found_;
    int foundLength_ = 0;
    int foundIndex_ = 0;
    int foundTotal_ = 0;

    QFocusFrame *focusFrame_ = nullptr;
    int wheelRemainder_ = 0;
    bool writingToOne_ = false;
    QUrl pressedLink_;
    bool overLink_ = false;
};
