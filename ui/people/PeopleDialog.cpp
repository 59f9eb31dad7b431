/*
 * Shows the senders of a list model in a sortable table and lets the user choose one to write to,
 * or go back to writing to everyone. The view sits on a sort proxy, so a selected row is mapped
 * back to the model before its name and address are read. The dialog changes no send address
 * itself: it hides and emits a signal, and setWritingToOne(), not called from here, sets whether
 * the way back to everyone is offered.
 */
#include "PeopleDialog.h"

#include "PeopleList.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

// people is not taken over here and must outlive the dialog's use of it. The view gets its model
// before its selection model is connected, since setModel() puts a new selection model in place.
PeopleDialog::PeopleDialog(PeopleList *people, QWidget *parent)
    : QDialog(parent)
    , people_(people)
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
    // showOrRaise() falls back to row 0, which in this order is the sender heard last.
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
           "with a warning sign came from more than one address in the last hour. Enter writes "
           "to the selected sender alone."));
    peopleView_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(peopleView_, &QWidget::customContextMenuRequested, this, &PeopleDialog::showPersonMenu);
    connect(peopleView_, &QAbstractItemView::doubleClicked, this, &PeopleDialog::writeToSelected);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton *closeButton = buttons->button(QDialogButtonBox::Close);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setAccessibleName(tr("Close"));
    closeButton->setAccessibleDescription(tr("Hides the People window."));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The default button: Enter in the table writes to the selected sender.
    writeToOneButton_ = buttons->addButton(writeToOneText(), QDialogButtonBox::ActionRole);
    writeToOneButton_->setObjectName(QStringLiteral("writeToOneButton"));
    writeToOneButton_->setDefault(true);
    writeToOneButton_->setAccessibleName(tr("Write to the selected sender only"));
    writeToOneButton_->setAccessibleDescription(
        tr("The lines typed from now on go to the selected sender alone."));
    connect(writeToOneButton_, &QPushButton::clicked, this, &PeopleDialog::writeToSelected);
    writeToEveryoneButton_
        = buttons->addButton(tr("Write to &everyone"), QDialogButtonBox::ActionRole);
    writeToEveryoneButton_->setObjectName(QStringLiteral("writeToEveryoneButton"));
    // Push buttons in a dialog are auto-default: with the focus on them they take over as the
    // default button. That is turned off here and for the close button, so that Enter goes on
    // meaning the selected sender.
    writeToEveryoneButton_->setAutoDefault(false);
    writeToEveryoneButton_->setAccessibleName(tr("Write to everyone"));
    writeToEveryoneButton_->setAccessibleDescription(
        tr("The lines typed from now on go to the send addresses of the settings again."));
    writeToEveryoneButton_->hide();
    connect(writeToEveryoneButton_, &QPushButton::clicked, this, &PeopleDialog::writeToEveryone);
    closeButton->setAutoDefault(false);
    connect(peopleView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &PeopleDialog::updateWriteButtons);
    // A new line may bring the selected sender another name.
    connect(
        sortedPeople_, &QAbstractItemModel::dataChanged, this, &PeopleDialog::updateWriteButtons);
    connect(
        sortedPeople_, &QAbstractItemModel::layoutChanged, this, &PeopleDialog::updateWriteButtons);
    connect(
        sortedPeople_, &QAbstractItemModel::rowsRemoved, this, &PeopleDialog::updateWriteButtons);
    updateWriteButtons();

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(peopleView_);
    layout->addWidget(buttons);
    resize(560, 360);
}

void PeopleDialog::showOrRaise()
{
    // A sender is always at hand for Enter, the newest unless the user chose another.
    if (!peopleView_->selectionModel()->hasSelection() && sortedPeople_->rowCount() > 0) {
        // The current cell can outlast the selection, so its row is taken first; an empty table is
        // left without a selection.
        const QModelIndex current = peopleView_->currentIndex();
        peopleView_->selectRow(current.isValid() ? current.row() : 0);
    }
    show();
    raise();
    activateWindow();
}

void PeopleDialog::setWritingToOne(bool on)
{
    writingToOne_ = on;
    writeToEveryoneButton_->setVisible(on);
}

// Gives a row of people_, not of the view, or -1 with nothing selected. A sender in row 4 of the
// model may be sorted to row 0 of the view; nameAt() and addressAt() need the 4. Of several
// selected rows, only the first returned counts.
int PeopleDialog::selectedRow() const
{
    const QModelIndexList rows = peopleView_->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : sortedPeople_->mapToSource(rows.front()).row();
}

QString PeopleDialog::writeToOneText() const
{
    const int row = selectedRow();
    QString name = row < 0 ? QString() : people_->nameAt(row);
    // A single & in button and menu text marks a shortcut key; doubled, "R&D" is shown as it is
    // written.
    name.replace(QLatin1Char('&'), QLatin1String("&&"));
    return tr("&Write to %1 only").arg(name.isEmpty() ? tr("the sender") : name);
}

void PeopleDialog::updateWriteButtons()
{
    const int row = selectedRow();
    writeToOneButton_->setText(writeToOneText());
    // A sender without a name cannot be written to alone. The row is tested first, so that
    // nameAt() is not asked for -1.
    writeToOneButton_->setEnabled(row >= 0 && !people_->nameAt(row).isEmpty());
}

void PeopleDialog::writeToSelected()
{
    // A double click gets here without the button, so the button's disabled state does not stop it
    // and the name is checked again.
    const int row = selectedRow();
    const QString name = row < 0 ? QString() : people_->nameAt(row);
    if (name.isEmpty())
        return;
    hide();
    emit writeToOneRequested(name, people_->addressAt(row));
}

void PeopleDialog::writeToEveryone()
{
    hide();
    emit writeToEveryoneRequested();
}

void PeopleDialog::showPersonMenu(const QPoint &at)
{
    // popup() returns at once, so the menu lives on the heap and deletes itself when it closes.
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("personMenu"));
    QAction *writeToOne = menu->addAction(writeToOneText());
    writeToOne->setObjectName(QStringLiteral("writeToOneAction"));
    writeToOne->setEnabled(writeToOneButton_->isEnabled());
    connect(writeToOne, &QAction::triggered, this, &PeopleDialog::writeToSelected);
    if (writingToOne_) {
        QAction *writeToEveryone = menu->addAction(tr("Write to &everyone"));
        writeToEveryone->setObjectName(QStringLiteral("writeToEveryoneAction"));
        connect(writeToEveryone, &QAction::triggered, this, &PeopleDialog::writeToEveryone);
    }
    // For a scroll area the point of the signal is in viewport coordinates; mapped from the view
    // itself, the menu would be off by the header's height.
    menu->popup(peopleView_->viewport()->mapToGlobal(at));
}
