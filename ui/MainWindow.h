#pragma once

#include "ChatEngine.h"
#include "ReceiverBridge.h"
#include "SettingsStore.h"
#include "TimeOfDay.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <string>

class AboutDialog;
class ChatLog;
class HelpWindow;
class ChatInputLine;
class LineAnnouncer;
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
class TrayItem;

// The program's main window: chat log, input line, menu and a status bar with the clock. It owns
// the settings file, the chat engine and the tray item for the whole run; the engine starts with
// the window. Where the desktop has a tray and the user asked for it, closing the window hides it
// there and the program goes on receiving.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // An empty settingsPath means "zindrel.ini" in the current directory. addressLookup gives the
    // engine the addresses of the names in the send address.
    explicit MainWindow(std::string settingsPath = {}, TimeSource clock = TimeSource::system(),
        AddressLookups::Lookup addressLookup = lookUpHostAddress, QWidget *parent = nullptr);
    // The same on a store made already.
    explicit MainWindow(SettingsStore store, TimeSource clock = TimeSource::system(),
        AddressLookups::Lookup addressLookup = lookUpHostAddress, QWidget *parent = nullptr);
    ~MainWindow() override;

    // The windows that the menu commands show; they are created after this one, at the latest
    // in answer to windowsWanted().
    void setWindows(OptionsDialog *options, AboutDialog *about, HelpWindow *help);

    // Whether the settings file is the user's own (--user-settings): the autostart entry then
    // starts the program with that option rather than with the file's path.
    void setUserSettingsFile(bool user) { userSettingsFile_ = user; }

    // The start out of sight (--minimized): hidden in the tray where there is one, else
    // minimized.
    void startMinimized();

    // "a.b.c.d:port" once the receiver has bound; empty before and after a failed bind.
    QString listeningAddress() const { return listeningAddress_; }

    // How long a dropped-datagram notice stays in the status bar.
    static constexpr int noticeMilliseconds = 5000;

    // The log keeps the newest this many lines; older ones leave the top.
    static constexpr int maxLogLines = 100000;
    // At most this many received lines wait for the log: when it falls that far behind a flood,
    // the oldest waiting lines are dropped and counted, so that memory stays bounded and a new
    // line never waits long behind old ones.
    static constexpr int maxPendingLines = 10000;

signals:
    void receiverListening(const QString &address);
    // A menu command needs a window that has not been given yet; one given by a slot of this
    // signal serves the command.
    void windowsWanted();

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
    // The mouse is done in the log (a click, or a menu it opened has closed): the focus goes
    // back to the input line, unless text is selected there to be copied.
    void returnFocusToInputLine();
    void showDroppedLines(quint64 total);
    void showReceiverError(const QString &text);
    void setListeningAddress(const QString &address);
    // File > Exit and the tray's Exit: the program ends, whether or not it keeps to the tray.
    void exitProgram();
    void takeTrayActivation();

private:
    void buildControls();
    void buildMenu();
    void buildStatusBar();
    void buildTray();
    // Whether closing the window hides it in the tray: the user wants it and a tray is there now.
    bool keepsRunningInTray() const;
    void hideIntoTray();
    // Whether the program may end now: true when no line waits for an address, or when the user
    // chose to leave the waiting lines unsent.
    bool mayDropWaitingLines();
    // Writes or removes the autostart entry; a failure is shown.
    void setStartWithSession(bool on);
    void stopEngine();
    void showSent(const SendResult &result);
    // The settings' text encoding for the log, and a notice when the program does not know it.
    void applyTextSettings();
    // Names and descriptions for assistive technology, for the parts that have no class of
    // their own.
    void describeControls();

    // Declared in this order so that the engine, which reports to the bridge, goes first. The
    // bridge is a child of the window, so it is found like the window's other parts.
    SettingsStore store_;
    ReceiverBridge bridge_;
    ChatEngine engine_;
    TimeSource clock_;

    OptionsDialog *options_ = nullptr;
    AboutDialog *about_ = nullptr;
    HelpWindow *help_ = nullptr;

    QGroupBox *chatBox_ = nullptr;
    ChatLog *log_ = nullptr;
    ChatInputLine *inputLine_ = nullptr;
    QLabel *clockPanel_ = nullptr;
    NoticePanel *noticePanel_ = nullptr;
    QLabel *byteBudgetPanel_ = nullptr;
    QTimer *clockTimer_ = nullptr;
    LineAnnouncer *announcer_ = nullptr;
    PeopleList *people_ = nullptr;
    PeopleDialog *peopleDialog_ = nullptr;
    PreferencesDialog *preferences_ = nullptr;
    TrayItem *tray_ = nullptr;

    QString listeningAddress_;
    // The port text that the receiver was started with, for the notice after a failed bind.
    std::string receivePort_;
    QList<QPointer<QMessageBox>> errorBoxes_;
    bool shownOnce_ = false;
    bool engineStopped_ = false;
    bool exiting_ = false;
    bool userSettingsFile_ = false;
    bool keepInTray_ = false;
};
