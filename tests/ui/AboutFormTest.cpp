/*
 * Tests the About box: its look, its links, its focus and keys, and its place on the screen. Each
 * test builds a TAbout_Form of its own. Before each one, init() installs a ShellOpener that
 * records targets in opened_, so a click on a link can be checked by what it asked to open;
 * cleanup() puts the earlier opener back. The ways to close the box are rows of one data-driven
 * test.
 */
#include "AboutForm.h"

#include "DrLabel.h"
#include "URLLabel.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

class AboutFormTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void windowAndPicture();
    void textsFitTheBox();
    void creditLineOpensTheMailLink();
    void homepageLinkOpensTheBareHostName();
    void linkIsBlueAtFirstShowing();
    void onlyTheCreditLineHasATooltip();
    void okHasTheFocus();
    void keysAndCloseBox_data();
    void keysAndCloseBox();
    void centredFirstThenWhereItWas();

private:
    QStringList opened_;
    ShellOpener previous_;
};

void AboutFormTest::init()
{
    opened_.clear();
    // The lambda holds this, so it must not stay installed longer than the test object lives; Qt
    // Test runs cleanup() after a failed test too.
    previous_ = setShellOpener([this](const QString &target) { opened_.append(target); });
}

void AboutFormTest::cleanup()
{
    setShellOpener(previous_);
}

void AboutFormTest::windowAndPicture()
{
    TAbout_Form form;
    QCOMPARE(form.windowTitle(), QStringLiteral("About..."));
    QCOMPARE(form.size(), QSize(225, 202));
    // Equal limits mean that the user cannot resize the box.
    QCOMPARE(form.minimumSize(), form.maximumSize());
    // The window type is a value within the mask, not one flag: Qt::Tool shares bits with
    // Qt::Dialog and Qt::Popup, so testing a single bit would not tell them apart.
    QCOMPARE(form.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    QVERIFY(!(form.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));

    const QPixmap icon = form.Image1->pixmap();
    QCOMPARE(icon.size(), QSize(32, 32));

    // The sunken separator: button shadow on window row 144, highlight on row 145.
    const QImage image = form.grab().toImage();
    const QColor shadow = clBtnShadow.toQColor(form.palette());
    const QColor highlight = clBtnHighlight.toQColor(form.palette());
    // With equal colours the rows below could be swapped unnoticed.
    QVERIFY(shadow != highlight);
    for (int x = 8; x < 8 + 209; ++x) {
        QCOMPARE(image.pixel(x, 144), shadow.rgb());
        QCOMPARE(image.pixel(x, 145), highlight.rgb());
    }
    // The line covers x = 8 to 216; the pixels at 7 and 217, just outside it, must differ, which
    // fixes both ends.
    QVERIFY(image.pixel(7, 144) != shadow.rgb());
    QVERIFY(image.pixel(8 + 209, 145) != highlight.rgb());
}

void AboutFormTest::textsFitTheBox()
{
    TAbout_Form form;
    const QRect client = form.rect();
    // Direct children only: geometry() is relative to the parent, so a deeper widget's could not
    // be compared with the form's rectangle.
    for (QWidget *control : form.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        QVERIFY2(client.contains(control->geometry()), qPrintable(control->objectName()));
    // "Visit my homepage at" and the link share a line without touching.
    QVERIFY(form.Label3->geometry().right() < form.URLLabel1->geometry().left());
    QCOMPARE(form.Label1->text(), QStringLiteral("Zindrel"));
    QCOMPARE(form.Label2->text(), QStringLiteral("version 0.2"));
    QCOMPARE(form.Label3->text(), QStringLiteral("Visit my homepage at"));
    QCOMPARE(form.DRLabel1->text(), QStringLiteral("Created by Oskarn"));
    QCOMPARE(form.BitBtn1->text(), QStringLiteral("OK"));
    QVERIFY(!form.BitBtn1->icon().isNull());
}

void AboutFormTest::creditLineOpensTheMailLink()
{
    TAbout_Form form;
    form.show();
    QTest::mouseClick(form.DRLabel1, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(opened_,
        QStringList { QStringLiteral("mailto:oskarn@example.org?Subject=Mail from Zindrel user") });
    QVERIFY(form.isVisible());
}

void AboutFormTest::homepageLinkOpensTheBareHostName()
{
    TAbout_Form form;
    QVERIFY(form.URLLabel1->text().startsWith(QStringLiteral("http://")));
    QTest::mouseClick(form.URLLabel1, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(opened_.size(), 1);
    // No colon means that the scheme was taken off; the next check ties what is left to the end of
    // the text shown.
    QVERIFY2(!opened_.first().contains(u':'), qPrintable(opened_.first()));
    QVERIFY(form.URLLabel1->text().endsWith(opened_.first()));
}

void AboutFormTest::linkIsBlueAtFirstShowing()
{
    TAbout_Form form;
    form.show();
    QCOMPARE(form.URLLabel1->FontColor(), clBlue);
    // Grabs the link's area alone, so that blue elsewhere in the box does not count.
    const QImage image = form.grab(form.URLLabel1->geometry()).toImage();
    int blue = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            blue += image.pixel(x, y) == qRgb(0, 0, 255) ? 1 : 0;
    // A low threshold, not an exact count: the number of pure blue pixels depends on the font and
    // its smoothing.
    QVERIFY2(blue > 10, "the link is painted blue");
    QCOMPARE(form.URLLabel1->ColorMoveOver(), clRed);
    QCOMPARE(form.URLLabel1->ColorClick(), clRed);
}

void AboutFormTest::onlyTheCreditLineHasATooltip()
{
    TAbout_Form form;
    QCOMPARE(form.DRLabel1->toolTip(), QStringLiteral("Click to mail me..."));
    for (QWidget *control : form.findChildren<QWidget *>()) {
        if (control != form.DRLabel1)
            QVERIFY2(control->toolTip().isEmpty(), qPrintable(control->objectName()));
    }
}

void AboutFormTest::okHasTheFocus()
{
    TAbout_Form form;
    form.show();
    // QApplication::focusWidget() is null while no window of the program is active.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QCOMPARE(QApplication::focusWidget(), form.BitBtn1);
    for (QWidget *control : form.findChildren<QWidget *>()) {
        if (control != form.BitBtn1)
            QVERIFY2(control->focusPolicy() == Qt::NoFocus, qPrintable(control->objectName()));
    }
}

void AboutFormTest::keysAndCloseBox_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("result"); // -1: the box stays open

    QTest::newRow("Escape closes with Cancel") << int(Qt::Key_Escape) << int(QDialog::Rejected);
    QTest::newRow("Enter presses OK") << int(Qt::Key_Return) << int(QDialog::Accepted);
    QTest::newRow("keypad Enter presses OK") << int(Qt::Key_Enter) << int(QDialog::Accepted);
    QTest::newRow("Space presses OK") << int(Qt::Key_Space) << int(QDialog::Accepted);
    QTest::newRow("other characters leave it open") << int(Qt::Key_A) << -1;
    QTest::newRow("close box gives Cancel") << 0 << int(QDialog::Rejected);
}

void AboutFormTest::keysAndCloseBox()
{
    QFETCH(int, key);
    QFETCH(int, result);

    TAbout_Form form;
    QSignalSpy finished(&form, &QDialog::finished);
    // open() returns at once; exec() would hold the test in its own event loop until the box
    // closed.
    form.open();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // Key 0 marks the close box row: close() on a visible QDialog goes through reject().
    if (key == 0)
        form.close();
    else
        QTest::keyClick(form.BitBtn1, Qt::Key(key));

    if (result < 0) {
        QCOMPARE(finished.count(), 0);
        QVERIFY(form.isVisible());
    } else {
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().first().toInt(), result);
        QVERIFY(!form.isVisible());
    }
}

void AboutFormTest::centredFirstThenWhereItWas()
{
    QWidget owner;
    // The owner's centre, (59, 39), is far from the screen's, so a box centred over its owner
    // would fail the check below.
    owner.setGeometry(0, 0, 120, 80);
    owner.show();
    TAbout_Form form(&owner);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QPoint screenCentre = form.screen()->availableGeometry().center();
    // Within the frame's margins, which are unknown before the first showing.
    QVERIFY2((form.frameGeometry().center() - screenCentre).manhattanLength() <= 8,
        "centred on the screen, not over its owner");

    // The user moves it, closes it, and opens it again.
    const QPoint moved = form.geometry().topLeft() + QPoint(-37, 23);
    // QWindow::setPosition() counts without the frame, as geometry() does, so the two can be
    // compared. It also goes past QWidget::move(), as a move by the user does.
    form.windowHandle()->setPosition(moved);
    // The window system carries out the move later, so this polls.
    QTRY_COMPARE(form.geometry().topLeft(), moved);
    form.hide();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.geometry().topLeft(), moved);
}

QTEST_MAIN(AboutFormTest)
#include "AboutFormTest.moc"
