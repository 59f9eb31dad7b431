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
#include <vector>

class AboutDialog;
class HelpWindow;
class OptionsDialog;
class QAction;
class QCloseEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMessageBox;
class QPlainTextEdit;
class QResizeEvent;
class QShowEvent;
class QTimer;
class QWheelEvent;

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

    // The windows that the menu commands show; they are created after this one.
    void setWindows(OptionsDialog *options, AboutDialog *about, HelpWindow *help);

    // "a.b.c.d:port" once the receiver has bound; empty before and after a failed bind.
    QString listeningAddress() const { return listeningAddress_; }

    // How long a dropped-datagram notice stays in the status bar.
    static constexpr int noticeMilliseconds = 5000;

signals:
    void receiverListening(const QString &address);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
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
    void appendLines(const std::vector<std::string> &lines);
    void showDroppedDatagram(const QString &notice);
    void showReceiverError(const QString &text);
    void setListeningAddress(const QString &address);
    void clearNotice();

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
    QPlainTextEdit *log_ = nullptr;
    QLineEdit *inputLine_ = nullptr;
    QLabel *clockPanel_ = nullptr;
    QLabel *noticePanel_ = nullptr;
    QTimer *clockTimer_ = nullptr;
    QTimer *noticeTimer_ = nullptr;
    QMenu *fileMenu_ = nullptr;
    QAction *optionsAction_ = nullptr;
    QAction *showTimeAction_ = nullptr;
    QAction *fileMenuSeparator_ = nullptr;
    QAction *exitAction_ = nullptr;
    QMenu *helpMenu_ = nullptr;
    QAction *helpAction_ = nullptr;
    QAction *helpMenuSeparator_ = nullptr;
    QAction *aboutAction_ = nullptr;

    QString listeningAddress_;
    // The port text that the receiver was started with, for the notice after a failed bind.
    std::string receivePort_;
    // Set for the rest of the run once the receiver has failed.
    QString deafNotice_;
    QList<QPointer<QMessageBox>> errorBoxes_;
    bool logHasLines_ = false;
    bool stickyNotice_ = false;
    int wheelRemainder_ = 0;
    bool shownOnce_ = false;
    bool engineStopped_ = false;
};
