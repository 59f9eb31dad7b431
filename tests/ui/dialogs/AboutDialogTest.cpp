/*
 * Builds an About box anew in each test, finds its controls by object name and compares their
 * texts, geometry, pixels, tooltips, focus and accessibility data with fixed expectations. Clicks
 * on the credit line and the homepage link would normally reach the desktop; init() diverts those
 * schemes to recordOpenedUrl(), so that a test reads the outcome from opened_ instead. Functions
 * ending in _data supply the rows that the test of the same name fetches by column name, and the
 * other tests run once.
 */
#include "dialogs/AboutDialog.h"
#include "WidgetChecks.h"
#include "ZindrelVersion.h"
#include "labels/ShadowLabel.h"
#include "labels/UrlLabel.h"

#include <QAccessible>
#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QWindow>

namespace {

// What a screen reader has to find in the box: every text, the picture, the link and OK.
const char *const announcedFloor[] = { "titleLabel", "iconLabel", "visitLabel", "creditLabel",
    "homepageLabel", "versionLabel", "okButton" };

// Both init() and cleanup() walk this list, so a scheme added here is taken over and released
// together. A link whose scheme is missing would go to the real desktop and leave opened_ empty.
constexpr QLatin1String interceptedSchemes[] { QLatin1String("http"), QLatin1String("https"),
    QLatin1String("mailto") };

} // namespace

class AboutDialogTest : public QObject
{
    Q_OBJECT

public slots:
    // Receives what the desktop would have been asked to open.
    void recordOpenedUrl(const QUrl &url) { opened_.append(url); }

private slots:
    void init();
    void cleanup();

    void windowAndPicture();
    void controlsFound_data();
    void controlsFound();
    void textsFitTheBox();
    void creditLineOpensTheMailLink();
    void homepageLinkOpensTheBareHostName();
    void linkIsBlueAtFirstShowing();
    void onlyTheCreditLineHasATooltip();
    void okHasTheFocus();
    void keysAndCloseBox_data();
    void keysAndCloseBox();
    void centredFirstThenWhereItWas();
    void everyControlIsAnnounced_data();
    void everyControlIsAnnounced();
    void everyShownTextIsTranslatable();

private:
    // Holds the links of the current test or row only, in the order they were opened.
    QList<QUrl> opened_;
};

// Qt Test calls this before each test function, and before each row of a data-driven one, so no
// link recorded earlier can satisfy a later check.
void AboutDialogTest::init()
{
    opened_.clear();
    // Qt finds the handler by this string at run time. Renaming recordOpenedUrl, or making it an
    // ordinary method instead of a slot, still compiles but stops the links from arriving.
    for (const QLatin1String scheme : interceptedSchemes)
        QDesktopServices::setUrlHandler(scheme, this, "recordOpenedUrl");
}

// Runs after a failed test too. The handlers are registered for the whole application and point at
// this object, so they must not stay behind.
void AboutDialogTest::cleanup()
{
    for (const QLatin1String scheme : interceptedSchemes)
        QDesktopServices::unsetUrlHandler(scheme);
}

void AboutDialogTest::windowAndPicture()
{
    AboutDialog dialog;
    QCOMPARE(dialog.objectName(), QStringLiteral("aboutDialog"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("About..."));
    QCOMPARE(dialog.size(), QSize(225, 202));
    // Equal limits are what keep the user from resizing the box.
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    // Qt::Tool is made of the bits of Qt::Popup and Qt::Dialog, so testing it with & alone would
    // also match those types. The mask drops the hints and leaves a value that can be compared
    // whole.
    QCOMPARE(dialog.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    QVERIFY(
        !(dialog.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));

    const QPixmap icon = part<QLabel>(dialog, "iconLabel")->pixmap();
    QCOMPARE(icon.size(), QSize(32, 32));

    // The sunken separator: button shadow on window row 144, highlight on row 145.
    const QImage image = dialog.grab().toImage();
    // Both colours are resolved against the dialog's own palette, so the check follows the
    // desktop's colour scheme instead of fixed values.
    const QColor shadow = clBtnShadow.toQColor(dialog.palette());
    const QColor highlight = clBtnHighlight.toQColor(dialog.palette());
    // With equal colours the rows below could not show which line is on top.
    QVERIFY(shadow != highlight);
    // The line is 209 pixels wide from x = 8, so x runs from 8 to 216, which leaves 8 pixels on
    // either side of the 225 wide box. Columns 7 and 217 are the first ones outside it; the checks
    // after the loop prove that the line stops there, at the left on the shadow row and at the
    // right on the highlight row.
    for (int x = 8; x < 8 + 209; ++x) {
        QCOMPARE(image.pixel(x, 144), shadow.rgb());
        QCOMPARE(image.pixel(x, 145), highlight.rgb());
    }
    QVERIFY(image.pixel(7, 144) != shadow.rgb());
    QVERIFY(image.pixel(8 + 209, 145) != highlight.rgb());
}

void AboutDialogTest::controlsFound_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("className");

    QTest::newRow("title") << QByteArray("titleLabel") << QByteArray("QLabel");
    QTest::newRow("separator") << QByteArray("separator") << QByteArray("QWidget");
    QTest::newRow("icon") << QByteArray("iconLabel") << QByteArray("QLabel");
    QTest::newRow("visit text") << QByteArray("visitLabel") << QByteArray("QLabel");
    QTest::newRow("credit line") << QByteArray("creditLabel") << QByteArray("ShadowLabel");
    QTest::newRow("homepage link") << QByteArray("homepageLabel") << QByteArray("UrlLabel");
    QTest::newRow("version") << QByteArray("versionLabel") << QByteArray("QLabel");
    QTest::newRow("OK button") << QByteArray("okButton") << QByteArray("QPushButton");
}

void AboutDialogTest::controlsFound()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, className);

    AboutDialog dialog;
    const QList<QWidget *> found
        = dialog.findChildren<QWidget *>(QLatin1String(name), Qt::FindDirectChildrenOnly);
    // One match exactly: a lost name gives 0 and a name used twice gives 2. Only direct children
    // count, so a control moved into a container fails as well.
    QCOMPARE(found.size(), 1);
    QVERIFY2(
        found.first()->inherits(className.constData()), found.first()->metaObject()->className());
}

void AboutDialogTest::textsFitTheBox()
{
    AboutDialog dialog;
    // contains() accepts a control flush with the edge. QRect::right() is the last column inside a
    // rectangle, so a text ending in column 119 passes against a link starting in column 120.
    const QRect client = dialog.rect();
    for (QWidget *control : dialog.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        QVERIFY2(client.contains(control->geometry()), qPrintable(control->objectName()));
    // "Visit my homepage at" and the link share a line without touching.
    QVERIFY(part<QLabel>(dialog, "visitLabel")->geometry().right()
        < part<UrlLabel>(dialog, "homepageLabel")->geometry().left());
    QCOMPARE(part<QLabel>(dialog, "titleLabel")->text(), QStringLiteral("Zindrel"));
    // Taken from the program's version constant, so a new version number needs no change here.
    QCOMPARE(part<QLabel>(dialog, "versionLabel")->text(),
        QStringLiteral("version %1").arg(QLatin1String(Zindrel::version)));
    QCOMPARE(part<QLabel>(dialog, "visitLabel")->text(), QStringLiteral("Visit my homepage at"));
    QCOMPARE(part<ShadowLabel>(dialog, "creditLabel")->text(), QStringLiteral("Created by Oskarn"));
    QCOMPARE(part<QPushButton>(dialog, "okButton")->text(), QStringLiteral("OK"));
    QVERIFY(!part<QPushButton>(dialog, "okButton")->icon().isNull());
}

void AboutDialogTest::creditLineOpensTheMailLink()
{
    AboutDialog dialog;
    dialog.show();
    QTest::mouseClick(part<ShadowLabel>(dialog, "creditLabel"), Qt::LeftButton, {}, QPoint(5, 5));
    // Comparing the whole list also proves that a single click opened a single link.
    QCOMPARE(opened_,
        QList<QUrl> {
            QUrl(QStringLiteral("mailto:oskarn@example.org?Subject=Mail from Zindrel user")) });
    QCOMPARE(opened_.first().scheme(), QStringLiteral("mailto"));
    QCOMPARE(opened_.first().path(), QStringLiteral("oskarn@example.org"));
    // FullyDecoded turns percent-encoded spaces back into plain ones, so the subject is compared
    // as the mail's reader would see it.
    QCOMPARE(opened_.first().query(QUrl::FullyDecoded),
        QStringLiteral("Subject=Mail from Zindrel user"));
    QVERIFY(dialog.isVisible());
}

void AboutDialogTest::homepageLinkOpensTheBareHostName()
{
    AboutDialog dialog;
    auto *link = part<UrlLabel>(dialog, "homepageLabel");
    // The spy sees what the label asks for, while opened_ shows what was handed on; the test needs
    // both ends to tell where the scheme is added.
    QSignalSpy requested(link, &UrlLabel::openRequested);
    QVERIFY(link->text().startsWith(QStringLiteral("http://")));
    QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(5, 5));

    // The link asks for the bare host name; the desktop is handed it as a web address.
    QCOMPARE(requested.size(), 1);
    const QString target = requested.first().first().toString();
    // A colon would betray a scheme or a port in the request.
    QVERIFY2(!target.contains(u':'), qPrintable(target));
    QVERIFY(link->text().endsWith(target));
    QCOMPARE(opened_, QList<QUrl> { QUrl(QStringLiteral("http://example.org")) });
    QCOMPARE(opened_.first().host(), target);
}

void AboutDialogTest::linkIsBlueAtFirstShowing()
{
    AboutDialog dialog;
    dialog.show();
    auto *link = part<UrlLabel>(dialog, "homepageLabel");
    QCOMPARE(link->fontColor(), clBlue);
    // The link is a direct child, so its geometry is already in the dialog's coordinates, as
    // grab() expects.
    const QImage image = dialog.grab(link->geometry()).toImage();
    // Smoothed glyph edges blend into other shades, so only pure blue pixels are counted, and a
    // low threshold keeps the check independent of the font.
    int blue = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            blue += image.pixel(x, y) == qRgb(0, 0, 255) ? 1 : 0;
    QVERIFY2(blue > 10, "the link is painted blue");
    QCOMPARE(link->hoverColor(), clRed);
    QCOMPARE(link->pressedColor(), clRed);
}

void AboutDialogTest::onlyTheCreditLineHasATooltip()
{
    AboutDialog dialog;
    auto *credit = part<ShadowLabel>(dialog, "creditLabel");
    QCOMPARE(credit->toolTip(), QStringLiteral("Click to mail me..."));
    // Searches at all depths, so a tooltip on a nested widget is caught too.
    for (QWidget *control : dialog.findChildren<QWidget *>()) {
        if (control != credit)
            QVERIFY2(control->toolTip().isEmpty(), qPrintable(control->objectName()));
    }
}

void AboutDialogTest::okHasTheFocus()
{
    AboutDialog dialog;
    dialog.show();
    // focusWidget() reports a widget only once one of the application's windows is active.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    auto *ok = part<QPushButton>(dialog, "okButton");
    QCOMPARE(QApplication::focusWidget(), ok);
    // With NoFocus on the rest, neither Tab nor a click can take the focus away from OK.
    for (QWidget *control : dialog.findChildren<QWidget *>()) {
        if (control != ok)
            QVERIFY2(control->focusPolicy() == Qt::NoFocus, qPrintable(control->objectName()));
    }
}

void AboutDialogTest::keysAndCloseBox_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("result"); // -1: the box stays open

    // Rows must stream exactly the column's type. A bare Qt::NoModifier is a Qt::KeyboardModifier,
    // not the flags type, hence this variable and the explicit conversion in the Shift row.
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    QTest::newRow("Escape closes with Cancel")
        << int(Qt::Key_Escape) << none << int(QDialog::Rejected);
    QTest::newRow("Shift+Escape closes with Cancel")
        << int(Qt::Key_Escape) << Qt::KeyboardModifiers(Qt::ShiftModifier)
        << int(QDialog::Rejected);
    QTest::newRow("Enter presses OK") << int(Qt::Key_Return) << none << int(QDialog::Accepted);
    QTest::newRow("keypad Enter presses OK")
        << int(Qt::Key_Enter) << none << int(QDialog::Accepted);
    QTest::newRow("Space presses OK") << int(Qt::Key_Space) << none << int(QDialog::Accepted);
    QTest::newRow("other characters leave it open") << int(Qt::Key_A) << none << -1;
    // Key 0 means no key press: keysAndCloseBox() calls close() instead.
    QTest::newRow("close box gives Cancel") << 0 << none << int(QDialog::Rejected);
}

void AboutDialogTest::keysAndCloseBox()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, result);

    AboutDialog dialog;
    QSignalSpy finished(&dialog, &QDialog::finished);
    // open() returns at once, where exec() would block before any key could be sent.
    dialog.open();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    // Keys are sent to OK, and those the button does not use travel up to the dialog.
    if (key == 0)
        dialog.close();
    else
        QTest::keyClick(part<QPushButton>(dialog, "okButton"), Qt::Key(key), modifiers);

    if (result < 0) {
        QCOMPARE(finished.count(), 0);
        QVERIFY(dialog.isVisible());
    } else {
        // A second finished() for the same closing would be an error too, so the count is checked
        // before the result.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().first().toInt(), result);
        QVERIFY(!dialog.isVisible());
    }
}

void AboutDialogTest::centredFirstThenWhereItWas()
{
    QWidget owner;
    // Small and in the corner: its centre lies near (59, 39), so a box centred over its owner
    // would miss the screen's centre by far.
    owner.setGeometry(0, 0, 120, 80);
    owner.show();
    AboutDialog dialog(&owner);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QPoint screenCentre = dialog.screen()->availableGeometry().center();
    // Within the frame's margins, which are unknown before the first showing.
    QVERIFY2((dialog.frameGeometry().center() - screenCentre).manhattanLength() <= 8,
        "centred on the screen, not over its owner");

    // The user moves it, closes it, and opens it again.
    const QPoint moved = dialog.geometry().topLeft() + QPoint(-37, 23);
    // Moves the native window, as dragging does, without going through QWidget::move(). The widget
    // learns of it by an event, which is why the next check retries.
    dialog.windowHandle()->setPosition(moved);
    QTRY_COMPARE(dialog.geometry().topLeft(), moved);
    dialog.hide();
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.geometry().topLeft(), moved);
}

// The controls named here have rows whatever the dialog holds, so one that loses its name or
// its announcing fails rather than drops out; the other controls found have rows too.
void AboutDialogTest::everyControlIsAnnounced_data()
{
    // Serves only to list the rows. They carry names, not pointers, because each row's test builds
    // a dialog of its own.
    AboutDialog dialog;
    addAnnouncedControlRows(dialog, announcedFloor);
}

void AboutDialogTest::everyControlIsAnnounced()
{
    QFETCH(QString, name);
    AboutDialog dialog;
    verifyAnnounced(dialog, name);
}

void AboutDialogTest::everyShownTextIsTranslatable()
{
    MarkingTranslator translator;
    // Comes before the dialog is built, so that texts looked up in its constructor are marked too.
    // The guard below is declared after the translator and therefore removes it before it is
    // destroyed, also when a check returns early.
    QCoreApplication::installTranslator(&translator);
    auto uninstall
        = qScopeGuard([&translator] { QCoreApplication::removeTranslator(&translator); });

    AboutDialog dialog;
    // The homepage link shows its address, which no language changes.
    const auto *link = part<UrlLabel>(dialog, "homepageLabel");
    QStringList texts { dialog.windowTitle(), part<QPushButton>(dialog, "okButton")->text() };
    for (QWidget *widget : dialog.findChildren<QWidget *>()) {
        if (auto *label = qobject_cast<QLabel *>(widget); label && label != link)
            texts << label->text();
        if (widget != link)
            texts << widget->accessibleName();
        texts << widget->toolTip() << widget->accessibleDescription();
    }
    // The mail's subject is visible in no control, so a click is needed to bring it out.
    QTest::mouseClick(part<ShadowLabel>(dialog, "creditLabel"), Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(opened_.size(), 1);
    // Takes all that follows the first equals sign: "Subject=abc" gives "abc".
    texts << opened_.first().query(QUrl::FullyDecoded).section(u'=', 1);

    // Absent tooltips and labels without text yield empty strings, which carry no mark and would
    // fail below.
    texts.removeAll(QString());
    for (const QString &text : texts)
        QVERIFY2(text.startsWith(MarkingTranslator::mark), qPrintable(text));
}

// Creates the QApplication that widgets need. The moc output is included after it because the
// Q_OBJECT class is declared in a source file, not in a header.
QTEST_MAIN(AboutDialogTest)
#include "AboutDialogTest.moc"
