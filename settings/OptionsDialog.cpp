#include "OptionsDialog.h"

#include "IniFile.h"

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStringDecoder>
#include <QToolButton>

// Resources of a static library are registered by hand, outside any namespace.
static void initSettingsResources()
{
    Q_INIT_RESOURCE(settings);
}

namespace {

constexpr auto questionMarkPicture = ":/settings/icons/question.png";

// A single-line edit with its caption 3 pixels above it, flush left; the caption is greyed out
// together with the edit.
class LabeledEdit : public QLineEdit
{
public:
    LabeledEdit(const QString &name, const QString &caption, QWidget *parent)
        : QLineEdit(parent)
        , label_(new QLabel(caption, parent))
    {
        setObjectName(name);
        label_->setObjectName(name + QStringLiteral("Label"));
    }

    void place(int left, int top)
    {
        setGeometry(left, top, 121, 21);
        const int labelHeight = label_->sizeHint().height();
        label_->setGeometry(left, top - 3 - labelHeight, label_->sizeHint().width(), labelHeight);
    }

protected:
    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::EnabledChange)
            label_->setEnabled(isEnabled());
        QLineEdit::changeEvent(event);
    }

private:
    QLabel *label_;
};

QToolButton *questionButton(const QString &name, int left, int top, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setGeometry(left, top, 23, 22);
    button->setIcon(QIcon(QString::fromLatin1(questionMarkPicture)));
    button->setIconSize(QSize(16, 16));
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// The settings are bytes. Valid UTF-8 is shown as such, anything else one character per byte,
// so that every byte can be seen.
QString textFromBytes(const std::string &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QString text = decoder(view);
    if (decoder.hasError())
        return QString::fromLatin1(view);
    return text;
}

// An edit left as it was filled gives back the very bytes it was filled with.
std::string bytesFromText(const QString &text, const std::string &shownBytes)
{
    if (text == textFromBytes(shownBytes))
        return shownBytes;
    return text.toStdString();
}

void showInformation(const QString &caption, const QString &text)
{
    QMessageBox box(QMessageBox::Information, caption, text, QMessageBox::Ok);
    box.exec();
}

} // namespace

TForm2::TForm2(NetworkSettings &settings, QWidget *parent)
    : FixedDialog(parent)
    , settings_(settings)
{
    initSettingsResources();

    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Options"));
    setFont(layoutFont(QStringLiteral("Tahoma")));
    setFixedSize(380, 177);

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(160, 144, 75, 25);
    Button1->setDefault(true);

    GroupBox1 = new QGroupBox(QStringLiteral(" Netwok settings "), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(16, 8, 177, 121);

    auto *sendEdit = new LabeledEdit(
        QStringLiteral("LabeledEdit1"), QStringLiteral("Send IP Address"), GroupBox1);
    sendEdit->place(16, 40);
    LabeledEdit1 = sendEdit;
    SpeedButton1 = questionButton(QStringLiteral("SpeedButton1"), 144, 40, GroupBox1);

    auto *portEdit
        = new LabeledEdit(QStringLiteral("LabeledEdit3"), QStringLiteral("UDP Port"), GroupBox1);
    portEdit->place(16, 80);
    LabeledEdit3 = portEdit;
    SpeedButton2 = questionButton(QStringLiteral("SpeedButton2"), 144, 80, GroupBox1);

    GroupBox2 = new QGroupBox(QStringLiteral(" Advanced settings "), this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    GroupBox2->setGeometry(200, 8, 177, 121);

    auto *receiveEdit = new LabeledEdit(
        QStringLiteral("LabeledEdit2"), QStringLiteral("Receive IP Address"), GroupBox2);
    receiveEdit->place(16, 40);
    LabeledEdit2 = receiveEdit;
    SpeedButton3 = questionButton(QStringLiteral("SpeedButton3"), 144, 40, GroupBox2);

    CheckBox1 = new QCheckBox(QStringLiteral("Enable advanced settings"), GroupBox2);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setGeometry(16, 80, 145, 17);

    Button2 = new QPushButton(QStringLiteral("Help"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(248, 144, 75, 25);

    setTabOrder(Button1, LabeledEdit1);
    setTabOrder(LabeledEdit1, LabeledEdit3);
    setTabOrder(LabeledEdit3, LabeledEdit2);
    setTabOrder(LabeledEdit2, CheckBox1);
    setTabOrder(CheckBox1, Button2);
    Button1->setFocus();

    connect(CheckBox1, &QCheckBox::toggled, this, &TForm2::CheckBox1Click);
    connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm2::Button2Click);
    connect(SpeedButton1, &QToolButton::clicked, this, &TForm2::SpeedButton1Click);
    connect(SpeedButton2, &QToolButton::clicked, this, &TForm2::SpeedButton2Click);
    connect(SpeedButton3, &QToolButton::clicked, this, &TForm2::SpeedButton3Click);

    updateReceiveAddressEdit();
}

void TForm2::FormShow()
{
    LabeledEdit1->setText(textFromBytes(settings_.SendIpAddr));
    LabeledEdit2->setText(textFromBytes(settings_.RecvIpAddr));
    updateReceiveAddressEdit();
    LabeledEdit3->setText(textFromBytes(settings_.UdpPort));
}

void TForm2::CheckBox1Click()
{
    updateReceiveAddressEdit();
}

void TForm2::Button1Click()
{
    settings_.SendIpAddr = bytesFromText(LabeledEdit1->text(), settings_.SendIpAddr);
    settings_.RecvIpAddr = bytesFromText(LabeledEdit2->text(), settings_.RecvIpAddr);
    settings_.UdpPort = bytesFromText(LabeledEdit3->text(), settings_.UdpPort);
    accept();
}

void TForm2::SpeedButton1Click()
{
    showInformation(QStringLiteral("Send IP address"),
        QStringLiteral("In most cases, you DON'T NEED modify this option.\n"
                       "Enter here host IP address or Network broadcast address.\n"
                       "Default is 255.255.255.255 and will work only on LAN!"));
}

void TForm2::SpeedButton2Click()
{
    showInformation(QStringLiteral("UDP Port"),
        QStringLiteral("If port 6540 is not free (eg. is used by another process), "
                       "you can select different port.\n"
                       "Must be same on all computers!"));
}

void TForm2::SpeedButton3Click()
{
    showInformation(QStringLiteral("Receive IP address"),
        QStringLiteral("If your host has multiple IP addreses, you can enter here "
                       "which one you want use.\n"
                       "Default 0.0.0.0 means all available."));
}

void TForm2::Button2Click()
{
    if (showHelp)
        showHelp();
}

void TForm2::updateReceiveAddressEdit()
{
    LabeledEdit2->setEnabled(CheckBox1->isChecked());
}

int runOptionsCommand(TForm2 &dialog, QWidget *owner, TIniFile *iniFile, NetworkSettings &settings)
{
    Q_ASSERT(&settings == &dialog.settings());
    if (owner && dialog.parentWidget() != owner)
        dialog.setParent(owner, dialog.windowFlags());

    // Window-modal rather than application-modal: the parentless Help window that the dialog
    // opens must stay usable.
    dialog.setWindowModality(Qt::WindowModal);
    const int result = dialog.exec();
    if (result != QDialog::Accepted || !iniFile)
        return result;

    try {
        SaveSettings(*iniFile, settings);
    } catch (const EIniFileException &error) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Zindrel"),
            textFromBytes(error.what()) + QLatin1Char('.'), QMessageBox::Ok, owner);
        box.exec();
    }
    return result;
}
