/*
 * Paints shadow labels into images and compares pixels, and drives their blinking by hand to check
 * colours, repaint requests and the timer. CountingLabel fixes the palette and font and counts
 * repaint requests, rendered() turns a widget into an image, and the tests either predict each
 * pixel or compare two images that should or should not match. Most blink tests call
 * blinkTimerTick directly, so they need no waiting; the timer itself is found as a child object
 * named "blinkTimer". Labels are sized before they are rendered, since the image takes the
 * widget's size.
 */
#include "labels/ShadowLabel.h"

#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// Distinct values for every role a system colour can resolve to, so a pixel tells which
// colour painted it.
const QColor buttonFace(200, 200, 200);
const QColor highlight(255, 255, 255);
const QColor shadow(100, 100, 100);
const QColor frame(0, 0, 0);
const QColor grayText(150, 150, 150);
const QColor windowText(20, 20, 20);
// Differs from buttonFace so that a see-through label can be told from one that fills its own
// background.
const QColor windowBackground(0, 128, 0);

QPalette knownPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, windowBackground);
    palette.setColor(QPalette::Button, buttonFace);
    palette.setColor(QPalette::Light, highlight);
    palette.setColor(QPalette::Dark, shadow);
    palette.setColor(QPalette::Shadow, frame);
    palette.setColor(QPalette::WindowText, windowText);
    // Set for the disabled group alone, so this grey shows up only where a colour is resolved as
    // disabled text.
    palette.setColor(QPalette::Disabled, QPalette::Text, grayText);
    return palette;
}

// Counts the repaints the label asks for.
class CountingLabel : public ShadowLabel
{
public:
    // The setters called here may already ask for repaints, so a test that looks at the counter
    // resets it or takes a snapshot first.
    CountingLabel()
    {
        setPalette(knownPalette());
        // Without antialiasing every text pixel is exactly the pen's colour.
        QFont sharp(QStringLiteral("DejaVu Sans"));
        // A size in pixels, unlike one in points, does not depend on the screen's resolution.
        sharp.setPixelSize(13);
        sharp.setStyleStrategy(QFont::NoAntialias);
        setFont(sharp);
    }

    // Runs up for the life of the label; requests made while the base class is being constructed
    // are not in it, because the override is not yet in effect then.
    int repaints = 0;

protected:
    // Counts first and then forwards to the base class, so the label under test behaves as it
    // would without the counter.
    void requestRepaint() override
    {
        ++repaints;
        ShadowLabel::requestRepaint();
    }
};

// Paints the widget into an image of its current size. The magenta fill marks pixels the widget
// leaves unpainted, as none of the colours expected in these tests is magenta.
QImage rendered(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    widget.render(&image);
    return image;
}

// The coordinates must lie inside the image; callers that shift them have to check the range
// themselves.
QColor pixel(const QImage &image, int x, int y)
{
    return image.pixelColor(x, y);
}

} // namespace

class ShadowLabelTest : public QObject
{
    Q_OBJECT

private slots:
    void constructionValues();
    void frameOfEachStyle_data();
    void frameOfEachStyle();
    void shadowAndText_data();
    void shadowAndText();
    void fontColourEqualToBackgroundDrawsNoText_data();
    void fontColourEqualToBackgroundDrawsNoText();
    void transparentLabelLeavesBackground();
    void drawsOnlyTheFirst255Characters();
    void accelCharUnderlinesOrShowsAmpersand();
    void tabsExpandAndLinesWrap();
    void settersRepaintOnlyOnChange_data();
    void settersRepaintOnlyOnChange();
    void hiLoAlternates();
    void blinkHidesThenShowsAndLeavingRestores();
    void hiLoStartsFromSavedColour();
    void zeroIntervalNeverTicks();
    void timerDrivesTheTicks();
    void leftClickEmitsClicked();
};

void ShadowLabelTest::constructionValues()
{
    QWidget parent;
    // Serves as the yardstick for the size. Both labels get a parent because Qt gives child
    // widgets another default size than top-level ones.
    QLabel plain(&parent);
    ShadowLabel label(&parent);
    // The base label's default size, grown once by the depth for the shadow.
    QCOMPARE(label.size(), plain.size() + QSize(1, 1));
    QCOMPARE(label.hiColor(), clBlue);
    QCOMPARE(label.loColor(), clNavy);
    QCOMPARE(label.shadowColor(), clBtnHighlight);
    // The cast gives both sides of QCOMPARE the same type; a plain 1 would be an int and would not
    // compile against depth().
    QCOMPARE(label.depth(), std::uint8_t(1));
    QCOMPARE(label.border(), ShadowLabel::NoBorder);
    QCOMPARE(label.blink(), ShadowLabel::NoBlink);
    QVERIFY(label.isShadowVisible());
    auto *timer = label.findChild<QTimer *>(QStringLiteral("blinkTimer"));
    QVERIFY(timer);
    QCOMPARE(timer->interval(), 300);
    QVERIFY(!timer->isActive());
}

void ShadowLabelTest::frameOfEachStyle_data()
{
    // "first" is the colour of the left and top lines, "second" that of the right and bottom
    // lines. The row without a frame uses the background for both, so the same pixel loop can
    // check it.
    QTest::addColumn<ShadowLabel::Border>("border");
    QTest::addColumn<QColor>("first");
    QTest::addColumn<QColor>("second");

    QTest::newRow("none draws no frame") << ShadowLabel::NoBorder << buttonFace << buttonFace;
    QTest::newRow("single in the window frame colour")
        << ShadowLabel::SingleBorder << frame << frame;
    QTest::newRow("raised: highlight left and top, shadow right and bottom")
        << ShadowLabel::RaisedBorder << highlight << shadow;
    QTest::newRow("lowered: shadow left and top, highlight right and bottom")
        << ShadowLabel::LoweredBorder << shadow << highlight;
}

void ShadowLabelTest::frameOfEachStyle()
{
    QFETCH(ShadowLabel::Border, border);
    QFETCH(QColor, first);
    QFETCH(QColor, second);

    CountingLabel label;
    // With no text, the background and the frame are all there is to paint, so each pixel can be
    // predicted.
    label.setText(QString());
    // Width and height differ so that mixing them up in the frame would show.
    label.resize(20, 12);
    label.setBorder(border);
    const QImage image = rendered(label);
    const int w = 20;
    const int h = 12;

    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            QColor expected = buttonFace;
            // The right and bottom lines lie one pixel in from the edge. At 20 by 12 the second
            // colour owns column 18 for rows 0 to 10 and row 10 for columns 0 to 18; the first
            // owns column 0 for rows 0 to 9 and row 0 for columns 0 to 17. Column 19 and row 11
            // keep the background.
            if ((x == w - 2 && y <= h - 2) || (y == h - 2 && x <= w - 2))
                expected = second;
            else if ((x == 0 && y <= h - 3) || (y == 0 && x <= w - 3))
                expected = first;
            QVERIFY2(pixel(image, x, y) == expected,
                qPrintable(QStringLiteral("pixel %1,%2 is %3, expected %4")
                               .arg(x)
                               .arg(y)
                               .arg(pixel(image, x, y).name(), expected.name())));
        }
    }
    // The corners the second colour owns, spelled out.
    QCOMPARE(pixel(image, w - 2, 0), second);
    QCOMPARE(pixel(image, 0, h - 2), second);
    QCOMPARE(pixel(image, 0, 0), first);
}

void ShadowLabelTest::shadowAndText_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("shadowVisible");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QColor>("textColour");

    QTest::newRow("shadow one pixel to the lower right") << 1 << true << true << QColor(Qt::red);
    QTest::newRow("shadow two pixels to the lower right") << 2 << true << true << QColor(Qt::red);
    QTest::newRow("no shadow when the shadow is hidden") << 1 << false << true << QColor(Qt::red);
    // The font colour stays red in the test, so grey pixels here prove that the disabled state
    // overrides it while the shadow is still drawn.
    QTest::newRow("disabled: grey text over the shadow") << 1 << true << false << grayText;
}

// Renders the text once without a shadow and uses that image as a mask. In the second image a mask
// pixel must have the text colour, a pixel that lies depth to the right of and below a mask pixel
// must have the shadow colour, and the rest must be background. With depth 2, pixel (10, 8) is
// shadow if (8, 6) is text and (10, 8) itself is not.
void ShadowLabelTest::shadowAndText()
{
    QFETCH(int, depth);
    QFETCH(bool, shadowVisible);
    QFETCH(bool, enabled);
    QFETCH(QColor, textColour);

    const QColor shadowColour(0, 0, 255);
    CountingLabel label;
    label.setText(QStringLiteral("Hill"));
    label.resize(60, 30);
    label.setFontColor(clRed);

    // Where the text alone lands.
    label.setShadowVisible(false);
    // Has to be taken while the label is still enabled and red, because the mask below looks for
    // pure red pixels.
    const QImage textOnly = rendered(label);

    label.setShadowVisible(shadowVisible);
    label.setDepth(static_cast<std::uint8_t>(depth));
    label.setShadowColor(clBlue);
    label.setEnabled(enabled);
    const QImage image = rendered(label);

    // The lower bounds matter for the shifted lookup: at x 0 with depth 1 it asks for x -1, which
    // is outside the image.
    auto isText = [&](int x, int y) {
        return x >= 0 && y >= 0 && pixel(textOnly, x, y) == QColor(Qt::red);
    };
    int textPixels = 0;
    int shadowPixels = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            QColor expected = buttonFace;
            // Text is tested before shadow because it is painted on top where the two overlap.
            if (isText(x, y)) {
                expected = textColour;
                ++textPixels;
            } else if (shadowVisible && isText(x - depth, y - depth)) {
                expected = shadowColour;
                ++shadowPixels;
            }
            QVERIFY2(pixel(image, x, y) == expected,
                qPrintable(QStringLiteral("pixel %1,%2 is %3, expected %4")
                               .arg(x)
                               .arg(y)
                               .arg(pixel(image, x, y).name(), expected.name())));
        }
    }
    // Without this, a label that painted nothing would give an empty mask and pass the loop.
    QVERIFY(textPixels > 20);
    // Makes sure the shadow rows really met shadow pixels, and that the row with the hidden shadow
    // counted none.
    QCOMPARE(shadowPixels > 0, shadowVisible);
}

void ShadowLabelTest::fontColourEqualToBackgroundDrawsNoText_data()
{
    QTest::addColumn<TColor>("fontColor");
    QTest::addColumn<TColor>("color");
    QTest::addColumn<bool>("textDrawn");

    QTest::newRow("same system colour: only background and frame")
        << clBtnFace << clBtnFace << false;
    QTest::newRow("same RGB colour: only background and frame") << clRed << clRed << false;
    // With knownPalette() clBtnFace also resolves to 200, 200, 200, so the two look the same on
    // screen. They still compare unequal as TColor, and the blue shadow is what makes the drawn
    // text visible.
    QTest::newRow("system colour and look-alike RGB differ: shadow and text drawn")
        << clBtnFace << TColor::fromRgb(200, 200, 200) << true;
}

// Compares a label with a caption to an empty one that has the same settings. Equal images mean
// that neither text nor shadow was painted.
void ShadowLabelTest::fontColourEqualToBackgroundDrawsNoText()
{
    QFETCH(TColor, fontColor);
    QFETCH(TColor, color);
    QFETCH(bool, textDrawn);

    CountingLabel blank;
    blank.setText(QString());
    CountingLabel label;
    label.setText(QStringLiteral("Hidden"));
    // Both labels go through the same calls, so the caption is the one thing that can make the
    // images differ.
    for (CountingLabel *each : { &blank, &label }) {
        each->resize(60, 20);
        each->setBorder(ShadowLabel::LoweredBorder);
        each->setShadowColor(clBlue); // a shadow would show against either background
        each->setColor(color);
        each->setFontColor(fontColor);
    }
    QCOMPARE(rendered(label) != rendered(blank), textDrawn);
}

void ShadowLabelTest::transparentLabelLeavesBackground()
{
    QWidget parent;
    parent.setPalette(knownPalette());
    parent.setAutoFillBackground(true);
    parent.resize(40, 20);
    // Declared after the parent so that it is destroyed first and leaves the parent's child list;
    // in the other order the parent would try to delete an object on the stack.
    CountingLabel label;
    label.setParent(&parent);
    label.setText(QString());
    // Covers the whole parent, so the pixel at 5, 5 shows either the label's own background or the
    // parent's behind it.
    label.setGeometry(0, 0, 40, 20);
    label.setTransparent(true);

    const QImage image = rendered(parent);
    QCOMPARE(pixel(image, 5, 5), windowBackground);
    label.setTransparent(false);
    QCOMPARE(pixel(rendered(parent), 5, 5), buttonFace);
}

void ShadowLabelTest::drawsOnlyTheFirst255Characters()
{
    QString caption;
    while (caption.size() < 250)
        caption += QStringLiteral("abcdefghi\n");
    caption += QStringLiteral("ABCDE"); // characters 251 to 255
    // Cuts 50 letters down to 45, which brings the long caption to 300 characters. They continue
    // the last line, where there is room for them to show if they were drawn.
    const QString tail = QStringLiteral("WWWWWWWWWW").repeated(5).left(45);
    QCOMPARE(caption.size(), 255);

    CountingLabel cut;
    cut.setText(caption);
    CountingLabel whole;
    whole.setText(caption + tail);
    // The height leaves room for all 26 lines of the 13-pixel font; if the last line were clipped,
    // the comparisons would prove nothing.
    for (CountingLabel *each : { &cut, &whole })
        each->resize(300, 500);

    QCOMPARE(rendered(whole), rendered(cut));
    // The last characters kept are visible, so a 256th beside them would be too.
    CountingLabel shorter;
    // One character short of the limit: only the final E is gone, and that alone must change the
    // picture.
    shorter.setText(caption.left(254));
    shorter.resize(300, 500);
    QVERIFY(rendered(shorter) != rendered(cut));
}

void ShadowLabelTest::accelCharUnderlinesOrShowsAmpersand()
{
    CountingLabel marked;
    marked.setText(QStringLiteral("&File && more"));
    CountingLabel unmarked;
    unmarked.setText(QStringLiteral("File && more"));
    CountingLabel literal;
    literal.setText(QStringLiteral("&File && more"));
    literal.setShowAccelChar(false);
    CountingLabel escaped;
    // Doubles each "&" of the literal caption, so that with accelerators on it shows the same
    // text, "&File && more".
    escaped.setText(QStringLiteral("&&File &&&& more"));
    for (CountingLabel *each : { &marked, &unmarked, &literal, &escaped }) {
        each->resize(140, 20);
        // A shadow would repeat the underline further to the right and blur the limit checked
        // below.
        each->setShadowVisible(false);
    }

    // "&&" shows one "&"; the mnemonic only adds an underline below the F.
    const QImage markedImage = rendered(marked);
    const QImage unmarkedImage = rendered(unmarked);
    // The underline may reach as far as the advance width of the F; a difference beyond that would
    // mean the rest of the text had moved.
    const int widthOfF = QFontMetrics(marked.font()).horizontalAdvance(u'F');
    int differences = 0;
    for (int y = 0; y < markedImage.height(); ++y) {
        for (int x = 0; x < markedImage.width(); ++x) {
            if (markedImage.pixel(x, y) != unmarkedImage.pixel(x, y)) {
                ++differences;
                QVERIFY2(x <= widthOfF, qPrintable(QStringLiteral("difference at x %1").arg(x)));
            }
        }
    }
    // Without an underline the images would be equal and the loop would pass without checking
    // anything.
    QVERIFY(differences > 0);

    // With showAccelChar off every "&" is an ordinary character.
    QCOMPARE(rendered(literal), rendered(escaped));
    QVERIFY(rendered(literal) != markedImage);
}

void ShadowLabelTest::tabsExpandAndLinesWrap()
{
    // Grows a rectangle by each pixel that is not background. An image without ink gives a null
    // rectangle, whose left is 0 and whose height is 0, so the checks below fail on it.
    auto inkBounds = [](const QImage &image) {
        QRect bounds;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) != buttonFace)
                    bounds |= QRect(x, y, 1, 1);
        return bounds;
    };

    CountingLabel tabbed;
    tabbed.setText(QStringLiteral("\tl"));
    tabbed.setShadowVisible(false);
    tabbed.resize(200, 20);
    // A tab stop is expected every eight average character widths; an average of 7.5 would put the
    // first one at 60.
    const int tabStop = qRound(8 * QFontMetricsF(tabbed.font(), &tabbed).averageCharWidth());
    const int inkLeft = inkBounds(rendered(tabbed)).left();
    // The two pixels of slack allow for rounding and for the gap between a glyph's origin and its
    // ink.
    QVERIFY2(qAbs(inkLeft - tabStop) <= 2,
        qPrintable(
            QStringLiteral("text after a tab at %1, tab stop %2").arg(inkLeft).arg(tabStop)));

    CountingLabel wrapped;
    wrapped.setText(QStringLiteral("word word word"));
    wrapped.setShadowVisible(false);
    const int lineHeight = QFontMetrics(wrapped.font()).height();
    // Just wide enough for two words and the space after them, so the third word has to wrap. Four
    // line heights leave room for the text to grow downwards.
    wrapped.resize(QFontMetrics(wrapped.font()).horizontalAdvance(QStringLiteral("word word ")),
        4 * lineHeight);
    const QRect ink = inkBounds(rendered(wrapped));
    QVERIFY2(ink.height() > lineHeight, "the third word goes to a second line");
    // Two lines of ink span more than one line height but less than two, as the letters do not
    // fill the full height of their lines. A third line would go over this limit.
    QVERIFY(ink.height() < 2 * lineHeight);
}

// Each row names a property, the value written, whether a repaint is expected and the value read
// back. The "unchanged" rows write what a new label already holds, so they must be kept in step
// with the defaults. The value read back differs from the one written just in the rows where a
// depth is ignored.
void ShadowLabelTest::settersRepaintOnlyOnChange_data()
{
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("repaints");
    QTest::addColumn<QVariant>("after");

    auto color = [](TColor c) { return QVariant::fromValue(c); };
    auto depth = [](int d) { return QVariant::fromValue(static_cast<std::uint8_t>(d)); };
    const QVariant noBorder = QVariant::fromValue(ShadowLabel::NoBorder);
    const QVariant raised = QVariant::fromValue(ShadowLabel::RaisedBorder);
    const QVariant noBlink = QVariant::fromValue(ShadowLabel::NoBlink);
    const QVariant hiLo = QVariant::fromValue(ShadowLabel::BlinkHiLo);

    QTest::newRow("hiColor unchanged")
        << QByteArray("hiColor") << color(clBlue) << false << color(clBlue);
    QTest::newRow("hiColor changed")
        << QByteArray("hiColor") << color(clRed) << true << color(clRed);
    QTest::newRow("loColor unchanged")
        << QByteArray("loColor") << color(clNavy) << false << color(clNavy);
    QTest::newRow("loColor changed")
        << QByteArray("loColor") << color(clRed) << true << color(clRed);
    QTest::newRow("border unchanged") << QByteArray("border") << noBorder << false << noBorder;
    QTest::newRow("border changed") << QByteArray("border") << raised << true << raised;
    QTest::newRow("shadowVisible unchanged")
        << QByteArray("shadowVisible") << QVariant(true) << false << QVariant(true);
    QTest::newRow("shadowVisible changed")
        << QByteArray("shadowVisible") << QVariant(false) << true << QVariant(false);
    QTest::newRow("blinkInterval unchanged")
        << QByteArray("blinkInterval") << QVariant(300) << false << QVariant(300);
    // A new interval does not alter the picture by itself, yet it is expected to ask for a repaint
    // like the other changes.
    QTest::newRow("blinkInterval changed")
        << QByteArray("blinkInterval") << QVariant(500) << true << QVariant(500);
    QTest::newRow("blink unchanged") << QByteArray("blink") << noBlink << false << noBlink;
    QTest::newRow("blink changed") << QByteArray("blink") << hiLo << true << hiLo;
    QTest::newRow("shadowColor unchanged")
        << QByteArray("shadowColor") << color(clBtnHighlight) << false << color(clBtnHighlight);
    QTest::newRow("shadowColor changed")
        << QByteArray("shadowColor") << color(clBtnShadow) << true << color(clBtnShadow);
    QTest::newRow("depth unchanged") << QByteArray("depth") << depth(1) << false << depth(1);
    QTest::newRow("depth 2 taken") << QByteArray("depth") << depth(2) << true << depth(2);
    // Depths other than 1 and 2 are dropped, not clamped: writing 3 leaves the label at 1 instead
    // of moving it to 2.
    QTest::newRow("depth 0 ignored") << QByteArray("depth") << depth(0) << false << depth(1);
    QTest::newRow("depth 3 ignored") << QByteArray("depth") << depth(3) << false << depth(1);
    QTest::newRow("depth 255 ignored") << QByteArray("depth") << depth(255) << false << depth(1);
    QTest::newRow("fontColor unchanged")
        << QByteArray("fontColor") << color(clWindowText) << false << color(clWindowText);
    QTest::newRow("fontColor changed")
        << QByteArray("fontColor") << color(clRed) << true << color(clRed);
    QTest::newRow("color unchanged")
        << QByteArray("color") << color(clBtnFace) << false << color(clBtnFace);
    QTest::newRow("color changed") << QByteArray("color") << color(clRed) << true << color(clRed);
    QTest::newRow("transparent unchanged")
        << QByteArray("transparent") << QVariant(false) << false << QVariant(false);
    QTest::newRow("transparent changed")
        << QByteArray("transparent") << QVariant(true) << true << QVariant(true);
    QTest::newRow("showAccelChar unchanged")
        << QByteArray("showAccelChar") << QVariant(true) << false << QVariant(true);
    QTest::newRow("showAccelChar changed")
        << QByteArray("showAccelChar") << QVariant(false) << true << QVariant(false);
}

void ShadowLabelTest::settersRepaintOnlyOnChange()
{
    QFETCH(QByteArray, property);
    QFETCH(QVariant, value);
    QFETCH(bool, repaints);
    QFETCH(QVariant, after);

    CountingLabel label;
    // Discards the requests made while the label was being set up.
    label.repaints = 0;
    // Returns true only for a property the class declares. A misspelled name would create a
    // dynamic property and return false, so this also guards the names in the table.
    QVERIFY(label.setProperty(property.constData(), value));
    // Compares whether there was a request, not how many, so a setter may ask more than once.
    QCOMPARE(label.repaints > 0, repaints);
    QCOMPARE(label.property(property.constData()), after);
}

// Steps through the mode by hand. No events are processed here, so the running timer cannot slip
// in a tick of its own.
void ShadowLabelTest::hiLoAlternates()
{
    CountingLabel label;
    label.setBlink(ShadowLabel::BlinkHiLo);
    QVERIFY(label.findChild<QTimer *>(QStringLiteral("blinkTimer"))->isActive());
    QCOMPARE(label.fontColor(), clWindowText); // the colour saved at construction

    // The first tick shows hiColor and the next loColor, then the pair repeats.
    const QList<TColor> expected { clBlue, clNavy, clBlue, clNavy };
    for (const TColor colour : expected) {
        // A snapshot is needed because setBlink has already asked for a repaint.
        const int before = label.repaints;
        label.blinkTimerTick();
        QCOMPARE(label.fontColor(), colour);
        QVERIFY(label.repaints > before);
    }
}

// The hidden phase works by giving the text the background's colour, which the label treats as
// "draw no text". The test stops in that phase on purpose, to see that leaving the mode does not
// keep the text hidden.
void ShadowLabelTest::blinkHidesThenShowsAndLeavingRestores()
{
    CountingLabel label;
    label.setFontColor(clRed);
    label.setBlink(ShadowLabel::BlinkText);
    QCOMPARE(label.fontColor(), clRed);

    label.blinkTimerTick();
    QCOMPARE(label.fontColor(), clBtnFace); // hidden: the background's colour
    label.blinkTimerTick();
    QCOMPARE(label.fontColor(), clRed);
    label.blinkTimerTick();
    QCOMPARE(label.fontColor(), clBtnFace);

    // Leaving during the hidden phase brings the text back.
    label.setBlink(ShadowLabel::NoBlink);
    QCOMPARE(label.fontColor(), clRed);
    QVERIFY(!label.findChild<QTimer *>(QStringLiteral("blinkTimer"))->isActive());
    // A tick that arrives with blinking off must leave the colour alone.
    label.blinkTimerTick();
    QCOMPARE(label.fontColor(), clRed);
}

// Unlike BlinkText, which leaves the red in place when it starts, BlinkHiLo goes back to
// clWindowText even though setFontColor was called in between.
void ShadowLabelTest::hiLoStartsFromSavedColour()
{
    CountingLabel label;
    label.setFontColor(clRed);
    // Not the colour just before, but the one saved at construction.
    label.setBlink(ShadowLabel::BlinkHiLo);
    QCOMPARE(label.fontColor(), clWindowText);
}

void ShadowLabelTest::zeroIntervalNeverTicks()
{
    CountingLabel label;
    auto *timer = label.findChild<QTimer *>(QStringLiteral("blinkTimer"));
    label.setBlink(ShadowLabel::BlinkHiLo);
    QVERIFY(timer->isActive());

    // A QTimer with interval 0 fires on each pass of the event loop, so zero has to stop the timer
    // instead of being handed on to it.
    label.setBlinkInterval(0);
    QVERIFY(!timer->isActive());
    const TColor colour = label.fontColor();
    // Twenty passes would give a timer still running at zero plenty of chances to change the
    // colour.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    QCOMPARE(label.fontColor(), colour);

    // Entering a blink mode with the interval at zero does not start it either.
    label.setBlink(ShadowLabel::NoBlink);
    label.setBlink(ShadowLabel::BlinkText);
    QVERIFY(!timer->isActive());

    // The blink mode is still on, so a positive interval alone has to start the timer again.
    label.setBlinkInterval(40);
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 40);
}

void ShadowLabelTest::timerDrivesTheTicks()
{
    CountingLabel label;
    label.setBlinkInterval(10);
    label.setBlink(ShadowLabel::BlinkHiLo);
    // QTRY_COMPARE keeps the event loop running until the values match or its time is up, which is
    // what lets the real timer tick.
    QTRY_COMPARE(label.fontColor(), clBlue);
    QTRY_COMPARE(label.fontColor(), clNavy);
}

void ShadowLabelTest::leftClickEmitsClicked()
{
    CountingLabel label;
    label.resize(40, 20);
    QSignalSpy clicks(&label, &ShadowLabel::clicked);
    QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(clicks.count(), 1);
    QTest::mouseClick(&label, Qt::RightButton, {}, QPoint(5, 5));
    QCOMPARE(clicks.count(), 1);
    // Pressed inside but released at x 80, beyond the 40-pixel width, so the count stays at 1.
    QTest::mousePress(&label, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(&label, Qt::LeftButton, {}, QPoint(80, 5));
    QCOMPARE(clicks.count(), 1);
}

QTEST_MAIN(ShadowLabelTest)
#include "ShadowLabelTest.moc"
