#pragma once

#include "LineSink.h"
#include "TextEncoding.h"
#include "TimeOfDay.h"

#include <QCursor>
#include <QFont>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QUrl>

#include <deque>
#include <optional>
#include <string>

class QFocusFrame;
class QMenu;

// A received line as the log shows it: one line, whatever bytes came. Bytes that are not UTF-8
// are read in the legacy code page.
QString logLineText(
    const std::string &line, const TextEncoding &legacy = TextEncoding::windows1252());

// The fixed-pitch font of the chat's text: the log and the line being typed.
QFont chatFont();

// The chat log: received lines, read-only, newest at the bottom, at most maxLines of them (older
// lines leave the top). Each line keeps where its datagram came from and when it arrived, shown
// as the line's tooltip ("from 10.0.0.7:6540 at 14:02:11"). Links in the text are underlined and
// open with a click; the text itself is never read as markup. New lines and a new size scroll it
// to the bottom; the wheel scrolls it one line a notch, also where another control of the window
// passes the wheel on (scrollByWheel()). A frame outside it shows while it has the focus, and its
// selection is hidden while it has none. The keyboard reaches what the mouse does: the arrows move
// a caret, Enter opens the link at it, and the context menu (right button, Shift+F10, the Menu
// key) acts on the line at the pointer or at the caret. New lines and the lines that leave the
// top are told to assistive technology as text inserted and removed.
class ChatLog : public QPlainTextEdit
{
    Q_OBJECT

public:
    // clock gives the time format of the tooltips.
    ChatLog(int maxLines, TimeSource clock, QWidget *parent = nullptr);

    int maxLines() const { return maxLines_; }

    // The code page that received lines which are not UTF-8 are read in, from the lines appended
    // next on; windows-1252 until set. The lines the log holds already stay as they are.
    void setLegacyEncoding(const TextEncoding &legacy);
    const TextEncoding &legacyEncoding() const { return legacy_; }

    // Appends the lines at the bottom in one edit, so that the text changes once for them.
    void appendLines(const LineBatch &batch);

    // What the tooltip says over a point of the viewport: the sender and time of arrival of the
    // line there; empty where there is no line or its origin is not known.
    QString originTextAt(const QPoint &viewportPos) const;
    // The link under a point of the viewport; empty where there is none.
    QUrl linkAt(const QPoint &viewportPos) const;
    // The link at a place of the text: the one that the character after it, or else the one
    // before it, belongs to; empty where there is none.
    QUrl linkAtCursor(const QTextCursor &cursor) const;

    // The context menu for the line that the cursor stands on: copy the line, copy its sender's
    // address, open the link at the cursor (or else the line's first link), and the usual Copy
    // and Select All. A null cursor gives the menu for no line. The caller owns the menu.
    QMenu *createLineMenu(const QTextCursor &cursor);

    // One line a notch (an angle of 120); what is left of a notch counts towards the next.
    void scrollByWheel(int angleDelta);

public slots:
    void scrollToBottom();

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

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // The nearest place to a point of the viewport, where the point lies on a line's height;
    // none where there is no line.
    std::optional<QTextCursor> cursorOnLineAt(const QPoint &viewportPos) const;
    // The place before the character under a point of the viewport; none where there is no line.
    std::optional<QTextCursor> cursorBeforeCharacterAt(const QPoint &viewportPos) const;
    // The origin of the line that the cursor stands on; one not known for a null cursor.
    LineOrigin originOf(const QTextCursor &cursor) const;

    int maxLines_;
    TimeSource clock_;
    TextEncoding legacy_ = TextEncoding::windows1252();
    // One origin for every line of the log, in the same order; empty while the log is.
    std::deque<LineOrigin> origins_;
    QFocusFrame *focusFrame_ = nullptr;
    int wheelRemainder_ = 0;
    QUrl pressedLink_;
    bool overLink_ = false;
    QCursor textCursorShape_; // the viewport's own, away from links
};
