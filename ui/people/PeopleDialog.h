#pragma once

#include <QDialog>

class PeopleList;
class QSortFilterProxyModel;
class QTableView;

// The People window: the senders heard, in a table that sorts by any column, the newest last line
// first until another order is chosen. Not modal; closing it only hides it.
class PeopleDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PeopleDialog(PeopleList *people, QWidget *parent = nullptr);

    // Shows the window, or only brings it to the front when it is showing already.
    void showOrRaise();

private:
    QSortFilterProxyModel *sortedPeople_ = nullptr;
    QTableView *peopleView_ = nullptr;
};
