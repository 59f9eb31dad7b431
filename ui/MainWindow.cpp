/*
 * Builds the main window and joins its parts: typed lines go to the session, and the session's
 * signals feed the log, the announcer, the people list and the notice panel. recipient_ decides
 * whether a typed line goes to one copy or to everyone, and the input line, the log and the people
 * dialog are told whenever it changes. The constructor's order matters, since later steps connect
 * to objects that earlier ones make. Closing either hides the window in the tray or stops the
 * session and emits finished().
 */
#include "MainWindow.h"

#include "AddressResolution.h"
#include "ChatBox.h"
#include "ChatInputLine.h"
#include "ChatLine.h"
#include "ChatSession.h"
#include "LineAnnouncer.h"
#include "NoticePanel.h"
#include "OptionsCommand.h"
#include "PreferencesCommand.h"
#include "SendFeedback.h"
#include "SettingsCommand.h"
#include "SettingsLocation.h"
#include "WindowMessages.h"
#include "WindowStatusBar.h"
#include "WinsockError.h"
#include "ZindrelVersion.h"
#include "desktop/AutostartEntry.h"
#include "desktop/TrayItem.h"
#include "desktop/TrayPresence.h"
#include "dialogs/AboutDialog.h"
#include "dialogs/HelpWindow.h"
#include "dialogs/PreferencesDialog.h"
#include "log/LogKeeping.h"
#include "log/LogSaving.h"
#include "log/LogView.h"
#include "people/PeopleDialog.h"
#include "people/PeopleList.h"
#include "widgets/TextFromBytes.h"
#include "widgets/WindowPlacement.h"

#include <QAction>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QTimer>
#include <QWheelEvent>

namespace {

constexpr int designClientWidth = 332;
constexpr int designClientHeight = 184; // below the menu bar

QString creditText()
{
    return MainWindow::tr("Zindrel %1 - chat on your LAN").arg(QLatin1String(Zindrel::version));
}

} // namespace

MainWindow::MainWindow(ChatSession &session, QWidget *parent)
    : QMainWindow(parent)
    , session_(session)
    , clock_(session.clock())
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(tr("Zindrel"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/zindrel.png")));

    buildControls();
    menuBar()->setObjectName(QStringLiteral("menuBar"));
    // The announcer, the tray and connectActions() below all use these actions, so the menus come
    // before them.
    actions_ = WindowActions::addMenus(menuBar());
    const WindowStatusBar panels = WindowStatusBar::fill(statusBar(), inputLine_, creditText());
    clockPanel_ = panels.clock;
    noticePanel_ = panels.notices;
    describeControls();

    // Made before buildTray(), which connects to it, and after buildControls(), which makes the
    // log it reads.
    announcer_ = new LineAnnouncer(this, log_->store());
    connect(actions_.notify, &QAction::toggled, announcer_, &LineAnnouncer::setNotifying);
    useNotifyLines(session_.store().notifyLines());
    useMentionWords(session_.store().mentionWords());
    connect(announcer_, &LineAnnouncer::chatWanted, this, &MainWindow::showNewestLines);
    people_ = new PeopleList(clock_, this);
    people_->setObjectName(QStringLiteral("people"));
    buildTray();
    connectActions();

    // The design height leaves out the menu bar, whose height depends on style and font. A bar 22
    // high gives a window of 332 by 206, which is also the smallest it can become.
    const QSize design(designClientWidth, designClientHeight + menuBar()->sizeHint().height());
    setMinimumSize(design);
    resize(design);

    clockTimer_ = new QTimer(this);
    clockTimer_->setObjectName(QStringLiteral("clockTimer"));
    clockTimer_->setInterval(1000);
    connect(clockTimer_, &QTimer::timeout, this, &MainWindow::updateClock);
    clockTimer_->start();

    // Comes after the controls, the announcer and the people list, which are the receivers of its
    // connections.
    connectSession();
    startKeptLog();
}

MainWindow::~MainWindow()
{
    // Also runs when closeEvent() has stopped the session already; ChatSession::stop() then
    // returns at once.
    stopSession();
    // A box that is gone already has left a null QPointer, and deleting null does nothing.
    for (const QPointer<QMessageBox> &box : std::as_const(errorBoxes_))
        delete box.data();
}

void MainWindow::buildControls()
{
    // The byte budget counts the chat line exactly as the engine would compose it now.
    const ChatBox chat = ChatBox::build(this, maxLogLines, clock_,
        [this](const QString &text) { return session_.chatLineBytes(text); });
    log_ = chat.log;
    inputLine_ = chat.inputLine;
    setCentralWidget(chat.client);

    connect(
        log_, &LogView::linkClicked, this, [](const QUrl &url) { QDesktopServices::openUrl(url); });
    // Queued, so that a click inside an earlier selection has cleared it first.
    connect(log_, &LogView::mouseReleased, this, &MainWindow::returnFocusToInputLine,
        Qt::QueuedConnection);
    connect(log_, &LogView::mouseMenuClosed, this, &MainWindow::returnFocusToInputLine);
    connect(log_, &LogView::findClosed, this, &MainWindow::returnFocusToInputLine);
    // The find bar stands inside the log, over its bottom lines, so the window keeps its shape.
    findAction_ = new QAction(tr("&Find..."), this);
    findAction_->setObjectName(QStringLiteral("findAction"));
    findAction_->setShortcut(QKeySequence::Find);
    // The action stands in no menu here, so the window itself must hold it for the shortcut to
    // work.
    addAction(findAction_);
    connect(findAction_, &QAction::triggered, log_, &LogView::startFind);
    connect(inputLine_, &ChatInputLine::lineEntered, this, &MainWindow::sendLine);
    connect(log_, &LogView::writeToOneRequested, this, &MainWindow::writeToOne);
    connect(log_, &LogView::writeToEveryoneRequested, this, &MainWindow::writeToEveryone);
    connect(inputLine_, &ChatInputLine::everyoneWanted, this, &MainWindow::writeToEveryone);
}

void MainWindow::connectActions()
{
    connect(actions_.options, &QAction::triggered, this, &MainWindow::openOptions);
    // The menu has already inverted the check mark when the action is triggered.
    connect(actions_.showTime, &QAction::triggered, this,
        [this](bool on) { session_.setShowTime(on); });
    connect(actions_.saveLog, &QAction::triggered, this,
        [this] { runSaveLogCommand(this, log_->store(), saveFolder_); });
    connect(actions_.people, &QAction::triggered, this, &MainWindow::openPeople);
    connect(actions_.preferences, &QAction::triggered, this, &MainWindow::openPreferences);
    connect(actions_.exit, &QAction::triggered, this, &MainWindow::exitProgram);
    // The menu's choice is the Preferences' one, kept in the settings at once.
    connect(actions_.notifyMentions, &QAction::triggered, this, [this](bool on) {
        const NotifyLines lines = on ? NotifyLines::Mentions : NotifyLines::All;
        useNotifyLines(lines);
        saveOrTell([&] { session_.store().saveNotifyLines(lines); }, this);
    });
    connect(actions_.help, &QAction::triggered, this, &MainWindow::openHelp);
    connect(actions_.about, &QAction::triggered, this, &MainWindow::openAbout);
}

void MainWindow::buildTray()
{
    tray_ = new TrayPresence(this);
    tray_->item()->setNotifyAction(actions_.notify);
    tray_->setKeepInTray(session_.store().keepInTray());
    connect(announcer_, &LineAnnouncer::unseenLinesChanged, tray_, &TrayPresence::setUnseenLines);
    connect(tray_, &TrayPresence::chatWanted, this, &MainWindow::showNewestLines);
    connect(tray_, &TrayPresence::exitRequested, this, &MainWindow::exitProgram);
}

void MainWindow::connectSession()
{
    // The log first: the announcer shows the newest line as the log holds it. Before it, the
    // host name the lines that name this computer are judged by, which a lookup may change.
    connect(&session_, &ChatSession::linesReceived, this,
        [this] { useMentionRule(log_->mentionRule().words()); });
    // Qt calls the slots of a signal in the order of their connect() calls. Connected after the
    // announcer, the log would be read without the batch, and the notification would show an older
    // line.
    connect(&session_, &ChatSession::linesReceived, log_, &LogView::appendLines);
    connect(&session_, &ChatSession::linesReceived, announcer_, &LineAnnouncer::announce);
    connect(&session_, &ChatSession::linesReceived, people_, &PeopleList::addBatch);
    connect(&session_, &ChatSession::linesDropped, this, &MainWindow::showDroppedLines);
    connect(&session_, &ChatSession::datagramDropped, noticePanel_,
        [this](const QString &notice) { noticePanel_->showNotice(notice, noticeMilliseconds); });
    connect(&session_, &ChatSession::receiverFailed, this, &MainWindow::showReceiverError);
    connect(&session_, &ChatSession::listening, this, &MainWindow::receiverListening);
    connect(&session_, &ChatSession::waitingLinesReady, this, &MainWindow::sendWaitingLines);
    // ChatSession::start() emits this signal once it has read the settings, so a window made
    // before the start gets its encodings this way.
    connect(&session_, &ChatSession::settingsChanged, this, &MainWindow::applyTextSettings);

    // A time of 0 marks a lasting notice, while others pass noticeMilliseconds.
    if (const QString notice = settingsSourceNotice(session_.store()); !notice.isEmpty())
        noticePanel_->showNotice(notice, 0);
}

void MainWindow::startKeptLog()
{
    const std::string stateFolder = SettingsLocation::stateFolder();
    // Made after the log it works on and before any Preferences dialog, which connects its request
    // to erase the kept log to this object.
    logKeeping_ = new LogKeeping(log_, stateFolder,
        SettingsLocation::keptLogFolder(stateFolder, session_.store().path()), this);
    connect(logKeeping_, &LogKeeping::noticeWanted, noticePanel_,
        [this](const QString &notice, bool lasting) {
            noticePanel_->showNotice(notice, lasting ? 0 : noticeMilliseconds);
        });
    logKeeping_->start(session_.store().keepLog());
}

void MainWindow::setWindows(OptionsDialog *options, AboutDialog *about, HelpWindow *help)
{
    dialogs_.use(options, about, help);
}

void MainWindow::stopSession()
{
    clockTimer_->stop();
    // The lines handed back, still waiting for an address, are let go here. closeEvent() has asked
    // the user about them where a question is due.
    session_.stop();
    if (logKeeping_)
        logKeeping_->stop();
}

void MainWindow::sendLine(const QString &text)
{
    // An address that is not known stands for everyone, so recipient_ needs no flag of its own.
    const PeerAddress to = recipient_;
    const SendResult result = to.isKnown() ? session_.send(text, to) : session_.send(text);
    switch (result.status) {
    case SendResult::Status::Sent:
        inputLine_->takeSentLine();
        showSent(result);
        // Only a line to one copy is added to the log by hand.
        if (to.isKnown())
            appendSentToOne(result, to);
        return;
    case SendResult::Status::Waiting:
        // The line is the session's now; it comes back should it fail.
        inputLine_->takeSentLine();
        noticePanel_->showNotice(SendFeedback::waitingText(result.waitingFor), 0);
        return;
    default:
        // The line stays in the input line so that nothing typed is lost.
        noticePanel_->showRefusal(SendFeedback::refusalText(result));
        inputLine_->updateByteBudget();
        return;
    }
}

void MainWindow::sendWaitingLines()
{
    // The session hands out the lines that have left or failed, each with the copy it was for.
    // recipient_ is not used here, since the user may have chosen someone else while the line
    // waited.
    for (const WaitedLine &line : session_.sendWaiting()) {
        const SendResult &result = line.result;
        if (result.sent()) {
            showSent(result);
            if (line.onlyTo.isKnown())
                appendSentToOne(result, line.onlyTo);
        } else {
            // The text went out of the input line when it began to wait, so a failure has to put
            // it back there.
            inputLine_->restoreLine(QString::fromUtf8(result.text));
            noticePanel_->showRefusal(SendFeedback::refusalText(result));
        }
    }
    // What the first waiting line waits for now.
    if (session_.waitingLines() != 0)
        noticePanel_->showNotice(SendFeedback::waitingText(session_.awaitedNames()), 0);
}

void MainWindow::showSent(const SendResult &result)
{
    noticePanel_->lineSent();
    // A line that some addresses of the list did not take says which.
    if (!result.failures.empty())
        noticePanel_->showNotice(SendFeedback::addressFailuresText(result), 0);
}

void MainWindow::appendSentToOne(const SendResult &result, const PeerAddress &to)
{
    LineOrigin origin;
    // If the port setting resolves to 0, the port that came with the address stays.
    origin.sender = to;
    // Where the line went: that copy's listening port, not the port its lines came from.
    if (const std::uint16_t port = resolvePort(session_.settings().port); port != 0)
        origin.sender.port = port;
    const std::tm now = clock_.now();
    // Seconds since midnight: 14:02:11 gives 50400 + 120 + 11 = 50531.
    origin.secondOfDay = std::uint32_t(now.tm_hour * 3600 + now.tm_min * 60 + now.tm_sec);
    origin.delivery = LineDelivery::SentToOne;
    // As a copy that receives it shows it.
    std::string line = buildLogLine(result.chatLine, actions_.showTime->isChecked(), clock_);
    // The chat line ends the log line, so the difference in size is where it begins: a chat line
    // of 40 bytes in a log line of 51 starts at 11. This must be worked out before the next
    // statement moves the line away.
    origin.textStart = std::uint16_t(line.size() - result.chatLine.size());
    log_->appendLines({ { std::move(line) }, { origin } });
}

void MainWindow::writeToOne(const QString &name, const PeerAddress &address)
{
    // Takes effect from the next typed line on; lines already waiting keep the recipient they were
    // sent with.
    recipient_ = address;
    inputLine_->setRecipient(name);
    log_->setWritingToOne(true);
    // The dialog is made on first use. Until then there is nothing to tell, and openPeople() gives
    // it the current state when it makes it.
    if (peopleDialog_)
        peopleDialog_->setWritingToOne(true);
    noticePanel_->showNotice(tr("Writing to %1 only").arg(name), noticeMilliseconds);
    activateWindow();
    inputLine_->setFocus(Qt::OtherFocusReason);
}

void MainWindow::writeToEveryone()
{
    // An empty address is not known, which sendLine() reads as everyone.
    recipient_ = {};
    inputLine_->setRecipient({});
    log_->setWritingToOne(false);
    if (peopleDialog_)
        peopleDialog_->setWritingToOne(false);
    noticePanel_->showNotice(tr("Writing to everyone"), noticeMilliseconds);
    activateWindow();
    inputLine_->setFocus(Qt::OtherFocusReason);
}

void MainWindow::updateClock()
{
    clockPanel_->setText(tr("Time: %1").arg(textFromBytes(clock_.timeOfDay())));
}

void MainWindow::openOptions()
{
    // A copy, which the dialog's command may change freely. The session gets it only after
    // Accepted, so a cancelled dialog changes nothing.
    NetworkSettings settings = session_.settings();
    // A failed save has been reported by then; the new values serve the run all the same.
    if (runOptionsCommand(dialogs_.options(), this, session_.store(), settings)
        == QDialog::Accepted) {
        session_.setSettings(settings);
        // New settings can change the chat line that the engine composes, so the bytes left for
        // typing are counted again.
        inputLine_->updateByteBudget();
    }
}

void MainWindow::openPreferences()
{
    // Made once and then used again, so the connection is made once too. A second one would run
    // erase() twice for one confirmation.
    if (!preferences_) {
        preferences_ = new PreferencesDialog(this);
        connect(preferences_, &PreferencesDialog::keptLogDeletionConfirmed, logKeeping_,
            &LogKeeping::erase);
    }
    NetworkSettings settings = session_.settings();
    // Filled from what is in force now rather than from the file, because values whose saving
    // failed are still in use for this run.
    Preferences preferences { settings.textEncoding, settings.multicastTtl, tray_->keepsInTray() };
    preferences.notify
        = actions_.notifyMentions->isChecked() ? NotifyLines::Mentions : NotifyLines::All;
    preferences.mentionWords = mentionWords_;
    preferences.keepLog = logKeeping_->isOn();
    preferences_->setTrayShown(tray_->isTrayShown());
    // The entry is a file of the desktop's, made or removed elsewhere as well.
    const bool startsWithSession = AutostartEntry::isPresent();
    preferences_->setStartWithSession(startsWithSession);
    // A failed save has been reported by then; the new values serve the run all the same.
    if (runPreferencesCommand(*preferences_, this, session_.store(), preferences)
        != QDialog::Accepted)
        return;
    tray_->setKeepInTray(preferences.keepInTray);
    useNotifyLines(preferences.notify);
    useMentionWords(preferences.mentionWords);
    logKeeping_->setOn(preferences.keepLog);
    // Only these two fields are replaced. The rest of the copy, such as the port, goes back to the
    // session as it was.
    settings.textEncoding = preferences.textEncoding;
    settings.multicastTtl = preferences.multicastTtl;
    session_.setSettings(settings);
    inputLine_->updateByteBudget();
    if (preferences_->startWithSession() != startsWithSession) {
        applyStartWithSession(
            preferences_->startWithSession(), session_.store(), userSettingsFile_, this);
    }
}

void MainWindow::useNotifyLines(NotifyLines lines)
{
    // The menu can call this with its mark already set, while the start and the Preferences need
    // the mark to follow the choice.
    actions_.notifyMentions->setChecked(lines == NotifyLines::Mentions);
    announcer_->setNotifyLines(lines);
}

void MainWindow::useMentionWords(const std::string &words)
{
    // The words are kept as the settings hold them, for the Preferences dialog to show; the rule
    // below gets them decoded and split.
    mentionWords_ = words;
    useMentionRule(MentionRule::wordsOf(textFromBytes(words, ByteOrderMark::Drop)));
}

void MainWindow::useMentionRule(const QStringList &words)
{
    const QString hostName = textFromBytes(session_.engine().hostName());
    const MentionRule &rule = log_->mentionRule();
    // This runs before every received batch, so the log gets a new rule only when the host name or
    // the words differ from those it has.
    if (hostName != rule.hostName() || words != rule.words())
        log_->setMentionRule(MentionRule(hostName, words));
}

void MainWindow::applyTextSettings()
{
    // Received lines that are not UTF-8 read in the legacy page the settings choose, from the
    // next line on.
    const TextEncoding legacy = session_.legacyEncoding();
    log_->setLegacyEncoding(legacy);
    people_->setLegacyEncoding(legacy);
    if (!session_.textEncodingKnown()) {
        noticePanel_->showNotice(tr("Text encoding \"%1\" is not known here: lines are written "
                                    "in UTF-8")
                                     .arg(textFromBytes(session_.settings().textEncoding)),
            0);
    }
}

void MainWindow::openPeople()
{
    if (!peopleDialog_) {
        peopleDialog_ = new PeopleDialog(people_, this);
        peopleDialog_->setObjectName(QStringLiteral("peopleDialog"));
        // A recipient may have been chosen from the log before this dialog existed.
        peopleDialog_->setWritingToOne(recipient_.isKnown());
        connect(peopleDialog_, &PeopleDialog::writeToOneRequested, this, &MainWindow::writeToOne);
        connect(peopleDialog_, &PeopleDialog::writeToEveryoneRequested, this,
            &MainWindow::writeToEveryone);
    }
    peopleDialog_->showOrRaise();
}

void MainWindow::openHelp()
{
    dialogs_.help().execOrRaise();
}

void MainWindow::openAbout()
{
    dialogs_.about().exec();
}

void MainWindow::returnFocusToInputLine()
{
    // Text selected in the log keeps the focus there, so that the user can go on to copy it.
    if (!log_->hasSelection())
        inputLine_->setFocus(Qt::MouseFocusReason);
}

void MainWindow::showDroppedLines(quint64 total)
{
    // The English locale groups the digits, so 12345 reads as 12,345. The singular has a text of
    // its own.
    const QString count = QLocale(QLocale::English).toString(total);
    noticePanel_->showNotice(total == 1
            ? tr("1 line dropped: the log could not keep up")
            : tr("%1 lines dropped: the log could not keep up").arg(count),
        noticeMilliseconds);
}

void MainWindow::showReceiverError(int code, const QString &text)
{
    // Kept so that the destructor can delete a box that is still open.
    errorBoxes_.append(showReceiverErrorBox(text));

    // The copy still sends, so the user might not notice that it hears nobody.
    if (code == Winsock::WSAEADDRINUSE) {
        // Names the port the receiver was started with, since the settings may hold another one by
        // now.
        noticePanel_->setDeafNotice(tr("Not receiving: port %1 is in use by another program")
                                        .arg(resolvePort(session_.receivePort())));
    } else {
        noticePanel_->setDeafNotice(tr("Not receiving: %1").arg(text));
    }
}

void MainWindow::wheelEvent(QWheelEvent *event)
{
    // Wheel turns that no child widget has used end here, so the log also scrolls with the pointer
    // over other parts of the window.
    log_->scrollByWheel(event->angleDelta().y());
    event->accept();
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // A spontaneous event comes from the window system, as when a minimized window is restored.
    // The focus and the rest of the setup are then left as they are.
    if (event->spontaneous())
        return;
    // Centred on the first showing only, so that a window coming back from the tray stays where
    // the user put it.
    if (!shownOnce_) {
        shownOnce_ = true;
        centerOnScreen(this);
    }
    inputLine_->setFocus();
    // Fills the clock now rather than at the timer's next tick, up to a second away.
    updateClock();
    // Brings the session in line with the menu's check mark, whose later changes reach it through
    // the triggered signal.
    session_.setShowTime(actions_.showTime->isChecked());
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Exit sets exiting_ and so goes past the tray. With any other close the tray may take it, and
    // the session then goes on running.
    if (!exiting_ && tray_->takeClose()) {
        event->ignore();
        return;
    }
    // Only the user's own Exit or close asks; a close that the session or the program makes
    // (the desktop logging out) must not wait for an answer.
    if ((exiting_ || event->spontaneous()) && !mayDropWaitingLines()) {
        // The user chose to stay. Left set, the flag would make the next ordinary close pass the
        // tray by.
        exiting_ = false;
        event->ignore();
        return;
    }
    // Stopped before finished() goes out, so its receivers find a session that has ended.
    stopSession();
    event->accept();
    emit finished();
}

void MainWindow::exitProgram()
{
    // Set before close(), which runs closeEvent() before it returns.
    exiting_ = true;
    close();
}

bool MainWindow::mayDropWaitingLines()
{
    // Nothing waiting means no question. Otherwise the user's answer decides whether the close
    // goes on.
    const std::size_t waiting = session_.waitingLines();
    if (waiting == 0)
        return true;
    return askToLeaveUnsentLines(
        this, SendFeedback::unsentLinesQuestion(waiting, session_.awaitedNames()));
}

void MainWindow::startMinimized()
{
    tray_->startHidden();
}

void MainWindow::showNewestLines()
{
    // show() alone would leave a minimized window minimized, while showNormal() would undo a
    // maximized one, so each case has its own call.
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    // Once the window is active, changeEvent() has the announcer clear its count and notification.
    activateWindow();
    log_->scrollToBottom();
}

void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // ActivationChange comes on losing activation as well, so the window's state is asked too.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        announcer_->windowActivated();
}

void MainWindow::describeControls()
{
    menuBar()->setAccessibleName(tr("Menu bar"));
    menuBar()->setAccessibleDescription(tr("The File and Help menus"));
}
