/*
 * Fills a menu bar with the File and Help menus and hands back pointers to their actions in one
 * struct. Each item goes through a helper that sets its text and object name, after which its
 * shortcut and check state are set in place. No action is connected to anything here, so a command
 * has no effect until the caller connects it.
 */
#include "WindowActions.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>

namespace {

// A free function has no class to take a translation context from, so the context is given by
// hand; a text filed under another context would not be found.
QString tr(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}

// Named, so that tests and assistive technology find each item.
QAction *addNamedAction(QMenu *menu, const QString &text, const char *name)
{
    // The menu owns the action it makes, so the pointer is good only as long as the menu lives.
    QAction *action = menu->addAction(text);
    action->setObjectName(QLatin1String(name));
    return action;
}

} // namespace

WindowActions WindowActions::addMenus(QMenuBar *bar)
{
    WindowActions actions;

    QMenu *fileMenu = bar->addMenu(tr("&File"));
    fileMenu->setObjectName(QStringLiteral("fileMenu"));
    fileMenu->setAccessibleName(tr("File"));
    fileMenu->setAccessibleDescription(
        tr("Options, the time in front of received lines, notifications, saving the log, the "
           "people heard, preferences, and Exit"));
    actions.options = addNamedAction(fileMenu, tr("&Options..."), "optionsAction");
    actions.options->setShortcut(QKeySequence(Qt::ALT | Qt::Key_O));
    actions.showTime = addNamedAction(fileMenu, tr("Show time"), "showTimeAction");
    actions.showTime->setCheckable(true);
    actions.showTime->setShortcut(QKeySequence(Qt::ALT | Qt::Key_T));
    actions.notify = addNamedAction(fileMenu, tr("&Notify"), "notifyAction");
    actions.notify->setCheckable(true);
    // Checked before the caller has the action, so the toggled signal that this sends reaches no
    // slot of the window.
    actions.notify->setChecked(true);
    actions.notifyMentions
        = addNamedAction(fileMenu, tr("Only lines that name &me"), "notifyMentionsAction");
    actions.notifyMentions->setCheckable(true);
    actions.notifyMentions->setToolTip(
        tr("Only lines that name this computer or one of your words, and private lines, ask for "
           "attention"));
    actions.saveLog = addNamedAction(fileMenu, tr("&Save log as..."), "saveLogAction");
    actions.saveLog->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    actions.people = addNamedAction(fileMenu, tr("&People..."), "peopleAction");
    actions.preferences = addNamedAction(fileMenu, tr("P&references..."), "preferencesAction");
    fileMenu->addSeparator()->setObjectName(QStringLiteral("fileMenuSeparator"));
    actions.exit = addNamedAction(fileMenu, tr("E&xit"), "exitAction");
    // The first shortcut of the list is the primary one, which the menu shows beside the item:
    // Alt+X here, while Ctrl+Q works as well.
    actions.exit->setShortcuts(
        { QKeySequence(Qt::ALT | Qt::Key_X), QKeySequence(Qt::CTRL | Qt::Key_Q) });

    QMenu *helpMenu = bar->addMenu(tr("&Help"));
    helpMenu->setObjectName(QStringLiteral("helpMenu"));
    helpMenu->setAccessibleName(tr("Help"));
    helpMenu->setAccessibleDescription(tr("Help on the program, and About"));
    actions.help = addNamedAction(helpMenu, tr("Help..."), "helpAction");
    actions.help->setShortcut(QKeySequence(Qt::Key_F1));
    helpMenu->addSeparator()->setObjectName(QStringLiteral("helpMenuSeparator"));
    actions.about = addNamedAction(helpMenu, tr("&About"), "aboutAction");
    return actions;
}
