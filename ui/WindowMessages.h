#pragma once

class QMessageBox;
class QString;
class QWidget;

// The message boxes of the main window that are no dialog of their own.

// The receiver's failure, in a box captioned "ERROR" that does not block: the program goes on
// sending while it is open. It has no parent and deletes itself when closed.
QMessageBox *showReceiverErrorBox(const QString &text);

// Asks, over owner, whether to end although lines still wait; No is the default. True for Yes.
bool askToLeaveUnsentLines(QWidget *owner, const QString &question);
