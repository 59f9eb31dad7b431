#pragma once

#include <QLineEdit>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>

class QLabel;

// The line the user types into. Enter hands its text on as lineEntered() (an empty line leaves
// Enter to the line edit); the text stays until the owner calls takeSentLine(), so a line that
// could not go out is never lost. Up and Down step through the lines sent in this run, as a shell
// does, keeping the line being typed for the way back. While the text comes near the longest
// chat line, or beyond it, byteBudgetChanged() says how many bytes are left, and a red frame
// marks a text too long to send. While the lines go to one person alone, that person's name
// shows inside the line, in front of the text, and Escape in the empty line asks to write to
// everyone again.
class ChatInputLine : public QLineEdit
{
    Q_OBJECT

public:
    // The length in bytes of the chat line that a text would make now.
    using LineMeasure = std::function<std::size_t(const QString &text)>;

    // From this many bytes before the longest chat line on, the budget is shown.
    static constexpr std::size_t byteBudgetWarning = 32;

    ChatInputLine(std::size_t maxLineBytes, LineMeasure measure, QWidget *parent);

    // The text went out: it joins the history, and the line is cleared.
    void takeSentLine();
    // A line taken earlier could not go out after all: it comes back into the line. Text typed
    // since then goes to the history, where Up finds it.
    void restoreLine(const QString &line);
    // The budget as the measure gives it now, as after a line that the name it carries changed.
    void updateByteBudget();
    // The lines go to that person alone from now on; an empty name: to everyone again. Assistive
    // technology hears of it through the line's name and description.
    void setRecipient(const QString &name);
    const QString &recipient() const { return recipient_; }

signals:
    void lineEntered(const QString &text);
    // Empty while there is plenty of room.
    void byteBudgetChanged(const QString &budget);
    // Escape in the empty line while it writes to one person.
    void everyoneWanted();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // What the budget says for a chat line of the given length; empty while there is room.
    static QString byteBudgetText(std::size_t bytes, std::size_t maxLineBytes);
    void stepHistory(int step);
    void placeBackdrop();
    void placeRecipientLabel();
    bool isEscapeToEveryone(const QKeyEvent *event) const;

    std::size_t maxLineBytes_;
    LineMeasure measure_;
    QWidget *backdrop_ = nullptr;
    QString budget_;
    QString recipient_;
    QLabel *recipientLabel_ = nullptr;
    // The lines sent in this run, oldest first. While the user steps through them, edits_ holds
    // what each step shows, changed or not, and last the line being typed; index_ is the step
    // shown. A line sent ends the changes.
    QStringList sentLines_;
    QStringList edits_ { QString() };
    qsizetype index_ = 0;
};
