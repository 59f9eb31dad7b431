#pragma once

#include <QAccessibleWidget>

#include <optional>
#include <utility>

class LogView;

// What assistive technology reads of the log: its whole text, not only the lines on the screen,
// its lines one separator apart, with the caret and the selection; the lines as they come and go
// are told by the view itself. Offsets count UTF-16 units, as Qt's text interface does.
class LogViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit LogViewAccessible(LogView *view);

    // For QAccessible::installFactory(): the interface of a LogView, none for anything else.
    static QAccessibleInterface *create(const QString &className, QObject *object);

    void *interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
        int *startOffset, int *endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
        int *startOffset, int *endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
        int *endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

    using QAccessibleWidget::text;

private:
    LogView *view() const;
    // The item of the kind that holds the character at offset, as its start and end.
    std::pair<int, int> itemAt(int offset, QAccessible::TextBoundaryType boundaryType) const;
    QString itemText(std::pair<int, int> item, int *startOffset, int *endOffset) const;
    // The offset that a query asks about: -2 stands for the caret, -1 for the end of the text.
    // None for one outside the text, with both offsets set to -1.
    std::optional<int> queriedOffset(int offset, int *startOffset, int *endOffset) const;
};
