#include "MainWindow.h"

#include "AboutForm.h"
#include "HelpWindow.h"
#include "OptionsDialog.h"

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
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QStringDecoder>
#include <QTextBlock>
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

const QString creditText = QStringLiteral("Zindrel 0.2 - chat on your LAN");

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

QString textFromBytes(const std::string &bytes)
{
    return TForm1::textFromBytes(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

} // namespace

TForm1::TForm1(std::string settingsPath, TimeSource clock, QWidget *parent)
    : QMainWindow(parent)
    , settingsPath_(std::move(settingsPath))
    , clock_(clock)
    , engine_(std::move(clock))
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Zindrel"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/zindrel.png")));

    buildControls();
    buildMenu();
    buildStatusBar();

    const QSize design(designClientWidth, designClientHeight + MainMenu1->sizeHint().height());
    setMinimumSize(design);
    resize(design);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    Timer1->start();

    qApp->installEventFilter(this);

    FormCreate();
}

TForm1::~TForm1()
{
    FormDestroy();
    for (const QPointer<QMessageBox> &box : std::as_const(errorBoxes_))
        delete box.data();
}

void TForm1::buildControls()
{
    auto *client = new QWidget(this);
    client->setFont(windowFont());

    GroupBox1 = new QGroupBox(QStringLiteral(" CHAT "), client);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));

    RichEdit1 = new QPlainTextEdit(GroupBox1);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit1->setReadOnly(true);
    RichEdit1->setUndoRedoEnabled(false);
    RichEdit1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    RichEdit1->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    RichEdit1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    RichEdit1->setFont(fixedPitchFont());
    // The selection is hidden while the log has no focus.
    QPalette logPalette = RichEdit1->palette();
    logPalette.setColor(QPalette::Inactive, QPalette::Highlight,
        logPalette.color(QPalette::Inactive, QPalette::Base));
    logPalette.setColor(QPalette::Inactive, QPalette::HighlightedText,
        logPalette.color(QPalette::Inactive, QPalette::Text));
    RichEdit1->setPalette(logPalette);
    connect(RichEdit1, &QPlainTextEdit::textChanged, this, &TForm1::RichEdit1Change);

    Edit1 = new QLineEdit(GroupBox1);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setFont(fixedPitchFont());
    Edit1->setMaxLength(std::numeric_limits<int>::max());
    Edit1->setFixedHeight(21);

    auto *boxLayout = new QVBoxLayout(GroupBox1);
    boxLayout->setContentsMargins(8, 4, 8, 7);
    boxLayout->setSpacing(4);
    boxLayout->addWidget(RichEdit1, 1);
    boxLayout->addWidget(Edit1);

    auto *clientLayout = new QVBoxLayout(client);
    clientLayout->setContentsMargins(0, 3, 1, 9);
    clientLayout->addWidget(GroupBox1);

    setCentralWidget(client);
    setTabOrder(RichEdit1, Edit1);
}

void TForm1::buildMenu()
{
    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));

    File1 = MainMenu1->addMenu(QStringLiteral("&File"));
    File1->setObjectName(QStringLiteral("File1"));
    Options1 = File1->addAction(QStringLiteral("&Options..."));
    Options1->setObjectName(QStringLiteral("Options1"));
    Options1->setShortcut(QKeySequence(Qt::ALT | Qt::Key_O));
    connect(Options1, &QAction::triggered, this, &TForm1::Options1Click);
    Showtime1 = File1->addAction(QStringLiteral("Show time"));
    Showtime1->setObjectName(QStringLiteral("Showtime1"));
    Showtime1->setCheckable(true);
    Showtime1->setShortcut(QKeySequence(Qt::ALT | Qt::Key_T));
    connect(Showtime1, &QAction::triggered, this, &TForm1::Showtime1Click);
    N2 = File1->addSeparator();
    N2->setObjectName(QStringLiteral("N2"));
    Exit1 = File1->addAction(QStringLiteral("E&xit"));
    Exit1->setObjectName(QStringLiteral("Exit1"));
    Exit1->setShortcut(QKeySequence(Qt::ALT | Qt::Key_X));
    connect(Exit1, &QAction::triggered, this, &TForm1::Exit1Click);

    About1 = MainMenu1->addMenu(QStringLiteral("&Help"));
    About1->setObjectName(QStringLiteral("About1"));
    Help1 = About1->addAction(QStringLiteral("Help..."));
    Help1->setObjectName(QStringLiteral("Help1"));
    connect(Help1, &QAction::triggered, this, &TForm1::Help1Click);
    N1 = About1->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    About2 = About1->addAction(QStringLiteral("&About"));
    About2->setObjectName(QStringLiteral("About2"));
    connect(About2, &QAction::triggered, this, &TForm1::About2Click);
}

void TForm1::buildStatusBar()
{
    StatusBar1 = statusBar();
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(true);

    Panel1 = new QLabel(QStringLiteral("Time:  00:00:00"), StatusBar1);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedWidth(clockPanelWidth);
    Panel2 = new QLabel(creditText, StatusBar1);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setTextFormat(Qt::PlainText);
    for (QLabel *panel : { Panel1, Panel2 })
        panel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    StatusBar1->addWidget(Panel1);
    StatusBar1->addWidget(Panel2, 1);

    noticeTimer_ = new QTimer(this);
    noticeTimer_->setSingleShot(true);
    connect(noticeTimer_, &QTimer::timeout, this, &TForm1::restoreCredit);
}

void TForm1::setWindows(TForm2 *options, TAbout_Form *about, TForm4 *help)
{
    options_ = options;
    about_ = about;
    help_ = help;
}

QString TForm1::textFromBytes(QByteArrayView bytes)
{
    // A leading byte order mark is kept as a character: nothing received may vanish.
    QStringDecoder decoder(QStringConverter::Utf8,
        QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return QString::fromLatin1(bytes.data(), bytes.size());
    return text;
}

void TForm1::FormCreate()
{
    if (settingsPath_.empty())
        engine_.start(*this);
    else
        engine_.start(*this, settingsPath_);
}

void TForm1::FormDestroy()
{
    if (destroyed_)
        return;
    destroyed_ = true;
    Timer1->stop();
    engine_.stop();
}

void TForm1::FormShow()
{
    Edit1->setFocus();
    Timer1Timer();
    engine_.setShowTime(Showtime1->isChecked());
}

void TForm1::FormResize()
{
    scrollLogToBottom();
}

void TForm1::FormMouseWheelDown()
{
    scrollLogBy(1);
}

void TForm1::FormMouseWheelUp()
{
    scrollLogBy(-1);
}

void TForm1::RichEdit1Change()
{
    scrollLogToBottom();
}

void TForm1::RichEdit1MouseUp()
{
    if (!RichEdit1->textCursor().hasSelection())
        Edit1->setFocus(Qt::MouseFocusReason);
}

bool TForm1::Edit1KeyPress(int key)
{
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    const QString text = Edit1->text();
    if (text.isEmpty())
        return false;

    const QByteArray bytes = text.toUtf8();
    const SendResult result
        = engine_.send(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    if (result.status == SendResult::Status::Empty)
        return false;
    if (!result.sent()) {
        // The line stays in the input line so that nothing typed is lost.
        showNotice(::textFromBytes(result.reason()), 0);
        return true;
    }
    Edit1->clear();
    if (stickyNotice_)
        restoreCredit();
    return true;
}

void TForm1::Timer1Timer()
{
    Panel1->setText(QStringLiteral("Time: ") + ::textFromBytes(clock_.timeOfDay()));
}

// The menu has already inverted the check mark of the checkable item when this runs.
void TForm1::Showtime1Click()
{
    engine_.setShowTime(Showtime1->isChecked());
}

void TForm1::Exit1Click()
{
    close();
}

void TForm1::Options1Click()
{
    if (options_)
        runOptionsCommand(*options_, this, engine_.iniFile(), engine_.settings());
}

void TForm1::Help1Click()
{
    if (help_)
        help_->showModalFromMainWindow();
}

void TForm1::About2Click()
{
    if (about_)
        about_->exec();
}

void TForm1::appendPendingLines()
{
    std::vector<std::string> lines;
    {
        std::lock_guard lock(pendingMutex_);
        lines.swap(pendingLines_);
    }
    if (lines.empty())
        return;

    // One edit block: the log's text changes once, so it scrolls once for the whole batch.
    QTextCursor cursor(RichEdit1->document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    for (const std::string &line : lines) {
        // The empty document already holds one empty block, which takes the first line.
        if (logHasLines_)
            cursor.insertBlock();
        cursor.insertText(::textFromBytes(line));
        logHasLines_ = true;
    }
    cursor.endEditBlock();
}

void TForm1::showNotice(const QString &text, int milliseconds)
{
    Panel2->setText(text);
    Panel2->setToolTip(text); // the whole notice, where the panel cuts it off
    stickyNotice_ = milliseconds <= 0;
    if (stickyNotice_)
        noticeTimer_->stop();
    else
        noticeTimer_->start(milliseconds);
}

void TForm1::restoreCredit()
{
    noticeTimer_->stop();
    stickyNotice_ = false;
    Panel2->setText(creditText);
    Panel2->setToolTip(QString());
}

void TForm1::showPendingNotice()
{
    QString notice;
    {
        std::lock_guard lock(pendingMutex_);
        notice = std::exchange(pendingNotice_, QString());
    }
    if (!notice.isEmpty())
        showNotice(notice, noticeMilliseconds);
}

void TForm1::showReceiverError(const QString &text)
{
    auto *box
        = new QMessageBox(QMessageBox::Critical, QStringLiteral("ERROR"), text, QMessageBox::Ok);
    box->setObjectName(QStringLiteral("ReceiverErrorBox"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    errorBoxes_.append(box);
    box->show();
}

void TForm1::lineReceived(std::string line)
{
    bool wake = false;
    {
        std::lock_guard lock(pendingMutex_);
        wake = pendingLines_.empty();
        pendingLines_.push_back(std::move(line));
    }
    if (wake)
        QMetaObject::invokeMethod(this, &TForm1::appendPendingLines, Qt::QueuedConnection);
}

void TForm1::datagramDropped(DroppedDatagram notice)
{
    const QString text
        = QStringLiteral("Dropped a datagram of %1 bytes from %2: %3")
              .arg(notice.size)
              .arg(::textFromBytes(notice.sender), ::textFromBytes(notice.description));
    bool wake = false;
    {
        // A flood of such datagrams posts one wake-up at a time; the latest notice is shown.
        std::lock_guard lock(pendingMutex_);
        wake = pendingNotice_.isEmpty();
        pendingNotice_ = text;
    }
    if (wake)
        QMetaObject::invokeMethod(this, &TForm1::showPendingNotice, Qt::QueuedConnection);
}

void TForm1::receiverFailed(std::string text)
{
    const QString boxText = ::textFromBytes(text);
    QMetaObject::invokeMethod(
        this, [this, boxText] { showReceiverError(boxText); }, Qt::QueuedConnection);
}

void TForm1::receiverBound(std::string localAddress)
{
    const QString address = ::textFromBytes(localAddress);
    QMetaObject::invokeMethod(
        this,
        [this, address] {
            listeningAddress_ = address;
            emit receiverListening(address);
        },
        Qt::QueuedConnection);
}

void TForm1::scrollLogToBottom()
{
    QScrollBar *bar = RichEdit1->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void TForm1::scrollLogBy(int lines)
{
    QScrollBar *bar = RichEdit1->verticalScrollBar();
    bar->setValue(bar->value() + lines);
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Wheel:
        // Only the first delivery of a wheel event is spontaneous; the copies passed on to the
        // parents and the scroll area's scroll bars are not, so each notch counts once.
        if (event->spontaneous() && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->window() == this) {
            wheelRemainder_ += static_cast<QWheelEvent *>(event)->angleDelta().y();
            for (; wheelRemainder_ >= wheelNotch; wheelRemainder_ -= wheelNotch)
                FormMouseWheelUp();
            for (; wheelRemainder_ <= -wheelNotch; wheelRemainder_ += wheelNotch)
                FormMouseWheelDown();
        }
        return false; // the control under the mouse still gets its wheel
    case QEvent::KeyPress:
        if (watched == Edit1)
            return Edit1KeyPress(static_cast<QKeyEvent *>(event)->key());
        return false;
    case QEvent::MouseButtonRelease:
        // Queued, so that the log has handled the release first: a click inside an earlier
        // selection clears it only then.
        if (watched == RichEdit1->viewport())
            QMetaObject::invokeMethod(this, &TForm1::RichEdit1MouseUp, Qt::QueuedConnection);
        return false;
    default:
        return false;
    }
}

void TForm1::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (event->spontaneous())
        return;
    if (!shownOnce_) {
        shownOnce_ = true;
        if (const QScreen *shownOn = screen()) {
            const QRect available = shownOn->availableGeometry();
            const QSize outside = frameGeometry().size();
            move(available.x() + (available.width() - outside.width()) / 2,
                available.y() + (available.height() - outside.height()) / 2);
        }
    }
    FormShow();
}

void TForm1::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    FormResize();
}

void TForm1::closeEvent(QCloseEvent *event)
{
    FormDestroy();
    event->accept();
    // An open error box or Help window must not keep the program alive.
    QCoreApplication::quit();
}
