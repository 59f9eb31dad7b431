#pragma once

#include "LineSink.h"
#include "TimeOfDay.h"

#include <QCursor>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QUrl>

#include <deque>
#include <optional>
#include <string>

// A received line as the log shows it: one line, whatever bytes came.
QString logLineText(const std::string &line);

// The chat log: received lines, read-only, newest at the bottom, at most maxLines of them (older
// lines leave the top). Each line keeps where its datagram came from and when it arrived, shown
// as the line's tooltip ("from 10.0.0.7:6540 at 14:02:11"). Links in the text are underlined and
// open with a click; the text itself is never read as markup.
class ChatLog : public QPlainTextEdit
{
    Q_OBJECT

public:
    // clock gives the time format of the tooltips.
    ChatLog(int maxLines, TimeSource clock, QWidget *parent = nullptr);

    int maxLines() const { return maxLines_; }

    // Appends the lines at the bottom in one edit, so that the text changes once for them.
    void appendLines(const LineBatch &batch);

    // What the tooltip says over a point of the viewport: the sender and time of arrival of the
    // line there; empty where there is no line or its origin is not known.
    QString originTextAt(const QPoint &viewportPos) const;
    // The link under a point of the viewport; empty where there is none.
    QUrl linkAt(const QPoint &viewportPos) const;

signals:
    // A link was clicked: pressed and released on it, with nothing selected.
    void linkClicked(const QUrl &url);

protected:
    bool viewportEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // The nearest place to a point of the viewport, where the point lies on a line's height;
    // none where there is no line.
    std::optional<QTextCursor> cursorOnLineAt(const QPoint &viewportPos) const;

    int maxLines_;
    TimeSource clock_;
    // One origin for every line of the log, in the same order; empty while the log is.
    std::deque<LineOrigin> origins_;
    QUrl pressedLink_;
    bool overLink_ = false;
    QCursor textCursorShape_; // the viewport's own, away from links
};
