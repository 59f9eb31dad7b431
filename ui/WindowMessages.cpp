/*
 * Shows two message boxes as plain text, so that markup in a text appears as written: one returns
 * at once, the other waits for the answer.
 */
#include "WindowMessages.h"

#include <QCoreApplication>
#include <QMessageBox>

QMessageBox *showReceiverErrorBox(const QString &text)
{
    auto *box = new QMessageBox(QMessageBox::Critical,
        QCoreApplication::translate("MainWindow", "ERROR"), text, QMessageBox::Ok);
    box->setObjectName(QStringLiteral("receiverErrorBox"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
    return box;
}

bool askToLeaveUnsentLines(QWidget *owner, const QString &question)
{
    QMessageBox box(QMessageBox::Question, QCoreApplication::translate("MainWindow", "Zindrel"),
        question, QMessageBox::Yes | QMessageBox::No, owner);
    box.setObjectName(QStringLiteral("unsentLinesBox"));
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    // Escape or closing the box counts as No, the only button with a rejecting role.
    return box.exec() == QMessageBox::Yes;
}
