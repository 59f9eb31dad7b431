#include "MainWindow.h"

#include "AboutDialog.h"
#include "AddressResolution.h"
#include "DisplayText.h"
#include "HelpWindow.h"
#include "OptionsDialog.h"
#include "TextFromBytes.h"
#include "WindowPlacement.h"
#include "WinsockError.h"
#include "ZindrelVersion.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <limits>
#include <utility>

namespace {

constexpr int designClientWidth = 332;
constexpr int designClientHeight = 184; // below the menu bar
constexpr int clockPanelWidth = 100;
constexpr int statusBarHeight = 19;
constexpr int wheelNotch = 120;
// Where the log and the input line stand in the group box at the design size, and the gap
// between them.
constexpr QMargins chatControlMargins(8, 19, 8, 7);
constexpr int chatControlSpacing = 4;
constexpr int inputLineHeight = 21;

QString creditText()
{
    return QStringLiteral("Zindrel %1 - chat on your LAN").arg(QLatin1String(Zindrel::version));
}

// A received line as the log shows it: one line, whatever bytes came.
QString logText(const std::string &line)
{
    QString text = textFromBytes(displayText(line));
    // The log's document reads these two noncharacters as frame marks and would break the line
    // at them.
    for (QChar &ch : text) {
        if (ch.unicode() == 0xFDD0 || ch.unicode() == 0xFDD1)
            ch = QChar::ReplacementCharacter;
    }
    return text;
}

QFont windowFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}

QFont fixedPitchFont()
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPointSize(8);
    return font;
}

} // namespace

MainWindow::MainWindow(std::string settingsPath, TimeSource clock, QWidget *parent)
    : QMainWindow(parent)
    , store_(settingsPath.empty() ? SettingsStore::defaultPath() : std::move(settingsPath))
    , bridge_(this)
    , engine_(clock)
    , clock_(std::move(clock))
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Zindrel"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/zindrel.png")));
    bridge_.setObjectName(QStringLiteral("bridge"));

    buildControls();
    buildMenu();
    buildStatusBar();

    const QSize design(designClientWidth, designClientHeight + menuBar()->sizeHint().height());
    setMinimumSize(design);
    resize(design);

    clockTimer_ = new QTimer(this);
    clockTimer_->setObjectName(QStringLiteral("clockTimer"));
    clockTimer_->setInterval(1000);
    connect(clockTimer_, &QTimer::timeout, this, &MainWindow::updateClock);
    clockTimer_->start();

    connect(&bridge_, &ReceiverBridge::linesReceived, this, &MainWindow::appendLines);
    connect(&bridge_, qOverload<const QString &>(&ReceiverBridge::datagramDropped), this,
        &MainWindow::showDroppedDatagram);
    connect(&bridge_, qOverload<const QString &>(&ReceiverBridge::receiverFailed), this,
        &MainWindow::showReceiverError);
    connect(&bridge_, qOverload<const QString &>(&ReceiverBridge::receiverBound), this,
        &MainWindow::setListeningAddress);

    // The wheel anywhere over the window, the Enter key in the input line and a click in the log
    // are seen here before the control under them has them.
    QCoreApplication::instance()->installEventFilter(this);

    const NetworkSettings settings = store_.load();
    receivePort_ = settings.port;
    engine_.start(settings, bridge_);
}

MainWindow::~MainWindow()
{
    stopEngine();
    for (const QPointer<QMessageBox> &box : std::as_const(errorBoxes_))
        delete box.data();
}

void MainWindow::buildControls()
{
    auto *client = new QWidget(this);
    client->setFont(windowFont());

    chatBox_ = new QGroupBox(QStringLiteral(" CHAT "), client);
    chatBox_->setObjectName(QStringLiteral("chatBox"));

    log_ = new QPlainTextEdit(chatBox_);
    log_->setObjectName(QStringLiteral("log"));
    log_->setReadOnly(true);
    log_->setUndoRedoEnabled(false);
    log_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    log_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    log_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    log_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    log_->setFont(fixedPitchFont());
    // The selection is hidden while the log has no focus.
    QPalette logPalette = log_->palette();
    logPalette.setColor(QPalette::Inactive, QPalette::Highlight,
        logPalette.color(QPalette::Inactive, QPalette::Base));
    logPalette.setColor(QPalette::Inactive, QPalette::HighlightedText,
        logPalette.color(QPalette::Inactive, QPalette::Text));
    log_->setPalette(logPalette);
    connect(log_, &QPlainTextEdit::textChanged, this, &MainWindow::scrollLogToBottom);

    inputLine_ = new QLineEdit(chatBox_);
    inputLine_->setObjectName(QStringLiteral("inputLine"));
    inputLine_->setFont(fixedPitchFont());
    inputLine_->setMaxLength(std::numeric_limits<int>::max());
    inputLine_->setFixedHeight(inputLineHeight);

    auto *boxLayout = new QVBoxLayout(chatBox_);
    boxLayout->setSpacing(chatControlSpacing);
    boxLayout->addWidget(log_, 1);
    boxLayout->addWidget(inputLine_);
    fitChatBoxLayout();

    auto *clientLayout = new QVBoxLayout(client);
    clientLayout->setContentsMargins(0, 3, 1, 9);
    clientLayout->addWidget(chatBox_);

    setCentralWidget(client);
    setTabOrder(log_, inputLine_);
}

void MainWindow::fitChatBoxLayout()
{
    // The group box keeps room for its frame and title, as the style draws them, outside the
    // layout's margins; the controls' places are counted from the box's own edges.
    chatBox_->ensurePolished();
    chatBox_->layout()->setContentsMargins(chatControlMargins - chatBox_->contentsMargins());
}

void MainWindow::buildMenu()
{
    menuBar()->setObjectName(QStringLiteral("menuBar"));

    fileMenu_ = menuBar()->addMenu(QStringLiteral("&File"));
    fileMenu_->setObjectName(QStringLiteral("fileMenu"));
    optionsAction_ = fileMenu_->addAction(QStringLiteral("&Options..."));
    optionsAction_->setObjectName(QStringLiteral("optionsAction"));
    optionsAction_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_O));
    connect(optionsAction_, &QAction::triggered, this, &MainWindow::openOptions);
    showTimeAction_ = fileMenu_->addAction(QStringLiteral("Show time"));
    showTimeAction_->setObjectName(QStringLiteral("showTimeAction"));
    showTimeAction_->setCheckable(true);
    showTimeAction_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_T));
    // The menu has already inverted the check mark when the action is triggered.
    connect(showTimeAction_, &QAction::triggered, this, &MainWindow::setShowTime);
    fileMenuSeparator_ = fileMenu_->addSeparator();
    fileMenuSeparator_->setObjectName(QStringLiteral("fileMenuSeparator"));
    exitAction_ = fileMenu_->addAction(QStringLiteral("E&xit"));
    exitAction_->setObjectName(QStringLiteral("exitAction"));
    exitAction_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_X));
    connect(exitAction_, &QAction::triggered, this, &MainWindow::close);

    helpMenu_ = menuBar()->addMenu(QStringLiteral("&Help"));
    helpMenu_->setObjectName(QStringLiteral("helpMenu"));
    helpAction_ = helpMenu_->addAction(QStringLiteral("Help..."));
    helpAction_->setObjectName(QStringLiteral("helpAction"));
    connect(helpAction_, &QAction::triggered, this, &MainWindow::openHelp);
    helpMenuSeparator_ = helpMenu_->addSeparator();
    helpMenuSeparator_->setObjectName(QStringLiteral("helpMenuSeparator"));
    aboutAction_ = helpMenu_->addAction(QStringLiteral("&About"));
    aboutAction_->setObjectName(QStringLiteral("aboutAction"));
    connect(aboutAction_, &QAction::triggered, this, &MainWindow::openAbout);
}

void MainWindow::buildStatusBar()
{
    QStatusBar *bar = statusBar();
    bar->setObjectName(QStringLiteral("statusBar"));
    bar->setSizeGripEnabled(true);
    bar->setFixedHeight(statusBarHeight);

    clockPanel_ = new QLabel(QStringLiteral("Time:  00:00:00"), bar);
    clockPanel_->setObjectName(QStringLiteral("clockPanel"));
    clockPanel_->setFixedWidth(clockPanelWidth);
    noticePanel_ = new QLabel(creditText(), bar);
    noticePanel_->setObjectName(QStringLiteral("noticePanel"));
    noticePanel_->setTextFormat(Qt::PlainText);
    for (QLabel *panel : { clockPanel_, noticePanel_ })
        panel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    bar->addWidget(clockPanel_);
    bar->addWidget(noticePanel_, 1);

    noticeTimer_ = new QTimer(this);
    noticeTimer_->setObjectName(QStringLiteral("noticeTimer"));
    noticeTimer_->setSingleShot(true);
    connect(noticeTimer_, &QTimer::timeout, this, &MainWindow::clearNotice);
}

void MainWindow::setWindows(OptionsDialog *options, AboutDialog *about, HelpWindow *help)
{
    options_ = options;
    about_ = about;
    help_ = help;
}

void MainWindow::stopEngine()
{
    if (engineStopped_)
        return;
    engineStopped_ = true;
    clockTimer_->stop();
    engine_.stop();
}

bool MainWindow::sendInputLine()
{
    const QString text = inputLine_->text();
    if (text.isEmpty())
        return false;

    const QByteArray bytes = text.toUtf8();
    const SendResult result
        = engine_.send(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (result.status == SendResult::Status::Empty)
        return false;
    if (!result.sent()) {
        // The line stays in the input line so that nothing typed is lost.
        showNotice(textFromBytes(result.reason()), 0);
        return true;
    }
    inputLine_->clear();
    if (stickyNotice_)
        clearNotice();
    return true;
}

void MainWindow::updateClock()
{
    clockPanel_->setText(QStringLiteral("Time: ") + textFromBytes(clock_.timeOfDay()));
}

void MainWindow::openOptions()
{
    if (!options_)
        return;
    NetworkSettings settings = engine_.settings();
    // A failed save has been reported by then; the new values serve the run all the same.
    if (runOptionsCommand(*options_, this, store_, settings) == QDialog::Accepted)
        engine_.setSettings(settings);
}

void MainWindow::openHelp()
{
    if (help_)
        help_->execFromMainWindow();
}

void MainWindow::openAbout()
{
    if (about_)
        about_->exec();
}

void MainWindow::setShowTime(bool on)
{
    engine_.setShowTime(on);
}

void MainWindow::returnFocusToInputLine()
{
    if (!log_->textCursor().hasSelection())
        inputLine_->setFocus(Qt::MouseFocusReason);
}

void MainWindow::scrollLogToBottom()
{
    QScrollBar *bar = log_->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void MainWindow::scrollLogBy(int lines)
{
    QScrollBar *bar = log_->verticalScrollBar();
    bar->setValue(bar->value() + lines);
}

bool MainWindow::scrollLogByWheel(QWidget *target, QWheelEvent *wheel)
{
    if (target->window() != this)
        return false;
    wheelRemainder_ += wheel->angleDelta().y();
    for (; wheelRemainder_ >= wheelNotch; wheelRemainder_ -= wheelNotch)
        scrollLogBy(-1);
    for (; wheelRemainder_ <= -wheelNotch; wheelRemainder_ += wheelNotch)
        scrollLogBy(1);
    // Over the log or its scroll bar the wheel is used up here, or the log would scroll its own
    // three lines a notch on top; any other control under the mouse still gets its wheel.
    if (target != log_ && !log_->isAncestorOf(target))
        return false;
    wheel->accept();
    return true;
}

void MainWindow::appendLines(const std::vector<std::string> &lines)
{
    // One edit block: the log's text changes once, so it scrolls once for the whole batch.
    QTextCursor cursor(log_->document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    for (const std::string &line : lines) {
        // The empty document already holds one empty block, which takes the first line.
        if (logHasLines_)
            cursor.insertBlock();
        cursor.insertText(logText(line));
        logHasLines_ = true;
    }
    cursor.endEditBlock();
}

void MainWindow::showNotice(const QString &text, int milliseconds)
{
    noticePanel_->setText(text);
    noticePanel_->setToolTip(text); // the whole notice, where the panel cuts it off
    stickyNotice_ = milliseconds <= 0;
    if (stickyNotice_)
        noticeTimer_->stop();
    else
        noticeTimer_->start(milliseconds);
}

void MainWindow::showDroppedDatagram(const QString &notice)
{
    showNotice(notice, noticeMilliseconds);
}

QString MainWindow::restingNotice() const
{
    return deafNotice_.isEmpty() ? creditText() : deafNotice_;
}

void MainWindow::clearNotice()
{
    noticeTimer_->stop();
    stickyNotice_ = false;
    noticePanel_->setText(restingNotice());
    noticePanel_->setToolTip(deafNotice_);
}

void MainWindow::showReceiverError(const QString &text)
{
    // Non-modal: the program goes on sending while the box is open.
    auto *box
        = new QMessageBox(QMessageBox::Critical, QStringLiteral("ERROR"), text, QMessageBox::Ok);
    box->setObjectName(QStringLiteral("receiverErrorBox"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    errorBoxes_.append(box);
    box->show();

    // The copy still sends, so the user might not notice that it hears nobody.
    const QString portInUse = QStringLiteral("Bind Error #%1 ").arg(Winsock::WSAEADDRINUSE);
    if (text.startsWith(portInUse)) {
        deafNotice_ = QStringLiteral("Not receiving: port %1 is in use by another program")
                          .arg(resolvePort(receivePort_));
    } else {
        deafNotice_ = QStringLiteral("Not receiving: ") + text;
    }
    clearNotice();
}

void MainWindow::setListeningAddress(const QString &address)
{
    listeningAddress_ = address;
    emit receiverListening(address);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Wheel:
        // Only the first delivery of a wheel event is spontaneous; the copies passed on to the
        // parents and the scroll area's scroll bars are not, so each notch counts once.
        if (event->spontaneous() && watched->isWidgetType())
            return scrollLogByWheel(
                static_cast<QWidget *>(watched), static_cast<QWheelEvent *>(event));
        return false;
    case QEvent::KeyPress:
        if (watched == inputLine_) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter)
                return sendInputLine();
        }
        return false;
    case QEvent::MouseButtonRelease:
        // Queued, so that the log has handled the release first: a click inside an earlier
        // selection clears it only then.
        if (watched == log_->viewport())
            QMetaObject::invokeMethod(
                this, &MainWindow::returnFocusToInputLine, Qt::QueuedConnection);
        return false;
    default:
        return false;
    }
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (event->spontaneous())
        return;
    if (!shownOnce_) {
        shownOnce_ = true;
        centerOnScreen(this);
    }
    inputLine_->setFocus();
    updateClock();
    engine_.setShowTime(showTimeAction_->isChecked());
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    scrollLogToBottom();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    stopEngine();
    event->accept();
    // An open error box or Help window must not keep the program alive.
    QCoreApplication::quit();
}
