/*
 * Checks what a notice panel shows, and which events send it back to its resting text. The first
 * test is table-driven: each row names a kind of notice, an event and whether that event ends the
 * notice, and the body raises the notice, fires the event and reads the text. The second replaces
 * the resting text itself and checks that later notices fall back to the new one.
 */
#include "NoticePanel.h"

#include <QTest>
#include <QTimer>

class NoticePanelTest : public QObject
{
    Q_OBJECT

private slots:
    void noticesAndWhatEndsThem_data()
    {
        QTest::addColumn<QString>("kind"); // timed, sticky, refusal
        QTest::addColumn<QString>("event"); // lineSent, inputChanged, timeout
        QTest::addColumn<bool>("ends");

        QTest::newRow("timed, line sent") << "timed"
                                          << "lineSent" << false;
        QTest::newRow("timed, input changed") << "timed"
                                              << "inputChanged" << false;
        QTest::newRow("timed, time out") << "timed"
                                         << "timeout" << true;
        QTest::newRow("sticky, line sent") << "sticky"
                                           << "lineSent" << true;
        QTest::newRow("sticky, input changed") << "sticky"
                                               << "inputChanged" << false;
        // A refusal is ended by either event, where a sticky notice outlasts a change of input.
        QTest::newRow("refusal, line sent") << "refusal"
                                            << "lineSent" << true;
        QTest::newRow("refusal, input changed") << "refusal"
                                                << "inputChanged" << true;
    }

    void noticesAndWhatEndsThem()
    {
        QFETCH(QString, kind);
        QFETCH(QString, event);
        QFETCH(bool, ends);
        NoticePanel panel(QStringLiteral("credit"), nullptr);
        // The panel's own timer is looked up by object name, so renaming it there fails here.
        auto *timer = panel.findChild<QTimer *>(QStringLiteral("noticeTimer"));
        QVERIFY(timer);
        const QString notice = QStringLiteral("something happened");
        if (kind == QLatin1String("timed"))
            panel.showNotice(notice, 5000);
        else if (kind == QLatin1String("sticky"))
            panel.showNotice(notice, 0);
        else
            panel.showRefusal(notice);
        QCOMPARE(panel.text(), notice);
        QCOMPARE(panel.toolTip(), notice);
        // A duration of 0 must leave the timer stopped; that is what makes a notice sticky.
        QCOMPARE(timer->isActive(), kind == QLatin1String("timed"));

        if (event == QLatin1String("lineSent"))
            panel.lineSent();
        else if (event == QLatin1String("inputChanged"))
            panel.inputChanged();
        else
            timer->start(0);
        if (ends)
            QTRY_COMPARE(panel.text(), QStringLiteral("credit"));
        else
            QCOMPARE(panel.text(), notice);
    }

    void deafNoticeBecomesTheRestingText()
    {
        NoticePanel panel(QStringLiteral("credit"), nullptr);
        panel.showNotice(QStringLiteral("a line not sent"), 0);
        panel.setDeafNotice(QStringLiteral("Not receiving: port 6540 is in use"));
        // It replaces what showed, and a later notice gives way to it again.
        QCOMPARE(panel.text(), QStringLiteral("Not receiving: port 6540 is in use"));
        panel.showNotice(QStringLiteral("dropped"), 0);
        // Sending a line ends the sticky notice, and the text uncovered must be the deaf notice,
        // not "credit".
        panel.lineSent();
        QCOMPARE(panel.text(), QStringLiteral("Not receiving: port 6540 is in use"));
        QCOMPARE(panel.toolTip(), QStringLiteral("Not receiving: port 6540 is in use"));
    }
};

QTEST_MAIN(NoticePanelTest)
#include "NoticePanelTest.moc"
