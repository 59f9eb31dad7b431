#include "AboutForm.h"

#include "DrLabel.h"
#include "FixedDialog.h"
#include "URLLabel.h"

#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

// The icon's resource sits in this static library, where nothing would refer to it; registering
// it before main() runs also gives the program its window icon.
static int registerResources()
{
    Q_INIT_RESOURCE(zindrel);
    return 0;
}
[[maybe_unused]] static const int resourcesRegistered = registerResources();

namespace {

// A sunken separator across its whole width: button shadow on the second-to-last row, button
// highlight on the last.
class SunkenLine : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(0, height() - 2, width(), 1), clBtnShadow.toQColor(palette()));
        painter.fillRect(QRect(0, height() - 1, width(), 1), clBtnHighlight.toQColor(palette()));
    }
};

QFont pixelFont(const QString &family, int pixelSize, bool bold = false)
{
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

template<typename Label>
Label *placeLabel(Label *label, const char *name, int left, int top, const QFont &font)
{
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(font);
    label->move(left, top);
    label->adjustSize(); // labels size themselves to their text
    return label;
}

} // namespace

TAbout_Form::TAbout_Form(QWidget *parent)
    : QDialog(parent,
        Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("About_Form"));
    setWindowTitle(QStringLiteral("About..."));
    setFixedSize(225, 202);

    // Stand-ins on Debian for the faces of the original layout: bold DejaVu Sans Condensed for
    // Impact, DejaVu Sans Condensed for the narrow Tahoma, DejaVu Sans for Verdana, Arial and
    // MS Sans Serif.
    const QString sans = QStringLiteral("DejaVu Sans");
    const QString condensed = QStringLiteral("DejaVu Sans Condensed");

    auto *name = new QLabel(QStringLiteral("Zindrel"), this);
    name->setTextFormat(Qt::PlainText);
    Label1 = placeLabel(name, "Label1", 80, 24, pixelFont(condensed, 27, true));

    Bevel1 = new SunkenLine(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setGeometry(8, 136, 209, 10);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(24, 33, 41, 41);
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1->setPixmap(QPixmap(QStringLiteral(":/icons/zindrel.png")));

    auto *visit = new QLabel(QStringLiteral("Visit my homepage at"), this);
    visit->setTextFormat(Qt::PlainText);
    Label3 = placeLabel(visit, "Label3", 14, 112, pixelFont(condensed, 11));

    auto *credit = new TDRLabel(this);
    credit->setText(QStringLiteral("Created by Oskarn"));
    credit->setToolTip(QStringLiteral("Click to mail me..."));
    credit->setHiColor(clBlue);
    credit->setLoColor(clNavy);
    credit->setBorder(boNone);
    credit->setCtl3D(true);
    credit->setBlinkInterval(300);
    credit->setBlink(blNone);
    credit->setDeep(1);
    DRLabel1 = placeLabel(credit, "DRLabel1", 56, 80, pixelFont(sans, 13));
    connect(DRLabel1, &TDRLabel::clicked, this, &TAbout_Form::DRLabel1Click);

    auto *link = new TURLLabel(this);
    link->setText(homepageCaption);
    link->setURL(homepageURL);
    link->setColorMoveOver(clRed);
    link->setFontColor(clRed);
    QFont linkFont = pixelFont(condensed, 11);
    linkFont.setUnderline(true);
    // The stand-in face runs a little wider than the original, so the link keeps its distance
    // from the text before it rather than its exact column.
    const int linkLeft = std::max(119, Label3->geometry().right() + 4);
    URLLabel1 = placeLabel(link, "URLLabel1", linkLeft, 112, linkFont);

    auto *version = new QLabel(QStringLiteral("version 0.2"), this);
    version->setTextFormat(Qt::PlainText);
    Label2 = placeLabel(version, "Label2", 120, 56, pixelFont(sans, 11));

    BitBtn1 = new QPushButton(checkMarkGlyph(), QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setFont(pixelFont(sans, 11, true));
    BitBtn1->setGeometry(72, 160, 81, 25);
    BitBtn1->setDefault(true);
    BitBtn1->installEventFilter(this);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);

    FormCreate();
}

QString TAbout_Form::mailLink()
{
    return QStringLiteral("mailto:") + makerMail
        + QStringLiteral("?Subject=Mail from Zindrel user");
}

void TAbout_Form::FormCreate()
{
    URLLabel1->setFontColor(clBlue);
}

void TAbout_Form::DRLabel1Click()
{
    shellOpen(mailLink());
}

bool TAbout_Form::BitBtn1KeyPress(QChar key)
{
    if (key != QChar(27))
        return false;
    reject();
    return true;
}

bool TAbout_Form::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == BitBtn1 && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const QChar typed = key->key() == Qt::Key_Escape
            ? QChar(27)
            : (key->text().size() == 1 ? key->text().at(0) : QChar());
        if (!typed.isNull() && BitBtn1KeyPress(typed))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TAbout_Form::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), clBtnFace.toQColor(palette()));
}

void TAbout_Form::setVisible(bool visible)
{
    // Centred on the screen the first time only; an explicit position keeps QDialog from
    // centring it again, so later showings come back where the box was hidden.
    if (visible && !placed_) {
        placed_ = true;
        const QScreen *screen
            = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
        if (screen)
            move(screen->availableGeometry().center() - rect().center());
    }
    QDialog::setVisible(visible);
}
