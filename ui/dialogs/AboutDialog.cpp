#include "AboutDialog.h"

#include "ZindrelVersion.h"
#include "labels/ShadowLabel.h"
#include "labels/UrlLabel.h"
#include "widgets/DialogLook.h"
#include "widgets/WindowPlacement.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>

#include <algorithm>

namespace {

constexpr QLatin1String makerMail("oskarn@example.org");
constexpr QLatin1String homepageCaption("http://example.org");
constexpr QLatin1String homepageUrl("example.org");

QString mailLink()
{
    // A translated subject may hold characters that would end the query; blanks stay as they are.
    const QByteArray subject
        = QUrl::toPercentEncoding(AboutDialog::tr("Mail from Zindrel user"), " ");
    return QLatin1String("mailto:") + makerMail + QLatin1String("?Subject=")
        + QString::fromLatin1(subject);
}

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
    label->setObjectName(QLatin1String(name));
    label->setFont(font);
    label->move(left, top);
    label->adjustSize(); // labels size themselves to their text
    return label;
}

void describe(QWidget *control, const QString &name, const QString &description)
{
    control->setAccessibleName(name);
    control->setAccessibleDescription(description);
}

} // namespace

AboutDialog::AboutDialog(QWidget *parent)
    : QDialog(parent,
        Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("aboutDialog"));
    setWindowTitle(tr("About..."));
    setFixedSize(225, 202);

    // Stand-ins on Debian for the faces of the original layout: bold DejaVu Sans Condensed for
    // Impact, DejaVu Sans Condensed for the narrow Tahoma, DejaVu Sans for Verdana, Arial and
    // MS Sans Serif.
    const QString sans = QStringLiteral("DejaVu Sans");
    const QString condensed = QStringLiteral("DejaVu Sans Condensed");

    auto *title = new QLabel(tr("Zindrel"), this);
    title->setTextFormat(Qt::PlainText);
    titleLabel_ = placeLabel(title, "titleLabel", 80, 24, pixelFont(condensed, 27, true));
    describe(titleLabel_, title->text(), tr("The program's name."));

    separator_ = new SunkenLine(this);
    separator_->setObjectName(QStringLiteral("separator"));
    separator_->setGeometry(8, 136, 209, 10);

    iconLabel_ = new QLabel(this);
    iconLabel_->setObjectName(QStringLiteral("iconLabel"));
    iconLabel_->setGeometry(24, 33, 41, 41);
    iconLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    iconLabel_->setPixmap(QPixmap(QStringLiteral(":/icons/zindrel.png")));
    describe(iconLabel_, tr("Zindrel icon"), tr("The program's icon."));

    auto *visit = new QLabel(tr("Visit my homepage at"), this);
    visit->setTextFormat(Qt::PlainText);
    visitLabel_ = placeLabel(visit, "visitLabel", 14, 112, pixelFont(condensed, 11));
    describe(visitLabel_, visit->text(), tr("The text before the link to the maker's homepage."));

    auto *credit = new ShadowLabel(this);
    credit->setText(tr("Created by Oskarn"));
    credit->setToolTip(tr("Click to mail me..."));
    credit->setHiColor(clBlue);
    credit->setLoColor(clNavy);
    credit->setBorder(ShadowLabel::NoBorder);
    credit->setShadowVisible(true);
    credit->setBlinkInterval(300);
    credit->setBlink(ShadowLabel::NoBlink);
    credit->setDepth(1);
    creditLabel_ = placeLabel(credit, "creditLabel", 56, 80, pixelFont(sans, 13));
    describe(creditLabel_, credit->text(), tr("Opens a mail to the maker when clicked."));
    connect(creditLabel_, &ShadowLabel::clicked, this, [this] { openLink(mailLink()); });

    auto *link = new UrlLabel(this);
    link->setText(homepageCaption);
    link->setUrl(homepageUrl);
    link->setHoverColor(clRed);
    link->setFontColor(clBlue);
    QFont linkFont = pixelFont(condensed, 11);
    linkFont.setUnderline(true);
    // The stand-in face runs a little wider than the original, so the link keeps its distance
    // from the text before it rather than its exact column.
    const int linkLeft = std::max(119, visitLabel_->geometry().right() + 4);
    homepageLabel_ = placeLabel(link, "homepageLabel", linkLeft, 112, linkFont);
    describe(homepageLabel_, link->text(), tr("Opens the maker's homepage when clicked."));
    connect(homepageLabel_, &UrlLabel::openRequested, this, &AboutDialog::openLink);

    auto *version = new QLabel(tr("version %1").arg(QLatin1String(Zindrel::version)), this);
    version->setTextFormat(Qt::PlainText);
    versionLabel_ = placeLabel(version, "versionLabel", 120, 56, pixelFont(sans, 11));
    describe(versionLabel_, version->text(), tr("The program's version."));

    okButton_ = new QPushButton(checkMarkGlyph(), tr("OK"), this);
    okButton_->setObjectName(QStringLiteral("okButton"));
    okButton_->setFont(pixelFont(sans, 11, true));
    okButton_->setGeometry(72, 160, 81, 25);
    okButton_->setDefault(true);
    describe(okButton_, tr("OK"), tr("Closes the About box."));
    okButton_->installEventFilter(this);
    connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);
}

void AboutDialog::openLink(const QString &target)
{
    // fromUserInput turns a bare host name such as "example.org" into a web address.
    QDesktopServices::openUrl(QUrl::fromUserInput(target));
}

bool AboutDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Escape on the OK button cancels with any modifier and even while the button is held down;
    // QDialog's own Escape handling sees neither.
    if (watched == okButton_ && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape || key->text() == QChar(27)) {
            reject();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void AboutDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), clBtnFace.toQColor(palette()));
}

void AboutDialog::setVisible(bool visible)
{
    if (visible)
        placement_.show(this);
    QDialog::setVisible(visible);
}
