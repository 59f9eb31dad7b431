#pragma once

#include "ChatEngine.h"
#include "ReceiverBridge.h"
#include "SettingsStore.h"
#include "TimeOfDay.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

class AboutDialog;
class ChatLog;
class DesktopNotifier;
class HelpWindow;
class OptionsDialog;
class QAction;
class QCloseEvent;
class QFocusFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMessageBox;
class QResizeEvent;
class QShowEvent;
class QTimer;
class QWheelEvent;
class WindowAlert;

// The program's main window: chat log, input line, menu and a status bar with the clock. It owns
// the settings file and the chat engine for the whole run; the engine starts with the window.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // An empty settingsPath means "zindrel.ini" in the current directory.
    explicit MainWindow(std::string settingsPath = {}, TimeSource clock = TimeSource::system(),
        QWidget *parent = nullptr);
    ~MainWindow() override;

    // The windows that the menu commands show; they are created after this one, at the latest
    // in answer to windowsWanted().
    void setWindows(OptionsDialog *options, AboutDialog *about, HelpWindow *help);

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
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private slots:
    // Returns whether the Enter key was used up; an empty line leaves it to the input line.
    bool sendInputLine();
    void updateClock();
    void openOptions();
    void openHelp();
    void openAbout();
    void setShowTime(bool on);
    void returnFocusToInputLine();
    void scrollLogToBottom();
    void showDroppedDatagram(const QString &notice);
    void showDroppedLines(quint64 total);
    void showReceiverError(const QString &text);
    void setListeningAddress(const QString &address);
    void clearNotice();
    void updateByteBudget();
    void clearRefusedNotice();
    // While the window is not active, asks for attention and shows the newest line through the
    // desktop's notifications.
    void announceLines(const LineBatch &batch);

private:
    void buildControls();
    void buildMenu();
    void buildStatusBar();
    void fitChatBoxLayout();
    // Shows text in the notice panel for the given time, or until the next line sent when 0.
    void showNotice(const QString &text, int milliseconds);
    // What the notice panel shows when no notice is due: the credit, or why nothing is received.
    QString restingNotice() const;
    void scrollLogBy(int lines);
    // Whether the wheel event was used up here; the log's own wheel scrolling would add to it.
    bool scrollLogByWheel(QWidget *target, QWheelEvent *wheel);
    void stopEngine();
    // Names and descriptions for assistive technology, for every control and panel.
    void describeControls();
    // Steps through the lines sent in this run, as a shell does; the line being typed is kept
    // for the way back. Returns whether the key was used up.
    bool stepHistory(int step);
    // The length of the chat line that the text would make now, in bytes.
    std::size_t chatLineBytes(const QString &text) const;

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
    QLineEdit *inputLine_ = nullptr;
    QWidget *inputBackdrop_ = nullptr;
    QLabel *clockPanel_ = nullptr;
    QLabel *noticePanel_ = nullptr;
    QTimer *clockTimer_ = nullptr;
    QTimer *noticeTimer_ = nullptr;
    QMenu *fileMenu_ = nullptr;
    QAction *optionsAction_ = nullptr;
    QAction *showTimeAction_ = nullptr;
    QAction *notifyAction_ = nullptr;
    QAction *fileMenuSeparator_ = nullptr;
    QAction *exitAction_ = nullptr;
    QMenu *helpMenu_ = nullptr;
    QAction *helpAction_ = nullptr;
    QAction *helpMenuSeparator_ = nullptr;
    QAction *aboutAction_ = nullptr;
    QLabel *byteBudgetPanel_ = nullptr;
    QFocusFrame *logFocusFrame_ = nullptr;
    DesktopNotifier *notifier_ = nullptr;
    WindowAlert *windowAlert_ = nullptr;

    QString listeningAddress_;
    // The port text that the receiver was started with, for the notice after a failed bind.
    std::string receivePort_;
    // Set for the rest of the run once the receiver has failed.
    QString deafNotice_;
    QList<QPointer<QMessageBox>> errorBoxes_;
    bool stickyNotice_ = false;
    int wheelRemainder_ = 0;
    bool shownOnce_ = false;
    bool engineStopped_ = false;

    // The lines sent in this run, oldest first. While the user steps through them, historyEdits_
    // holds what each step shows, changed or not, and last the line being typed; historyIndex_
    // is the step shown. A line sent ends the changes.
    QStringList sentLines_;
    QStringList historyEdits_ { QString() };
    qsizetype historyIndex_ = 0;
    // Whether the notice panel tells why the input line's text was not sent.
    bool refusedNotice_ = false;
    // The host name that chat lines carry, for the byte budget.
    std::string hostName_;
    // Lines that came in since the window was last active.
    int unseenLines_ = 0;
};
