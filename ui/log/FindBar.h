#pragma once

#include <QPalette>
#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;

// The strip that finds text in the log: a field that searches as one types, buttons to the older
// and the newer match, and what was found ("2 of 7", or "Not found", which marks the field too).
// In the field Enter and F3 ask for the next older match, Shift+Enter and Shift+F3 for the next
// newer one; Escape closes the bar. The bar only asks: the log finds and answers with showCount().
class FindBar : public QWidget
{
    Q_OBJECT

public:
    explicit FindBar(QWidget *parent = nullptr);

    QString text() const;
    // Shows the bar with the focus in its field and the field's text selected.
    void open();
    // Which match is shown, counted from the newest, of how many; a total of 0 says that the
    // text is not found.
    void showCount(int current, int total);
    bool isNotFound() const { return notFound_; }

signals:
    void textChanged(const QString &text);
    void olderWanted();
    void newerWanted();
    // Escape or the close button hid the bar.
    void closed();

public slots:
    // Hides the bar, and says so.
    void closeBar();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Whether a key steps to the next match (F3, Enter, Shift with either), and which way.
    bool stepByKey(const QKeyEvent &event);
    void markNotFound(bool notFound);

    QLineEdit *field_ = nullptr;
    QLabel *status_ = nullptr;
    QToolButton *older_ = nullptr;
    QToolButton *newer_ = nullptr;
    QToolButton *closeButton_ = nullptr;
    QPalette fieldPalette_;
    bool notFound_ = false;
};
