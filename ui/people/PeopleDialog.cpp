#include "PeopleDialog.h"

#include "PeopleList.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

PeopleDialog::PeopleDialog(PeopleList *people, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("peopleDialog"));
    setWindowTitle(tr("People"));
    setModal(false);

    sortedPeople_ = new QSortFilterProxyModel(this);
    sortedPeople_->setSourceModel(people);
    sortedPeople_->setSortRole(PeopleList::SortRole);

    peopleView_ = new QTableView(this);
    peopleView_->setObjectName(QStringLiteral("peopleView"));
    peopleView_->setModel(sortedPeople_);
    peopleView_->setSortingEnabled(true);
    peopleView_->sortByColumn(PeopleList::LastLineColumn, Qt::DescendingOrder);
    peopleView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    peopleView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    peopleView_->setWordWrap(false);
    peopleView_->verticalHeader()->hide();
    peopleView_->horizontalHeader()->setStretchLastSection(true);
    peopleView_->setColumnWidth(PeopleList::NameColumn, 160);
    peopleView_->setColumnWidth(PeopleList::AddressColumn, 150);
    peopleView_->setAccessibleName(tr("People heard"));
    peopleView_->setAccessibleDescription(
        tr("Every sender heard since the start, one a row: the name its last line carried, its "
           "address and port, the time of its last line and its number of lines. A name marked "
           "with a warning sign came from more than one address in the last hour."));

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton *closeButton = buttons->button(QDialogButtonBox::Close);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setAccessibleName(tr("Close"));
    closeButton->setAccessibleDescription(tr("Hides the People window."));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(peopleView_);
    layout->addWidget(buttons);
    resize(560, 360);
}

void PeopleDialog::showOrRaise()
{
    show();
    raise();
    activateWindow();
}
