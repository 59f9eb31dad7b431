#pragma once

#include "ChatEngine.h"

#include <QByteArrayView>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <mutex>
#include <string>
#include <vector>

class QAction;
class QCloseEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QMessageBox;
class QPlainTextEdit;
class QResizeEvent;
class QShowEvent;
class QStatusBar;
class QTimer;
class TAbout_Form;
class TForm2;
class TForm4;

// The program's main window: chat log, input line, menu and status bar clock. It owns the chat
// engine for the whole run and is the receiver's sink, queueing its lines to the GUI thread.
class TForm1 : public QMainWindow, private LineSink
{
    Q_OBJECT

public:
    // An empty settingsPath means "zindrel.ini" in the current directory.
    explicit TForm1(std::string settingsPath = {}, TimeSource clock = TimeSource::system(),
        QWidget *parent = nullptr);
    ~TForm1() override;

    // The windows that the menu commands show; they are created after this one.
    void setWindows(TForm2 *options, TAbout_Form *about, TForm4 *help);

    ChatEngine &engine() { return engine_; }

    // "a.b.c.d:port" once the receiver has bound; empty before and after a failed bind.
    QString listeningAddress() const { return listeningAddress_; }

    // Received bytes as shown in the log: UTF-8 where valid, otherwise one character per byte.
    static QString textFromBytes(QByteArrayView bytes);

    // How long a dropped-datagram notice stays in the status bar.
    static constexpr int noticeMilliseconds = 5000;

    void FormCreate();
    void FormDestroy();
    void FormShow();
    void FormResize();
    void FormMouseWheelDown();
    void FormMouseWheelUp();
    void RichEdit1Change();
    void RichEdit1MouseUp();
    bool Edit1KeyPress(int key); // true when the key was used up
    void Timer1Timer();
    void Showtime1Click();
    void Exit1Click();
    void Options1Click();
    void Help1Click();
    void About2Click();

    // Controls, under the names the rest of the program and the tests know them by.
    QGroupBox *GroupBox1 = nullptr;
    QPlainTextEdit *RichEdit1 = nullptr;
    QLineEdit *Edit1 = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    QLabel *Panel1 = nullptr;
    QLabel *Panel2 = nullptr;
    QMenuBar *MainMenu1 = nullptr;
    QTimer *Timer1 = nullptr;
    QMenu *File1 = nullptr;
    QAction *Options1 = nullptr;
    QAction *Showtime1 = nullptr;
    QAction *N2 = nullptr;
    QAction *Exit1 = nullptr;
    QMenu *About1 = nullptr;
    QAction *Help1 = nullptr;
    QAction *N1 = nullptr;
    QAction *About2 = nullptr;

signals:
    void receiverListening(const QString &address);

public slots:
    void appendPendingLines();
    // Shows text in panel 2 for the given time, or until the next line sent when it is 0.
    void showNotice(const QString &text, int milliseconds);
    void showPendingNotice();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // Called on the receiver thread.
    void lineReceived(std::string line) override;
    void datagramDropped(DroppedDatagram notice) override;
    void receiverFailed(std::string text) override;
    void receiverBound(std::string localAddress) override;

    void buildControls();
    void buildMenu();
    void buildStatusBar();
    void showReceiverError(const QString &text);
    void scrollLogToBottom();
    void scrollLogBy(int lines);
    void restoreCredit();

    std::string settingsPath_;
    TimeSource clock_;
    ChatEngine engine_;

    TForm2 *options_ = nullptr;
    TAbout_Form *about_ = nullptr;
    TForm4 *help_ = nullptr;

    std::mutex pendingMutex_;
    std::vector<std::string> pendingLines_;
    QString pendingNotice_;
    bool logHasLines_ = false;

    QString listeningAddress_;
    QTimer *noticeTimer_ = nullptr;
    bool stickyNotice_ = false;
    QList<QPointer<QMessageBox>> errorBoxes_;
    int wheelRemainder_ = 0;
    bool shownOnce_ = false;
    bool destroyed_ = false;
};
