#include "MainWindow.h"

#include "AboutDialog.h"
#include "HelpWindow.h"
#include "OptionsDialog.h"
#include "TextFromBytes.h"
#include "WindowPlacement.h"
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
constexpr int wheelNotch = 120;

QString creditText()
{
    return QStringLiteral("Zindrel %1 - chat on your LAN").arg(QLatin1String(Zindrel::version));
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
    , engine_(clock)
    , clock_(std::move(clock))
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Zindrel"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/zindrel.png")));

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

    engine_.start(store_.load(), bridge_);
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
    inputLine_->setFixedHeight(21);

    auto *boxLayout = new QVBoxLayout(chatBox_);
    boxLayout->setContentsMargins(8, 4, 8, 7);
    boxLayout->setSpacing(4);
    boxLayout->addWidget(log_, 1);
    boxLayout->addWidget(inputLine_);

    auto *clientLayout = new QVBoxLayout(client);
    clientLayout->setContentsMargins(0, 3, 1, 9);
    clientLayout->addWidget(chatBox_);

    setCentralWidget(client);
    setTabOrder(log_, inputLine_);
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
    connect(noticeTimer_, &QTimer::timeout, this, &MainWindow::restoreCredit);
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
        restoreCredit();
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
        cursor.insertText(textFromBytes(line));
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

void MainWindow::restoreCredit()
{
    noticeTimer_->stop();
    stickyNotice_ = false;
    noticePanel_->setText(creditText());
    noticePanel_->setToolTip(QString());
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
        if (event->spontaneous() && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->window() == this) {
            wheelRemainder_ += static_cast<QWheelEvent *>(event)->angleDelta().y();
            for (; wheelRemainder_ >= wheelNotch; wheelRemainder_ -= wheelNotch)
                scrollLogBy(-1);
            for (; wheelRemainder_ <= -wheelNotch; wheelRemainder_ += wheelNotch)
                scrollLogBy(1);
        }
        return false; // the control under the mouse still gets its wheel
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
