#include "MainWindow.h"

#include "AboutDialog.h"
#include "AddressResolution.h"
#include "ChatLine.h"
#include "ChatLog.h"
#include "DesktopNotifier.h"
#include "HelpWindow.h"
#include "OptionsDialog.h"
#include "TextFromBytes.h"
#include "WindowAlert.h"
#include "WindowPlacement.h"
#include "WinsockError.h"
#include "ZindrelVersion.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QColor>
#include <QDesktopServices>
#include <QFocusFrame>
#include <QFont>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <malloc.h>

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
// Where the input line's backdrop stays: the whole width of the line, clear of the top and bottom
// rows where the frame's rounded corners let the group box show through.
constexpr QMargins inputBackdropInset(0, 3, 0, 3);
// From this many bytes before the longest chat line on, the status bar counts the bytes left.
constexpr std::size_t byteBudgetWarning = 32;
// The input line's frame while its text is too long to send.
constexpr QColor overBudgetFrame(0xc0, 0x00, 0x00);

QString creditText()
{
    return MainWindow::tr("Zindrel %1 - chat on your LAN").arg(QLatin1String(Zindrel::version));
}

// Why a line was not sent, for the status bar.
QString refusalText(const SendResult &result)
{
    switch (result.status) {
    case SendResult::Status::TooLong:
        return MainWindow::tr("Not sent: the line is %1 bytes long, and no copy shows more than %2")
            .arg(result.bytes)
            .arg(ChatEngine::maxChatLineBytes);
    case SendResult::Status::Failed:
        return MainWindow::tr("Not sent: Send Error #%1 (%2)")
            .arg(result.code)
            .arg(textFromBytes(result.description));
    default:
        return textFromBytes(result.reason());
    }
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
    , bridge_(maxPendingLines, this)
    , engine_(clock)
    , clock_(std::move(clock))
{
#ifdef __GLIBC__
    // The log's text lies in one large block, which the document copies whole when it compacts
    // itself after lines have left the top. A fixed threshold keeps such blocks mapped on their
    // own, so that the copy left behind goes back to the system at once; glibc would otherwise
    // raise the threshold at the first such release and keep every later copy in its heap.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(tr("Zindrel"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/zindrel.png")));
    bridge_.setObjectName(QStringLiteral("bridge"));

    buildControls();
    buildMenu();
    buildStatusBar();

    notifier_ = new DesktopNotifier(this);
    notifier_->setObjectName(QStringLiteral("notifier"));
    connect(notifyAction_, &QAction::toggled, notifier_, &DesktopNotifier::setEnabled);
    windowAlert_ = new WindowAlert(this);
    windowAlert_->setObjectName(QStringLiteral("windowAlert"));
    // Drawn around the log while it has the focus, outside it, so that nothing moves.
    logFocusFrame_ = new QFocusFrame(chatBox_);
    logFocusFrame_->setObjectName(QStringLiteral("logFocusFrame"));
    QPalette framePalette = logFocusFrame_->palette();
    framePalette.setColor(QPalette::WindowText, framePalette.color(QPalette::Highlight));
    logFocusFrame_->setPalette(framePalette);
    logFocusFrame_->hide();
    hostName_ = systemHostName();
    connect(inputLine_, &QLineEdit::textChanged, this, &MainWindow::updateByteBudget);
    connect(inputLine_, &QLineEdit::textChanged, this, &MainWindow::clearRefusedNotice);
    describeControls();

    const QSize design(designClientWidth, designClientHeight + menuBar()->sizeHint().height());
    setMinimumSize(design);
    resize(design);

    clockTimer_ = new QTimer(this);
    clockTimer_->setObjectName(QStringLiteral("clockTimer"));
    clockTimer_->setInterval(1000);
    connect(clockTimer_, &QTimer::timeout, this, &MainWindow::updateClock);
    clockTimer_->start();

    connect(&bridge_, &ReceiverBridge::linesReceived, log_, &ChatLog::appendLines);
    connect(&bridge_, &ReceiverBridge::linesReceived, this, &MainWindow::announceLines);
    connect(&bridge_, &ReceiverBridge::linesDropped, this, &MainWindow::showDroppedLines);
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

    chatBox_ = new QGroupBox(tr(" CHAT "), client);
    chatBox_->setObjectName(QStringLiteral("chatBox"));

    log_ = new ChatLog(maxLogLines, clock_, chatBox_);
    log_->setObjectName(QStringLiteral("log"));
    connect(
        log_, &ChatLog::linkClicked, this, [](const QUrl &url) { QDesktopServices::openUrl(url); });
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

    // The input line's blinking cursor repaints what lies under it. An opaque backdrop inside the
    // line's frame, where the line paints its own base anyway, ends that repaint there rather than
    // at the group box, whose frame and title would otherwise be drawn twice a second while the
    // window sits idle. It follows the line's place (see eventFilter) and never shows.
    inputBackdrop_ = new QWidget(chatBox_);
    inputBackdrop_->setObjectName(QStringLiteral("inputLineBackdrop"));
    inputBackdrop_->setAutoFillBackground(true);
    inputBackdrop_->setBackgroundRole(QPalette::Base);
    inputBackdrop_->lower();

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

    fileMenu_ = menuBar()->addMenu(tr("&File"));
    fileMenu_->setObjectName(QStringLiteral("fileMenu"));
    optionsAction_ = fileMenu_->addAction(tr("&Options..."));
    optionsAction_->setObjectName(QStringLiteral("optionsAction"));
    optionsAction_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_O));
    connect(optionsAction_, &QAction::triggered, this, &MainWindow::openOptions);
    showTimeAction_ = fileMenu_->addAction(tr("Show time"));
    showTimeAction_->setObjectName(QStringLiteral("showTimeAction"));
    showTimeAction_->setCheckable(true);
    showTimeAction_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_T));
    // The menu has already inverted the check mark when the action is triggered.
    connect(showTimeAction_, &QAction::triggered, this, &MainWindow::setShowTime);
    // For this run only: nothing of it is stored.
    notifyAction_ = fileMenu_->addAction(tr("&Notify"));
    notifyAction_->setObjectName(QStringLiteral("notifyAction"));
    notifyAction_->setCheckable(true);
    notifyAction_->setChecked(true);
    fileMenuSeparator_ = fileMenu_->addSeparator();
    fileMenuSeparator_->setObjectName(QStringLiteral("fileMenuSeparator"));
    exitAction_ = fileMenu_->addAction(tr("E&xit"));
    exitAction_->setObjectName(QStringLiteral("exitAction"));
    exitAction_->setShortcuts(
        { QKeySequence(Qt::ALT | Qt::Key_X), QKeySequence(Qt::CTRL | Qt::Key_Q) });
    connect(exitAction_, &QAction::triggered, this, &MainWindow::close);

    helpMenu_ = menuBar()->addMenu(tr("&Help"));
    helpMenu_->setObjectName(QStringLiteral("helpMenu"));
    helpAction_ = helpMenu_->addAction(tr("Help..."));
    helpAction_->setObjectName(QStringLiteral("helpAction"));
    helpAction_->setShortcut(QKeySequence(Qt::Key_F1));
    connect(helpAction_, &QAction::triggered, this, &MainWindow::openHelp);
    helpMenuSeparator_ = helpMenu_->addSeparator();
    helpMenuSeparator_->setObjectName(QStringLiteral("helpMenuSeparator"));
    aboutAction_ = helpMenu_->addAction(tr("&About"));
    aboutAction_->setObjectName(QStringLiteral("aboutAction"));
    connect(aboutAction_, &QAction::triggered, this, &MainWindow::openAbout);
}

void MainWindow::buildStatusBar()
{
    QStatusBar *bar = statusBar();
    bar->setObjectName(QStringLiteral("statusBar"));
    bar->setSizeGripEnabled(true);
    bar->setFixedHeight(statusBarHeight);

    clockPanel_ = new QLabel(tr("Time:  00:00:00"), bar);
    clockPanel_->setObjectName(QStringLiteral("clockPanel"));
    // The height that the status bar's layout gives it (3 pixels above, 2 below), fixed: a label
    // of a fixed size lays out nothing again when its text changes, every second.
    clockPanel_->setFixedSize(clockPanelWidth, statusBarHeight - 5);
    noticePanel_ = new QLabel(creditText(), bar);
    noticePanel_->setObjectName(QStringLiteral("noticePanel"));
    noticePanel_->setTextFormat(Qt::PlainText);
    // Shown only while the input line's text comes near the longest chat line, or beyond it.
    byteBudgetPanel_ = new QLabel(bar);
    byteBudgetPanel_->setObjectName(QStringLiteral("byteBudgetPanel"));
    byteBudgetPanel_->setTextFormat(Qt::PlainText);
    byteBudgetPanel_->hide();
    // While both show, the count keeps its room and the notice gives way: it has its tooltip.
    noticePanel_->setSizePolicy(QSizePolicy::Ignored, noticePanel_->sizePolicy().verticalPolicy());
    for (QLabel *panel : { clockPanel_, noticePanel_, byteBudgetPanel_ })
        panel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    bar->addWidget(clockPanel_);
    bar->addWidget(noticePanel_, 1);
    bar->addWidget(byteBudgetPanel_);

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
    if (!result.chatLine.empty()) {
        // The engine's host name, as the line it has just composed shows it.
        const std::size_t textBytes
            = withoutLineBreaks(std::string_view(bytes.constData(), std::size_t(bytes.size())))
                  .size();
        hostName_ = result.chatLine.substr(1, result.chatLine.size() - textBytes - 3);
    }
    if (!result.sent()) {
        // The line stays in the input line so that nothing typed is lost.
        showNotice(refusalText(result), 0);
        refusedNotice_ = true;
        updateByteBudget();
        return true;
    }
    sentLines_.append(text);
    historyEdits_ = sentLines_;
    historyEdits_.append(QString());
    historyIndex_ = sentLines_.size();
    inputLine_->clear();
    if (stickyNotice_)
        clearNotice();
    return true;
}

void MainWindow::updateClock()
{
    clockPanel_->setText(tr("Time: %1").arg(textFromBytes(clock_.timeOfDay())));
}

void MainWindow::openOptions()
{
    if (!options_)
        emit windowsWanted();
    if (!options_)
        return;
    NetworkSettings settings = engine_.settings();
    // A failed save has been reported by then; the new values serve the run all the same.
    if (runOptionsCommand(*options_, this, store_, settings) == QDialog::Accepted)
        engine_.setSettings(settings);
}

void MainWindow::openHelp()
{
    if (!help_)
        emit windowsWanted();
    if (help_)
        help_->execFromMainWindow();
}

void MainWindow::openAbout()
{
    if (!about_)
        emit windowsWanted();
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

void MainWindow::showNotice(const QString &text, int milliseconds)
{
    noticePanel_->setText(text);
    noticePanel_->setToolTip(text); // the whole notice, where the panel cuts it off
    refusedNotice_ = false;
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

void MainWindow::showDroppedLines(quint64 total)
{
    const QString count = QLocale(QLocale::English).toString(total);
    showNotice(total == 1 ? tr("1 line dropped: the log could not keep up")
                          : tr("%1 lines dropped: the log could not keep up").arg(count),
        noticeMilliseconds);
}

QString MainWindow::restingNotice() const
{
    return deafNotice_.isEmpty() ? creditText() : deafNotice_;
}

void MainWindow::clearNotice()
{
    noticeTimer_->stop();
    stickyNotice_ = false;
    refusedNotice_ = false;
    noticePanel_->setText(restingNotice());
    noticePanel_->setToolTip(deafNotice_);
}

void MainWindow::showReceiverError(const QString &text)
{
    // Non-modal: the program goes on sending while the box is open.
    auto *box = new QMessageBox(QMessageBox::Critical, tr("ERROR"), text, QMessageBox::Ok);
    box->setObjectName(QStringLiteral("receiverErrorBox"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    errorBoxes_.append(box);
    box->show();

    // The copy still sends, so the user might not notice that it hears nobody.
    const QString portInUse = QStringLiteral("Bind Error #%1 ").arg(Winsock::WSAEADDRINUSE);
    if (text.startsWith(portInUse)) {
        deafNotice_ = tr("Not receiving: port %1 is in use by another program")
                          .arg(resolvePort(receivePort_));
    } else {
        deafNotice_ = tr("Not receiving: %1").arg(text);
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
    case QEvent::ShortcutOverride:
        // Enter in the input line is the input line's own key, as Home or Delete are the line
        // edit's: claimed here, it is not passed up the chat box and the window nor matched
        // against every shortcut before the line can go out.
        if (watched == inputLine_) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                event->accept();
                return true;
            }
        }
        return false;
    case QEvent::KeyPress:
        if (watched == inputLine_) {
            const auto *keyEvent = static_cast<QKeyEvent *>(event);
            const int key = keyEvent->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter)
                return sendInputLine();
            if ((key == Qt::Key_Up || key == Qt::Key_Down)
                && (keyEvent->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier)
                return stepHistory(key == Qt::Key_Up ? -1 : 1);
        }
        return false;
    case QEvent::Move:
    case QEvent::Resize:
        if (watched == inputLine_)
            inputBackdrop_->setGeometry(inputLine_->geometry() - inputBackdropInset);
        return false;
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        if (watched == log_)
            logFocusFrame_->setWidget(event->type() == QEvent::FocusIn ? log_ : nullptr);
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

void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        unseenLines_ = 0;
        windowAlert_->clear();
        notifier_->withdraw();
    }
}

void MainWindow::announceLines(const LineBatch &batch)
{
    const std::vector<std::string> &lines = batch.lines;
    if (lines.empty() || isActiveWindow())
        return;
    unseenLines_ += static_cast<int>(lines.size());
    windowAlert_->request();
    notifier_->notify(unseenLines_ == 1 ? tr("1 new line") : tr("%1 new lines").arg(unseenLines_),
        logLineText(lines.back()));
}

bool MainWindow::stepHistory(int step)
{
    const qsizetype target = historyIndex_ + step;
    // At either end the key does nothing, as the input line itself would.
    if (target < 0 || target >= historyEdits_.size())
        return true;
    historyEdits_[historyIndex_] = inputLine_->text();
    historyIndex_ = target;
    inputLine_->setText(historyEdits_[target]);
    return true;
}

std::size_t MainWindow::chatLineBytes(const QString &text) const
{
    const QByteArray bytes = text.toUtf8();
    return composeChatLine(hostName_,
        withoutLineBreaks(std::string_view(bytes.constData(), std::size_t(bytes.size()))))
        .size();
}

void MainWindow::updateByteBudget()
{
    const QString text = inputLine_->text();
    const std::size_t limit = ChatEngine::maxChatLineBytes;
    const std::size_t bytes = text.isEmpty() ? 0 : chatLineBytes(text);
    const bool over = bytes > limit;
    QString budget;
    if (over) {
        const std::size_t excess = bytes - limit;
        budget = excess == 1 ? tr("1 byte too long") : tr("%1 bytes too long").arg(excess);
    } else if (!text.isEmpty() && limit - bytes <= byteBudgetWarning) {
        const std::size_t left = limit - bytes;
        budget = left == 1 ? tr("1 byte left") : tr("%1 bytes left").arg(left);
    }
    byteBudgetPanel_->setText(budget);
    byteBudgetPanel_->setVisible(!budget.isEmpty());
    // A frame of the input line's own size, so that nothing moves when it turns red. Set only
    // when it changes, since every new style sheet polishes the input line anew.
    const QString frame = over
        ? QStringLiteral("QLineEdit { border: 2px solid %1; }").arg(overBudgetFrame.name())
        : QString();
    if (inputLine_->styleSheet() != frame)
        inputLine_->setStyleSheet(frame);
}

void MainWindow::clearRefusedNotice()
{
    if (refusedNotice_)
        clearNotice();
}

void MainWindow::describeControls()
{
    chatBox_->setAccessibleName(tr("Chat"));
    chatBox_->setAccessibleDescription(tr("The chat log and the line to send"));
    log_->setAccessibleName(tr("Chat log"));
    log_->setAccessibleDescription(
        tr("The lines that came from the network, the newest at the bottom"));
    inputLine_->setAccessibleName(tr("Line to send"));
    inputLine_->setAccessibleDescription(tr("Enter sends the line to everyone on the network; "
                                            "Up and Down step through the lines sent before"));
    menuBar()->setAccessibleName(tr("Menu bar"));
    menuBar()->setAccessibleDescription(tr("The File and Help menus"));
    fileMenu_->setAccessibleName(tr("File"));
    fileMenu_->setAccessibleDescription(
        tr("Options, the time in front of received lines, notifications, and Exit"));
    helpMenu_->setAccessibleName(tr("Help"));
    helpMenu_->setAccessibleDescription(tr("Help on the program, and About"));
    statusBar()->setAccessibleName(tr("Status bar"));
    statusBar()->setAccessibleDescription(tr("The clock, notices and the bytes left for the line"));
    clockPanel_->setAccessibleName(tr("Clock"));
    clockPanel_->setAccessibleDescription(tr("The time of day"));
    noticePanel_->setAccessibleName(tr("Notice"));
    noticePanel_->setAccessibleDescription(
        tr("What happened last: a line not sent, a datagram dropped, or why nothing is received"));
    byteBudgetPanel_->setAccessibleName(tr("Bytes left"));
    byteBudgetPanel_->setAccessibleDescription(
        tr("How many bytes the line may still grow, or how far it is too long to send"));
}
