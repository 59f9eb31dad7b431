#pragma once

#include "PeerAddress.h"
#include "Preferences.h"
#include "TimeOfDay.h"
#include "WindowActions.h"
#include "WindowDialogs.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <string>

class AboutDialog;
class ChatInputLine;
class ChatSession;
class HelpWindow;
class LineAnnouncer;
class LogKeeping;
class LogView;
class NoticePanel;
class OptionsDialog;
class PeopleDialog;
class PeopleList;
class PreferencesDialog;
class QAction;
class QCloseEvent;
class QGroupBox;
class QLabel;
class QMessageBox;
class QShowEvent;
class QTimer;
class QWheelEvent;
class TrayPresence;
struct SendResult;

// The program's main window: chat log, input line, menu and a status bar with the clock. It shows
// what its chat session reports and asks it to send. Where the desktop has a tray and the user
// asked for it, closing the window hides it there and the program goes on receiving.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // The session outlives the window; the window stops it when it closes for good.
    explicit MainWindow(ChatSession &session, QWidget *parent = nullptr);
    ~MainWindow() override;

    ChatSession &session() const { return session_; }

    // Windows made elsewhere serve the menu commands in place of the window's own.
    void setWindows(OptionsDialog *options, AboutDialog *about, HelpWindow *help);

    // Whether the settings file is the user's own (--user-settings): the autostart entry then
    // starts the program with that option rather than with the file's path.
    void setUserSettingsFile(bool user) { userSettingsFile_ = user; }

    // The start out of sight (--minimized): hidden in the tray where there is one, else
    // minimized.
    void startMinimized();

    // How long a dropped-datagram notice stays in the status bar.
    static constexpr int noticeMilliseconds = 5000;

    // The log keeps the newest this many lines; older ones leave the top.
    static constexpr int maxLogLines = 100000;

signals:
    void receiverListening(const QString &address);
    // The window has closed for good (not into the tray): the program is to end.
    void finished();

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    // The wheel over any control that leaves it, such as the input line, scrolls the log.
    void wheelEvent(QWheelEvent *event) override;

private slots:
    void sendLine(const QString &text);
    void sendWaitingLines();
    // Brings the window up, active, at the newest line.
    void showNewestLines();
    void updateClock();
    void openOptions();
    void openPreferences();
    void openHelp();
    void openPeople();
    void openAbout();
    // The mouse is done in the log (a click, or a menu it opened has closed), or the find bar has
    // closed: the focus goes back to the input line, unless text is selected in the log to be
    // copied.
    void returnFocusToInputLine();
    void showDroppedLines(quint64 total);
    void showReceiverError(int code, const QString &text);
    // File > Exit and the tray's Exit: the program ends, whether or not it keeps to the tray.
    void exitProgram();
    // The lines typed go to that copy alone from now on, or to the send addresses of the
    // settings again; the focus goes to the input line.
    void writeToOne(const QString &name, const PeerAddress &address);
    void writeToEveryone();

private:
    void buildControls();
    void connectActions();
    void buildTray();
    // Brings back the kept lines when the settings keep the log, and keeps what the log takes.
    void startKeptLog();
    void connectSession();
    // Whether the program may end now: true when no line waits for an address, or when the user
    // chose to leave the waiting lines unsent.
    bool mayDropWaitingLines();
    void stopSession();
    void showSent(const SendResult &result);
    // A line sent to one copy alone: the network does not bring it back, so the log shows it.
    void appendSentToOne(const SendResult &result, const PeerAddress &to);
    // Which lines notify, in the menu and the announcer.
    void useNotifyLines(NotifyLines lines);
    // The words that name the user, as the settings have them.
    void useMentionWords(const std::string &words);
    // The lines that name this computer's current host name or one of the words are marked.
    void useMentionRule(const QStringList &words);
    // The settings' text encoding for the log, and a notice when the program does not know it.
    void applyTextSettings();
    // Names and descriptions for assistive technology, for the parts that have no class or
    // builder of their own.
    void describeControls();

    ChatSession &session_;
    TimeSource clock_;
    WindowActions actions_;
    WindowDialogs dialogs_;

    LogView *log_ = nullptr;
    // Ctrl+F wherever the focus is in the window: the log's find bar.
    QAction *findAction_ = nullptr;
    ChatInputLine *inputLine_ = nullptr;
    QLabel *clockPanel_ = nullptr;
    NoticePanel *noticePanel_ = nullptr;
    QTimer *clockTimer_ = nullptr;
    LineAnnouncer *announcer_ = nullptr;
    PeopleList *people_ = nullptr;
    PeopleDialog *peopleDialog_ = nullptr;
    PreferencesDialog *preferences_ = nullptr;
    TrayPresence *tray_ = nullptr;
    LogKeeping *logKeeping_ = nullptr;

    // The one copy the lines typed go to; not known while they go to the send addresses.
    PeerAddress recipient_;

    QList<QPointer<QMessageBox>> errorBoxes_;
    // Where Save log as... opens: the folder of the last save of this run.
    QString saveFolder_;
    // The words that name the user, as the settings have them.
    std::string mentionWords_;
    bool shownOnce_ = false;
    bool exiting_ = false;
    bool userSettingsFile_ = false;
};
