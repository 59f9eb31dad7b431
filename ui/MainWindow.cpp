#include "MainWindow.h"

#include "AboutDialog.h"
#include "AddressResolution.h"
#include "AutostartEntry.h"
#include "ChatInputLine.h"
#include "ChatLog.h"
#include "HelpWindow.h"
#include "LineAnnouncer.h"
#include "LogSaving.h"
#include "NoticePanel.h"
#include "OptionsCommand.h"
#include "OptionsDialog.h"
#include "PeopleDialog.h"
#include "PeopleList.h"
#include "PreferencesCommand.h"
#include "PreferencesDialog.h"
#include "SettingsCommand.h"
#include "TextFromBytes.h"
#include "TrayItem.h"
#include "WindowPlacement.h"
#include "WinsockError.h"
#include "ZindrelVersion.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <utility>

namespace {

constexpr int designClientWidth = 332;
constexpr int designClientHeight = 184; // below the menu bar
constexpr int clockPanelWidth = 100;
constexpr int statusBarHeight = 19;
// Where the log and the input line stand in the group box at the design size, and the gap
// between them.
constexpr QMargins chatControlMargins(8, 19, 8, 7);
constexpr int chatControlSpacing = 4;
constexpr int inputLineHeight = 21;

QString creditText()
{
    return MainWindow::tr("Zindrel %1 - chat on your LAN").arg(QLatin1String(Zindrel::version));
}

// "Not sent to a: Send Error #n (text); not sent to b: ..."
QString addressFailuresText(const SendResult &result)
{
    QStringList parts;
    for (const SendResult::AddressFailure &failure : result.failures) {
        parts << MainWindow::tr("not sent to %1: Send Error #%2 (%3)")
                     .arg(failure.address.empty() ? QStringLiteral("\"\"")
                                                  : textFromBytes(failure.address))
                     .arg(failure.code)
                     .arg(textFromBytes(failure.description));
    }
    QString text = parts.join(QStringLiteral("; "));
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

QString namesText(const std::vector<std::string> &names)
{
    QStringList texts;
    for (const std::string &name : names)
        texts << textFromBytes(name);
    return texts.join(QStringLiteral(", "));
}

// Why a line was not sent, for the status bar.
QString refusalText(const SendResult &result)
{
    switch (result.status) {
    case SendResult::Status::Busy:
        return MainWindow::tr("Not sent: %1 lines already wait for the address of %2")
            .arg(ChatEngine::maxWaitingLines)
            .arg(namesText(result.waitingFor));
    case SendResult::Status::TooLong:
        return MainWindow::tr("Not sent: the line is %1 bytes long, and no copy shows more than %2")
            .arg(result.bytes)
            .arg(ChatEngine::maxChatLineBytes);
    case SendResult::Status::Failed:
        if (result.addressCount > 1)
            return addressFailuresText(result);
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

std::string_view viewOf(const QByteArray &bytes)
{
    return { bytes.constData(), static_cast<std::size_t>(bytes.size()) };
}

QAction *addNamedAction(QMenu *menu, const QString &text, const char *name)
{
    QAction *action = menu->addAction(text);
    action->setObjectName(QLatin1String(name));
    return action;
}

} // namespace

MainWindow::MainWindow(std::string settingsPath, TimeSource clock,
    AddressLookups::Lookup addressLookup, QWidget *parent)
    : MainWindow(SettingsStore(
                     settingsPath.empty() ? SettingsStore::defaultPath() : std::move(settingsPath)),
        std::move(clock), std::move(addressLookup), parent)
{
}

MainWindow::MainWindow(
    SettingsStore store, TimeSource clock, AddressLookups::Lookup addressLookup, QWidget *parent)
    : QMainWindow(parent)
    , store_(std::move(store))
    , bridge_(maxPendingLines, this)
    , engine_(clock, localHostName, std::move(addressLookup))
    , clock_(std::move(clock))
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(tr("Zindrel"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/zindrel.png")));
    bridge_.setObjectName(QStringLiteral("bridge"));

    buildControls();
    buildMenu();
    buildStatusBar();
    describeControls();

    announcer_ = new LineAnnouncer(this);
    connect(findChild<QAction *>(QStringLiteral("notifyAction")), &QAction::toggled, announcer_,
        &LineAnnouncer::setNotifying);
    connect(announcer_, &LineAnnouncer::chatWanted, this, &MainWindow::showNewestLines);
    buildTray();

    const QSize design(designClientWidth, designClientHeight + menuBar()->sizeHint().height());
    setMinimumSize(design);
    resize(design);

    clockTimer_ = new QTimer(this);
    clockTimer_->setObjectName(QStringLiteral("clockTimer"));
    clockTimer_->setInterval(1000);
    connect(clockTimer_, &QTimer::timeout, this, &MainWindow::updateClock);
    clockTimer_->start();

    connect(&bridge_, &ReceiverBridge::linesReceived, log_, &ChatLog::appendLines);
    connect(&bridge_, &ReceiverBridge::linesReceived, announcer_, &LineAnnouncer::announce);
    people_ = new PeopleList(clock_, this);
    people_->setObjectName(QStringLiteral("people"));
    connect(&bridge_, &ReceiverBridge::linesReceived, people_, &PeopleList::addBatch);
    connect(&bridge_, &ReceiverBridge::linesDropped, this, &MainWindow::showDroppedLines);
    connect(&bridge_, qOverload<const QString &>(&ReceiverBridge::datagramDropped), noticePanel_,
        [this](const QString &notice) { noticePanel_->showNotice(notice, noticeMilliseconds); });
    connect(&bridge_, qOverload<const QString &>(&ReceiverBridge::receiverFailed), this,
        &MainWindow::showReceiverError);
    connect(&bridge_, qOverload<const QString &>(&ReceiverBridge::receiverBound), this,
        &MainWindow::setListeningAddress);

    // An answer of a name lookup comes on the lookup's thread; the lines leave on this one.
    engine_.setWaitingLinesHandler([this] {
        QMetaObject::invokeMethod(this, &MainWindow::sendWaitingLines, Qt::QueuedConnection);
    });

    const NetworkSettings settings = store_.load();
    keepInTray_ = store_.keepInTray();
    receivePort_ = settings.port;
    engine_.start(settings, bridge_);
    if (store_.readPath() != store_.path()) {
        noticePanel_->showNotice(tr("Settings read from %1; they will be saved in %2")
                                     .arg(QFile::decodeName(store_.readPath().c_str()),
                                         QFile::decodeName(store_.path().c_str())),
            0);
    }
    applyTextSettings();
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
    // Queued, so that a click inside an earlier selection has cleared it first.
    connect(log_, &ChatLog::mouseReleased, this, &MainWindow::returnFocusToInputLine,
        Qt::QueuedConnection);
    connect(log_, &ChatLog::mouseMenuClosed, this, &MainWindow::returnFocusToInputLine);

    // The byte budget counts the chat line exactly as the engine would compose it now.
    inputLine_ = new ChatInputLine(
        ChatEngine::maxChatLineBytes,
        [this](const QString &text) { return engine_.chatLineBytes(viewOf(text.toUtf8())); },
        chatBox_);
    inputLine_->setObjectName(QStringLiteral("inputLine"));
    inputLine_->setFont(chatFont());
    inputLine_->setFixedHeight(inputLineHeight);
    connect(inputLine_, &ChatInputLine::lineEntered, this, &MainWindow::sendLine);

    auto *boxLayout = new QVBoxLayout(chatBox_);
    boxLayout->setSpacing(chatControlSpacing);
    boxLayout->addWidget(log_, 1);
    boxLayout->addWidget(inputLine_);
    // The group box keeps room for its frame and title, as the style draws them, outside the
    // layout's margins; the controls' places are counted from the box's own edges.
    chatBox_->ensurePolished();
    boxLayout->setContentsMargins(chatControlMargins - chatBox_->contentsMargins());

    auto *clientLayout = new QVBoxLayout(client);
    clientLayout->setContentsMargins(0, 3, 1, 9);
    clientLayout->addWidget(chatBox_);

    setCentralWidget(client);
    setTabOrder(log_, inputLine_);
}

void MainWindow::buildMenu()
{
    menuBar()->setObjectName(QStringLiteral("menuBar"));

    QMenu *fileMenu = menuBar()->addMenu(tr("&File"));
    fileMenu->setObjectName(QStringLiteral("fileMenu"));
    fileMenu->setAccessibleName(tr("File"));
    fileMenu->setAccessibleDescription(
        tr("Options, the time in front of received lines, notifications, saving the log, the "
           "people heard, preferences, and Exit"));
    QAction *options = addNamedAction(fileMenu, tr("&Options..."), "optionsAction");
    options->setShortcut(QKeySequence(Qt::ALT | Qt::Key_O));
    connect(options, &QAction::triggered, this, &MainWindow::openOptions);
    QAction *showTime = addNamedAction(fileMenu, tr("Show time"), "showTimeAction");
    showTime->setCheckable(true);
    showTime->setShortcut(QKeySequence(Qt::ALT | Qt::Key_T));
    // The menu has already inverted the check mark when the action is triggered.
    connect(showTime, &QAction::triggered, this, [this](bool on) { engine_.setShowTime(on); });
    QAction *notify = addNamedAction(fileMenu, tr("&Notify"), "notifyAction");
    notify->setCheckable(true);
    notify->setChecked(true);
    QAction *saveLog = addNamedAction(fileMenu, tr("&Save log as..."), "saveLogAction");
    saveLog->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    connect(saveLog, &QAction::triggered, this, [this] { runSaveLogCommand(this, *log_); });
    QAction *people = addNamedAction(fileMenu, tr("&People..."), "peopleAction");
    connect(people, &QAction::triggered, this, &MainWindow::openPeople);
    QAction *preferences = addNamedAction(fileMenu, tr("P&references..."), "preferencesAction");
    connect(preferences, &QAction::triggered, this, &MainWindow::openPreferences);
    fileMenu->addSeparator()->setObjectName(QStringLiteral("fileMenuSeparator"));
    QAction *exit = addNamedAction(fileMenu, tr("E&xit"), "exitAction");
    exit->setShortcuts({ QKeySequence(Qt::ALT | Qt::Key_X), QKeySequence(Qt::CTRL | Qt::Key_Q) });
    connect(exit, &QAction::triggered, this, &MainWindow::exitProgram);

    QMenu *helpMenu = menuBar()->addMenu(tr("&Help"));
    helpMenu->setObjectName(QStringLiteral("helpMenu"));
    helpMenu->setAccessibleName(tr("Help"));
    helpMenu->setAccessibleDescription(tr("Help on the program, and About"));
    QAction *help = addNamedAction(helpMenu, tr("Help..."), "helpAction");
    help->setShortcut(QKeySequence(Qt::Key_F1));
    connect(help, &QAction::triggered, this, &MainWindow::openHelp);
    helpMenu->addSeparator()->setObjectName(QStringLiteral("helpMenuSeparator"));
    QAction *about = addNamedAction(helpMenu, tr("&About"), "aboutAction");
    connect(about, &QAction::triggered, this, &MainWindow::openAbout);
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
    noticePanel_ = new NoticePanel(creditText(), bar);
    noticePanel_->setObjectName(QStringLiteral("noticePanel"));
    connect(inputLine_, &QLineEdit::textChanged, noticePanel_, &NoticePanel::inputChanged);
    // Shown only while the input line's text comes near the longest chat line, or beyond it.
    byteBudgetPanel_ = new QLabel(bar);
    byteBudgetPanel_->setObjectName(QStringLiteral("byteBudgetPanel"));
    byteBudgetPanel_->setTextFormat(Qt::PlainText);
    byteBudgetPanel_->hide();
    connect(inputLine_, &ChatInputLine::byteBudgetChanged, byteBudgetPanel_,
        [this](const QString &budget) {
            byteBudgetPanel_->setText(budget);
            byteBudgetPanel_->setVisible(!budget.isEmpty());
        });
    // While both show, the count keeps its room and the notice gives way: it has its tooltip.
    noticePanel_->setSizePolicy(QSizePolicy::Ignored, noticePanel_->sizePolicy().verticalPolicy());
    for (QLabel *panel : { clockPanel_, static_cast<QLabel *>(noticePanel_), byteBudgetPanel_ })
        panel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    bar->addWidget(clockPanel_);
    bar->addWidget(noticePanel_, 1);
    bar->addWidget(byteBudgetPanel_);
}

void MainWindow::buildTray()
{
    tray_ = new TrayItem(this);
    tray_->setObjectName(QStringLiteral("tray"));
    tray_->setNotifyAction(findChild<QAction *>(QStringLiteral("notifyAction")));
    connect(announcer_, &LineAnnouncer::unseenLinesChanged, tray_, &TrayItem::setUnseenLines);
    connect(tray_, &TrayItem::activated, this, &MainWindow::takeTrayActivation);
    connect(tray_, &TrayItem::showRequested, this, &MainWindow::showNewestLines);
    connect(tray_, &TrayItem::exitRequested, this, &MainWindow::exitProgram);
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
    engine_.setWaitingLinesHandler({});
    engine_.stop();
}

void MainWindow::sendLine(const QString &text)
{
    const SendResult result = engine_.send(viewOf(text.toUtf8()));
    switch (result.status) {
    case SendResult::Status::Sent:
        inputLine_->takeSentLine();
        showSent(result);
        return;
    case SendResult::Status::Waiting:
        // The line is the engine's now; it comes back should it fail.
        inputLine_->takeSentLine();
        noticePanel_->showNotice(
            tr("Waiting for the address of %1").arg(namesText(result.waitingFor)), 0);
        return;
    default:
        // The line stays in the input line so that nothing typed is lost.
        noticePanel_->showRefusal(refusalText(result));
        inputLine_->updateByteBudget();
        return;
    }
}

void MainWindow::sendWaitingLines()
{
    for (const SendResult &result : engine_.sendWaiting()) {
        if (result.sent()) {
            showSent(result);
        } else {
            inputLine_->restoreLine(QString::fromUtf8(result.text));
            noticePanel_->showRefusal(refusalText(result));
        }
    }
    if (engine_.waitingLines() != 0) {
        // What the first waiting line waits for now.
        noticePanel_->showNotice(
            tr("Waiting for the address of %1").arg(namesText(engine_.awaitedNames())), 0);
    }
}

void MainWindow::showSent(const SendResult &result)
{
    noticePanel_->lineSent();
    // A line that some addresses of the list did not take says which.
    if (!result.failures.empty())
        noticePanel_->showNotice(addressFailuresText(result), 0);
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
    if (runOptionsCommand(*options_, this, store_, settings) == QDialog::Accepted) {
        engine_.setSettings(settings);
        applyTextSettings();
        inputLine_->updateByteBudget();
    }
}

void MainWindow::openPreferences()
{
    if (!preferences_)
        preferences_ = new PreferencesDialog(this);
    NetworkSettings settings = engine_.settings();
    Preferences preferences { settings.textEncoding, settings.multicastTtl, keepInTray_ };
    preferences_->setTrayShown(tray_->isAvailable());
    // The entry is a file of the desktop's, made or removed elsewhere as well.
    const bool startsWithSession = AutostartEntry::isPresent();
    preferences_->setStartWithSession(startsWithSession);
    // A failed save has been reported by then; the new values serve the run all the same.
    if (runPreferencesCommand(*preferences_, this, store_, preferences) != QDialog::Accepted)
        return;
    keepInTray_ = preferences.keepInTray;
    settings.textEncoding = preferences.textEncoding;
    settings.multicastTtl = preferences.multicastTtl;
    engine_.setSettings(settings);
    applyTextSettings();
    inputLine_->updateByteBudget();
    if (preferences_->startWithSession() != startsWithSession)
        setStartWithSession(preferences_->startWithSession());
}

void MainWindow::applyTextSettings()
{
    // Received lines that are not UTF-8 read in the legacy page the settings choose, from the
    // next line on.
    const TextEncoding legacy = TextEncoding::legacyPageFor(engine_.settings().textEncoding);
    log_->setLegacyEncoding(legacy);
    announcer_->setLegacyEncoding(legacy);
    people_->setLegacyEncoding(legacy);
    if (!engine_.textEncodingKnown()) {
        noticePanel_->showNotice(tr("Text encoding \"%1\" is not known here: lines are written "
                                    "in UTF-8")
                                     .arg(textFromBytes(engine_.settings().textEncoding)),
            0);
    }
}

void MainWindow::openPeople()
{
    if (!peopleDialog_) {
        peopleDialog_ = new PeopleDialog(people_, this);
        peopleDialog_->setObjectName(QStringLiteral("peopleDialog"));
    }
    peopleDialog_->showOrRaise();
}

void MainWindow::openHelp()
{
    if (!help_)
        emit windowsWanted();
    if (help_)
        help_->execOrRaise();
}

void MainWindow::openAbout()
{
    if (!about_)
        emit windowsWanted();
    if (about_)
        about_->exec();
}

void MainWindow::returnFocusToInputLine()
{
    if (!log_->textCursor().hasSelection())
        inputLine_->setFocus(Qt::MouseFocusReason);
}

void MainWindow::showDroppedLines(quint64 total)
{
    const QString count = QLocale(QLocale::English).toString(total);
    noticePanel_->showNotice(total == 1
            ? tr("1 line dropped: the log could not keep up")
            : tr("%1 lines dropped: the log could not keep up").arg(count),
        noticeMilliseconds);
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
        noticePanel_->setDeafNotice(tr("Not receiving: port %1 is in use by another program")
                                        .arg(resolvePort(receivePort_)));
    } else {
        noticePanel_->setDeafNotice(tr("Not receiving: %1").arg(text));
    }
}

void MainWindow::setListeningAddress(const QString &address)
{
    listeningAddress_ = address;
    emit receiverListening(address);
}

void MainWindow::wheelEvent(QWheelEvent *event)
{
    log_->scrollByWheel(event->angleDelta().y());
    event->accept();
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
    engine_.setShowTime(findChild<QAction *>(QStringLiteral("showTimeAction"))->isChecked());
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!exiting_ && keepsRunningInTray()) {
        event->ignore();
        hideIntoTray();
        return;
    }
    // Only the user's own Exit or close asks; a close that the session or the program makes
    // (the desktop logging out) must not wait for an answer.
    if ((exiting_ || event->spontaneous()) && !mayDropWaitingLines()) {
        exiting_ = false;
        event->ignore();
        return;
    }
    stopEngine();
    event->accept();
    // An open error box or Help window must not keep the program alive.
    QCoreApplication::quit();
}

void MainWindow::exitProgram()
{
    exiting_ = true;
    close();
}

bool MainWindow::mayDropWaitingLines()
{
    const std::size_t waiting = engine_.waitingLines();
    if (waiting == 0)
        return true;
    const QString names = namesText(engine_.awaitedNames());
    const QString text = waiting == 1
        ? tr("1 line still waits for the address of %1 and will not be sent. Exit anyway?")
              .arg(names)
        : tr("%1 lines still wait for the address of %2 and will not be sent. Exit anyway?")
              .arg(waiting)
              .arg(names);
    QMessageBox box(
        QMessageBox::Question, tr("Zindrel"), text, QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("unsentLinesBox"));
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

bool MainWindow::keepsRunningInTray() const
{
    return keepInTray_ && tray_->isAvailable();
}

void MainWindow::hideIntoTray()
{
    // Error boxes and the Help window have no parent: closing the last of them while this window
    // is in the tray must not end the program. The window ends it itself when it closes for good.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    hide();
}

void MainWindow::startMinimized()
{
    if (tray_->isAvailable())
        hideIntoTray();
    else
        showMinimized();
}

void MainWindow::takeTrayActivation()
{
    if (isVisible() && isActiveWindow() && keepsRunningInTray())
        hideIntoTray();
    else
        showNewestLines();
}

void MainWindow::setStartWithSession(bool on)
{
    AutostartEntry::Launch launch;
    launch.program = QCoreApplication::applicationFilePath();
    launch.userSettings = userSettingsFile_;
    if (!userSettingsFile_)
        launch.settingsPath
            = QFileInfo(QFile::decodeName(store_.path().c_str())).absoluteFilePath();
    const QString problem = on ? AutostartEntry::write(launch) : AutostartEntry::remove();
    if (!problem.isEmpty())
        showSaveError(problem, this);
}

void MainWindow::showNewestLines()
{
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
    log_->scrollToBottom();
}

void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        announcer_->windowActivated();
}

void MainWindow::describeControls()
{
    chatBox_->setAccessibleName(tr("Chat"));
    chatBox_->setAccessibleDescription(tr("The chat log and the line to send"));
    menuBar()->setAccessibleName(tr("Menu bar"));
    menuBar()->setAccessibleDescription(tr("The File and Help menus"));
    statusBar()->setAccessibleName(tr("Status bar"));
    statusBar()->setAccessibleDescription(tr("The clock, notices and the bytes left for the line"));
    clockPanel_->setAccessibleName(tr("Clock"));
    clockPanel_->setAccessibleDescription(tr("The time of day"));
    byteBudgetPanel_->setAccessibleName(tr("Bytes left"));
    byteBudgetPanel_->setAccessibleDescription(
        tr("How many bytes the line may still grow, or how far it is too long to send"));
}
