#pragma once

#include "PeerAddress.h"

#include <QDialog>

class PeopleList;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;

// The People window: the senders heard, in a table that sorts by any column, the newest last line
// first until another order is chosen. The selected sender can be written to alone (the default
// button, a double click, or the table's context menu), and, while the lines go to one person,
// everyone again. Not modal; closing it only hides it, and so does choosing whom to write to.
class PeopleDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PeopleDialog(PeopleList *people, QWidget *parent = nullptr);

    // Shows the window, or only brings it to the front when it is showing already.
    void showOrRaise();

    // Whether the lines typed go to one person alone now.
    void setWritingToOne(bool on);

signals:
    // The name the sender's last line carried, as shown, and its address.
    void writeToOneRequested(const QString &name, const PeerAddress &address);
    void writeToEveryoneRequested();

private:
    // The selected sender's row in the list; -1 when none is selected.
    int selectedRow() const;
    void updateWriteButtons();
    void writeToSelected();
    void writeToEveryone();
    void showPersonMenu(const QPoint &at);
    QString writeToOneText() const;

    PeopleList *people_;
    QSortFilterProxyModel *sortedPeople_ = nullptr;
    QTableView *peopleView_ = nullptr;
    QPushButton *writeToOneButton_ = nullptr;
    QPushButton *writeToEveryoneButton_ = nullptr;
    bool writingToOne_ = false;
};
