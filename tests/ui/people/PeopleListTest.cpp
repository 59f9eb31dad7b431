/*
 * Tests the list of people heard in received lines, first as a bare model and then through the
 * window that shows it. Test data is written as Heard records; batchOf turns them into the
 * LineBatch that PeopleList::addBatch takes, and rowsOf flattens a model into strings so that a
 * whole list compares in one step. The dialog tests put a PeopleDialog over such a list, add lines
 * to the list and read the result from the view's own model, so they see the order the user sees.
 * Each test builds its own list and dialog, so no rows carry over from one test to the next.
 */
#include "people/PeopleList.h"
#include "people/PeopleDialog.h"

#include "FixedClock.h"
#include "WidgetChecks.h"
#include "widgets/TextFromBytes.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <arpa/inet.h>

#include <string>
#include <vector>

namespace {

// What a screen reader has to find in the window.
const char *const announcedFloor[]
    = { "peopleView", "closeButton", "writeToOneButton", "writeToEveryoneButton" };

// One received line: its bytes, its sender, its time, and where the received text starts.
struct Heard
{
    // Raw bytes rather than text: some rows hold single-byte, UTF-8 or control characters.
    std::string line;
    const char *address;
    // Together with the address this makes the sender. Port 0 stands for an origin that is not
    // known, and such a line must not reach the list.
    std::uint16_t port;
    const char *time; // "hh:mm:ss"
    // An offset in bytes into the line. In "[14:02:11] <ann> hi" the time in front takes 11 bytes,
    // so 11 points at the "<".
    std::uint16_t textStart = 0;
};

// Turns the readable address and time into what the list is fed. The time becomes seconds since
// midnight and carries no day: 23:59:59 gives 86399 and the next second gives 0, which is what the
// midnight rows below rely on.
LineOrigin originOf(const Heard &heard)
{
    // The time must have all three fields, as the parts are indexed directly below.
    const QList<QByteArray> parts = QByteArray(heard.time).split(':');
    // 14:02:11 becomes 14 * 3600 + 2 * 60 + 11 = 50531.
    const auto second
        = std::uint32_t(parts[0].toInt() * 3600 + parts[1].toInt() * 60 + parts[2].toInt());
    // inet_addr returns the address in network byte order, while the port is handed over as the
    // plain number written in the row.
    return { PeerAddress::v4(::inet_addr(heard.address), heard.port), second, heard.textStart };
}

// The two lists of a batch run in parallel: the origin at an index belongs to the line at the same
// index, so both are filled in the same pass.
LineBatch batchOf(const std::vector<Heard> &lines)
{
    LineBatch batch;
    for (const Heard &heard : lines) {
        batch.lines.push_back(heard.line);
        batch.origins.push_back(originOf(heard));
    }
    return batch;
}

// The model's rows as "name|address|last line|lines", top to bottom.
QStringList rowsOf(const QAbstractItemModel &model)
{
    // Takes the base model class so that it reads the list itself and the model behind the
    // dialog's view alike. Cells are joined in column order, so a moved or added column shows up
    // in the compared strings.
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < model.columnCount(); ++column)
            cells << model.index(row, column).data().toString();
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

// The mark is the warning sign and one blank ahead of the name; marksANameFromSeveralAddresses()
// tells marked rows by that same first character.
QString warned(const QString &name)
{
    return QStringLiteral("\u26A0 ") + name;
}

} // namespace

// Lets test data columns hold the vector. The macro specialises a global Qt template, so it stands
// outside the unnamed namespace and before the first use of the type in a column.
Q_DECLARE_METATYPE(std::vector<Heard>)

class PeopleListTest : public QObject
{
    Q_OBJECT

private:
    // A member, so that it outlives the lists which the tests build on its source.
    FixedClock clock_;

private slots:
    void listsEverySender_data();
    void listsEverySender();
    void marksANameFromSeveralAddresses_data();
    void marksANameFromSeveralAddresses();
    void shownNamesFollowPageAndChanges();
    void keepsTheNewestSenders();
    void changesOnceForABatch();
    void dialogShowsTheList();
    void dialogSelectionFollowsItsSender();
    void dialogClosingOnlyHides();
    void dialogWritesToTheSelectedSender_data();
    void dialogWritesToTheSelectedSender();
    void dialogWritesToEveryoneWhileWritingToOne();
    void everyControlIsAnnounced_data();
    void everyControlIsAnnounced();
};

void PeopleListTest::listsEverySender_data()
{
    QTest::addColumn<std::vector<Heard>>("lines");
    QTest::addColumn<QStringList>("rows");

    // Lines are given in the order they arrive and rows in the order expected, so the two read in
    // opposite directions.
    QTest::newRow("names, newest first")
        << std::vector<Heard> { { "<ann> hi", "10.0.0.7", 6540, "14:02:11" },
               { "<bob> hello", "10.0.0.9", 6540, "14:02:12" } }
        << QStringList { "bob|10.0.0.9:6540|14:02:12|1", "ann|10.0.0.7:6540|14:02:11|1" };
    // Four ways to miss being a name: no "<" at all, no blank after the ">", a "<" that is not at
    // the start of the text, and no closing ">". The senders are still listed, with an empty name.
    QTest::newRow("no name") << std::vector<Heard> { { "hello", "10.0.0.1", 6540, "09:00:00" },
        { "<bob>no blank", "10.0.0.2", 6540, "09:00:01" },
        { "x <bob> late", "10.0.0.3", 6540, "09:00:02" }, { "<bob", "10.0.0.4", 6540, "09:00:03" } }
                             << QStringList { "|10.0.0.4:6540|09:00:03|1",
                                    "|10.0.0.3:6540|09:00:02|1", "|10.0.0.2:6540|09:00:01|1",
                                    "|10.0.0.1:6540|09:00:00|1" };
    // The ">" after "a" is followed by "b", not by a blank, so the name runs on to the next one
    // and comes out as "a>b". The "<>" in the second line closes at once and gives an empty name.
    QTest::newRow("name ends at the first \"> \"") << std::vector<Heard> {
        { "<a>b> c> d", "10.0.0.1", 6540, "09:00:00" }, { "<> empty", "10.0.0.2", 6540, "09:00:01" }
    } << QStringList { "|10.0.0.2:6540|09:00:01|1", "a>b|10.0.0.1:6540|09:00:00|1" };
    // The name is looked for where the text starts, not at the start of the line. In the second
    // line offset 5 lies just behind "<bob>", so what is left begins with a blank and yields no
    // name.
    QTest::newRow("name after the time in front")
        << std::vector<Heard> { { "[14:02:11] <ann> hi", "10.0.0.7", 6540, "14:02:11", 11 },
               { "<bob> [14:02:12] x", "10.0.0.8", 6540, "14:02:12", 5 } }
        << QStringList { "|10.0.0.8:6540|14:02:12|1", "ann|10.0.0.7:6540|14:02:11|1" };
    // The byte e9 before ">" is not valid UTF-8 and falls back to the single-byte reading, while
    // c3 a9 is read as UTF-8; both show the same letter. Control bytes show as their control
    // pictures, 2400 hex plus the byte: 07 gives 2407 and 1b gives 241b.
    QTest::newRow("names shown as the log shows them")
        << std::vector<Heard> { { "<caf\xe9> legacy", "10.0.0.1", 6540, "09:00:00" },
               { "<bell\x07\x1b[1m> controls", "10.0.0.2", 6540, "09:00:01" },
               { "<\xc3\xa9t\xc3\xa9> utf-8", "10.0.0.3", 6540, "09:00:02" } }
        << QStringList { "\u00e9t\u00e9|10.0.0.3:6540|09:00:02|1",
               "bell\u2407\u241b[1m|10.0.0.2:6540|09:00:01|1",
               "caf\u00e9|10.0.0.1:6540|09:00:00|1" };
    // A sender is its address and port, whatever name it uses, so the three lines count in one
    // row. The row shows what the last line said, here no name.
    QTest::newRow("name changes between lines") << std::vector<Heard> {
        { "<ann> one", "10.0.0.7", 6540, "14:00:00" },
        { "<anna> two", "10.0.0.7", 6540, "14:00:05" }, { "three", "10.0.0.7", 6540, "14:00:09" }
    } << QStringList { "|10.0.0.7:6540|14:00:09|3" };
    QTest::newRow("one address, two ports")
        << std::vector<Heard> { { "<ann> one", "10.0.0.7", 6540, "14:00:00" },
               { "<ann> two", "10.0.0.7", 40000, "14:00:01" },
               { "<ann> three", "10.0.0.7", 6540, "14:00:02" } }
        << QStringList { "ann|10.0.0.7:6540|14:00:02|2", "ann|10.0.0.7:40000|14:00:01|1" };
    // The order follows arrival and not the clock value: 00:00:01 is second 1, far below the 86399
    // of 23:59:59, and still belongs on top.
    QTest::newRow("a sender heard again goes to the top")
        << std::vector<Heard> { { "<ann> one", "10.0.0.1", 6540, "23:59:58" },
               { "<bob> two", "10.0.0.2", 6540, "23:59:59" },
               { "<cid> three", "10.0.0.3", 6540, "00:00:00" },
               { "<ann> four", "10.0.0.1", 6540, "00:00:01" } }
        << QStringList { "ann|10.0.0.1:6540|00:00:01|2", "cid|10.0.0.3:6540|00:00:00|1",
               "bob|10.0.0.2:6540|23:59:59|1" };
    // Port 0 marks the second line's origin as unknown, so eve gets no row.
    QTest::newRow("lines of no known origin left out") << std::vector<Heard> {
        { "<ann> one", "10.0.0.1", 6540, "09:00:00" }, { "<eve> two", "10.0.0.2", 0, "09:00:01" }
    } << QStringList { "ann|10.0.0.1:6540|09:00:00|1" };
}

// Fed line by line and in one batch, the list comes out the same.
void PeopleListTest::listsEverySender()
{
    QFETCH(std::vector<Heard>, lines);
    QFETCH(QStringList, rows);

    // The model tester watches the model's signals and structure while batches come in, so a
    // change announced wrongly fails the test even when the final rows are right.
    PeopleList byLine(clock_.source());
    QAbstractItemModelTester byLineTester(&byLine);
    for (const Heard &heard : lines)
        byLine.addBatch(batchOf({ heard }));
    QCOMPARE(rowsOf(byLine), rows);

    PeopleList byBatch(clock_.source());
    QAbstractItemModelTester byBatchTester(&byBatch);
    byBatch.addBatch(batchOf(lines));
    QCOMPARE(rowsOf(byBatch), rows);
}

void PeopleListTest::marksANameFromSeveralAddresses_data()
{
    QTest::addColumn<std::vector<Heard>>("lines");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("markedFrom"); // the senders the mark's tip lists

    // The two ann lines are 3598 seconds apart, and the older one is 3599 seconds before the last
    // line of the batch, just within the hour of 3600.
    QTest::newRow("two addresses within the hour")
        << std::vector<Heard> { { "<ann> one", "10.0.0.1", 6540, "14:00:01" },
               { "<ann> two", "10.0.0.2", 6540, "14:59:59" },
               { "<bob> three", "10.0.0.3", 6540, "15:00:00" } }
        << QStringList { "bob", warned("ann"), warned("ann") }
        << QStringList { "10.0.0.1:6540", "10.0.0.2:6540" };
    // 13:59:59 to 15:00:00 is 3601 seconds, just past the hour.
    QTest::newRow("other address over an hour ago") << std::vector<Heard> {
        { "<ann> one", "10.0.0.1", 6540, "13:59:59" }, { "<ann> two", "10.0.0.2", 6540, "15:00:00" }
    } << QStringList { "ann", "ann" } << QStringList();
    // 23:50:00 is second 85800 and 00:10:00 is second 600. The plain difference is -85200; with a
    // day of 86400 added it is 1200 seconds, or twenty minutes.
    QTest::newRow("within the hour across midnight")
        << std::vector<Heard> { { "<ann> one", "10.0.0.1", 6540, "23:50:00" },
               { "<ann> two", "10.0.0.2", 6540, "00:10:00" } }
        << QStringList { warned("ann"), warned("ann") }
        << QStringList { "10.0.0.1:6540", "10.0.0.2:6540" };
    // Second 79200 to second 3600 across midnight is 10800, three hours. Together with the row
    // above this shows that crossing midnight neither hides nor causes a mark.
    QTest::newRow("over an hour apart across midnight") << std::vector<Heard> {
        { "<ann> one", "10.0.0.1", 6540, "22:00:00" }, { "<ann> two", "10.0.0.2", 6540, "01:00:00" }
    } << QStringList { "ann", "ann" } << QStringList();
    // The mark goes by the address alone, though the two ports still make two rows.
    QTest::newRow("same address, two ports") << std::vector<Heard> {
        { "<ann> one", "10.0.0.1", 6540, "14:00:00" }, { "<ann> two", "10.0.0.1", 6541, "14:00:01" }
    } << QStringList { "ann", "ann" } << QStringList();
    // Names are compared as they are shown: e9 and c3 a9 differ as bytes but look the same to the
    // user.
    QTest::newRow("same name shown, other bytes")
        << std::vector<Heard> { { "<caf\xe9> one", "10.0.0.1", 6540, "14:00:00" },
               { "<caf\xc3\xa9> two", "10.0.0.2", 6540, "14:00:01" } }
        << QStringList { warned("caf\u00e9"), warned("caf\u00e9") }
        << QStringList { "10.0.0.1:6540", "10.0.0.2:6540" };
    QTest::newRow("the other address took another name")
        << std::vector<Heard> { { "<ann> one", "10.0.0.1", 6540, "14:00:00" },
               { "<ann> two", "10.0.0.2", 6540, "14:00:01" },
               { "<bob> three", "10.0.0.2", 6540, "14:00:02" } }
        << QStringList { "bob", "ann" } << QStringList();
    QTest::newRow("no name is never marked") << std::vector<Heard> {
        { "<> one", "10.0.0.1", 6540, "14:00:00" }, { "<> two", "10.0.0.2", 6540, "14:00:01" }
    } << QStringList { "", "" } << QStringList();
}

void PeopleListTest::marksANameFromSeveralAddresses()
{
    QFETCH(std::vector<Heard>, lines);
    QFETCH(QStringList, names);
    QFETCH(QStringList, markedFrom);

    PeopleList list(clock_.source());
    list.addBatch(batchOf(lines));
    QStringList shown;
    for (int row = 0; row < list.rowCount(); ++row) {
        const QModelIndex name = list.index(row, PeopleList::NameColumn);
        shown << name.data().toString();
        const QString tip = name.data(Qt::ToolTipRole).toString();
        const QString spoken = name.data(Qt::AccessibleTextRole).toString();
        // A row without the mark must not carry a tip either, and it skips the checks on the tip's
        // content.
        if (!shown.last().startsWith(u'\u26A0')) {
            QVERIFY2(tip.isEmpty(), qPrintable(tip));
            continue;
        }
        // The tip names the senders of the name and no other; a screen reader hears the mark.
        for (const Heard &heard : lines) {
            const QString sender = QStringLiteral("%1:%2").arg(heard.address).arg(heard.port);
            QVERIFY2(tip.contains(sender) == markedFrom.contains(sender), qPrintable(tip));
        }
        QCOMPARE(name.data(Qt::AccessibleDescriptionRole).toString(), tip);
        QVERIFY2(spoken.contains(QStringLiteral("another address")), qPrintable(spoken));
    }
    QCOMPARE(shown, names);
}

void PeopleListTest::shownNamesFollowPageAndChanges()
{
    PeopleList list(clock_.source());
    list.addBatch(batchOf({ { "<\xe9\xf0> hi", "10.0.0.1", 6540, "09:00:00" } }));
    QCOMPARE(
        list.index(0, PeopleList::NameColumn).data().toString(), QStringLiteral("\u00e9\u00f0"));

    const std::optional<TextEncoding> koi8 = TextEncoding::named("KOI8-R");
    QVERIFY(koi8);
    // Set up after the first batch, so that it counts only what the change of encoding announces.
    QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
    list.setLegacyEncoding(*koi8);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(list.index(0, PeopleList::NameColumn).data().toString(),
        qStringFromUtf8(koi8->decode("\xe9\xf0")));

    // A name shown once and then changed shows as changed.
    list.addBatch(batchOf({ { "<bob> hi", "10.0.0.1", 6540, "09:00:01" } }));
    QCOMPARE(list.index(0, PeopleList::NameColumn).data().toString(), QStringLiteral("bob"));
}

void PeopleListTest::keepsTheNewestSenders()
{
    PeopleList list(clock_.source());
    QAbstractItemModelTester tester(&list);
    // Senders 1 to 1000 on one address, one a port, in batches of the bridge's size.
    std::vector<Heard> lines;
    // All the lines carry the same second, so which sender is oldest can be told only from the
    // order of arrival.
    for (int port = 1; port <= PeopleList::maxSenders; ++port) {
        lines.push_back({ "<p> x", "10.0.0.1", std::uint16_t(port), "10:00:00" });
        // Only full batches are handed over, so the number of senders has to be a multiple of 500.
        // With 1000 of them two batches go in and nothing stays behind.
        if (lines.size() == 500) {
            list.addBatch(batchOf(lines));
            lines.clear();
        }
    }
    QCOMPARE(list.rowCount(), PeopleList::maxSenders);

    // Port 1, the oldest, is heard again: port 2 is now the oldest and leaves for a newcomer.
    list.addBatch(batchOf({ { "<p> again", "10.0.0.1", 1, "10:00:01" },
        { "<new> x", "10.0.0.2", 6540, "10:00:02" } }));
    QCOMPARE(list.rowCount(), PeopleList::maxSenders);
    const QStringList rows = rowsOf(list);
    QCOMPARE(rows.first(), QStringLiteral("new|10.0.0.2:6540|10:00:02|1"));
    QCOMPARE(rows[1], QStringLiteral("p|10.0.0.1:1|10:00:01|2"));
    QCOMPARE(rows.last(), QStringLiteral("p|10.0.0.1:3|10:00:00|1"));
    // The closing bar keeps ports such as 20 or 200, which also begin with a 2, from matching.
    QVERIFY(rows.filter(QStringLiteral("10.0.0.1:2|")).isEmpty());

    // A sender that left and comes back counts from the start again.
    list.addBatch(batchOf({ { "<p> back", "10.0.0.1", 2, "10:00:03" } }));
    // The count is 1, not 2, so nothing was remembered of the sender while it was out. Its return
    // pushes out the oldest in turn, which keeps the size at the limit.
    QCOMPARE(rowsOf(list).first(), QStringLiteral("p|10.0.0.1:2|10:00:03|1"));
    QCOMPARE(list.rowCount(), PeopleList::maxSenders);
}

// A flood costs the views one change a batch, not one a line.
void PeopleListTest::changesOnceForABatch()
{
    PeopleList list(clock_.source());
    QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
    QSignalSpy laidOut(&list, &QAbstractItemModel::layoutChanged);
    std::vector<Heard> lines;
    lines.reserve(500);
    // Of the 500 lines, i = 0, 3, ... 498 make 167 from ann, and the other 333 are bob's. The
    // last, i = 499, is bob's, which puts him on top.
    for (int i = 0; i < 500; ++i)
        lines.push_back(i % 3 == 0 ? Heard { "<ann> x", "10.0.0.1", 6540, "10:00:00" }
                                   : Heard { "<bob> x", "10.0.0.2", 6540, "10:00:00" });
    list.addBatch(batchOf(lines));
    // Both new senders must arrive in a single insertion.
    QCOMPARE(inserted.size(), 1);
    // Either signal will do for the new counts and order, as long as there is one in total.
    QCOMPARE(changed.size() + laidOut.size(), 1);

    inserted.clear();
    changed.clear();
    laidOut.clear();
    // The same senders again: no row is added, and the counts double to 334 and 666.
    list.addBatch(batchOf(lines));
    QCOMPARE(inserted.size(), 0);
    QCOMPARE(changed.size() + laidOut.size(), 1);
    QCOMPARE(rowsOf(list),
        (QStringList { "bob|10.0.0.2:6540|10:00:00|666", "ann|10.0.0.1:6540|10:00:00|334" }));

    // Lines of no known origin change nothing.
    changed.clear();
    laidOut.clear();
    LineBatch unknown;
    // The origins stay empty, so the batch has lines with no origin to go with them.
    unknown.lines = { "<eve> x", "<eve> y" };
    list.addBatch(unknown);
    QCOMPARE(changed.size() + laidOut.size(), 0);
}

void PeopleListTest::dialogShowsTheList()
{
    PeopleList list(clock_.source());
    PeopleDialog dialog(&list);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("People"));
    QVERIFY(!dialog.isModal());
    auto *view = requiredPart<QTableView>(dialog, "peopleView");
    // Read through the view's model rather than the list, because the sorting below is asked of
    // the view.
    QAbstractItemModel *shown = view->model();
    QStringList headers;
    for (int column = 0; column < shown->columnCount(); ++column)
        headers << shown->headerData(column, Qt::Horizontal).toString();
    QCOMPARE(headers, (QStringList { "Name", "Address", "Last line", "Lines" }));

    list.addBatch(batchOf({ { "<ann> one", "10.0.0.1", 6540, "23:59:59" },
        { "<ann> two", "10.0.0.1", 6540, "23:59:59" },
        { "<bob> three", "10.0.0.2", 6540, "00:00:00" } }));
    // A batch of its own in the same second as bob's line, so only the later arrival can put cid
    // above him.
    list.addBatch(batchOf({ { "<cid> four", "10.0.0.3", 6540, "00:00:00" } }));
    // Newest first, also where the clock passed midnight or two lines share a second.
    QCOMPARE(rowsOf(*shown),
        (QStringList { "cid|10.0.0.3:6540|00:00:00|1", "bob|10.0.0.2:6540|00:00:00|1",
            "ann|10.0.0.1:6540|23:59:59|2" }));

    // Ann has two lines and the others one each, so she comes first.
    view->sortByColumn(PeopleList::LinesColumn, Qt::DescendingOrder);
    QCOMPARE(shown->index(0, PeopleList::NameColumn).data().toString(), QStringLiteral("ann"));
    view->sortByColumn(PeopleList::AddressColumn, Qt::AscendingOrder);
    QCOMPARE(shown->index(0, PeopleList::AddressColumn).data().toString(),
        QStringLiteral("10.0.0.1:6540"));
    // In this order ann starts at the bottom with 23:59:59. Her next line has to bring her to the
    // top without another call to sort.
    view->sortByColumn(PeopleList::LastLineColumn, Qt::DescendingOrder);
    list.addBatch(batchOf({ { "<ann> five", "10.0.0.1", 6540, "00:00:01" } }));
    QCOMPARE(shown->index(0, PeopleList::NameColumn).data().toString(), QStringLiteral("ann"));
}

// The list reorders under the view; the selected row stays with its sender.
void PeopleListTest::dialogSelectionFollowsItsSender()
{
    PeopleList list(clock_.source());
    PeopleDialog dialog(&list);
    auto *view = requiredPart<QTableView>(dialog, "peopleView");
    list.addBatch(batchOf({ { "<ann> one", "10.0.0.1", 6540, "10:00:00" },
        { "<bob> two", "10.0.0.2", 6540, "10:00:01" },
        { "<cid> three", "10.0.0.3", 6540, "10:00:02" } }));
    // The newest is on top, so row 2 is ann, who was heard first.
    view->selectRow(2);
    QCOMPARE(view->currentIndex().siblingAtColumn(0).data().toString(), QStringLiteral("ann"));

    list.addBatch(batchOf({ { "<ann> four", "10.0.0.1", 6540, "10:00:03" } }));
    QCOMPARE(view->currentIndex().row(), 0);
    QCOMPARE(view->currentIndex().siblingAtColumn(0).data().toString(), QStringLiteral("ann"));
    // Checks that the selection moved along with the current index and that no second row, such as
    // the old row 2, stayed selected.
    QCOMPARE(view->selectionModel()->selectedRows(),
        QModelIndexList { view->currentIndex().siblingAtColumn(0) });
}

void PeopleListTest::dialogClosingOnlyHides()
{
    PeopleList list(clock_.source());
    PeopleDialog dialog(&list);
    dialog.showOrRaise();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Escape rejects a dialog, which hides it. The dialog and its view have to survive that, as
    // they are used again below.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(dialog.isHidden());

    // Hidden, it still follows the list, and shows it again as it was left.
    list.addBatch(batchOf({ { "<ann> one", "10.0.0.1", 6540, "10:00:00" } }));
    dialog.showOrRaise();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *view = requiredPart<QTableView>(dialog, "peopleView");
    QCOMPARE(view->model()->rowCount(), 1);
    QVERIFY(dialog.close());
    QVERIFY(dialog.isHidden());
    QCOMPARE(view->model()->rowCount(), 1);
}

// The selected sender can be written to alone, by the default button (Enter in the table), a
// double click or the table's context menu; the window then hides. A sender whose line carried
// no name is not offered.
void PeopleListTest::dialogWritesToTheSelectedSender_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("Enter in the table") << "enter";
    QTest::newRow("the button") << "button";
    QTest::newRow("a double click") << "double click";
    QTest::newRow("the context menu") << "menu";
}

void PeopleListTest::dialogWritesToTheSelectedSender()
{
    QFETCH(QString, way);
    PeopleList list(clock_.source());
    PeopleDialog dialog(&list);
    // The name holds an ampersand to test the labels, and the nameless sender comes later so that
    // it takes the top row.
    list.addBatch(batchOf({ { "<R&D> one", "10.0.0.1", 6541, "10:00:00" },
        { "no name", "10.0.0.2", 6540, "10:00:01" } }));
    dialog.showOrRaise();
    // Waits for the window to be active, not merely visible, as the test goes on to set the focus
    // and press keys.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    auto *view = requiredPart<QTableView>(dialog, "peopleView");
    auto *button = requiredPart<QPushButton>(dialog, "writeToOneButton");
    QSignalSpy toOne(&dialog, &PeopleDialog::writeToOneRequested);
    // Shown, the window selects the newest sender, here one whose line carried no name.
    QCOMPARE(view->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(view->selectionModel()->selectedRows().front().row(), 0);
    QCOMPARE(button->text(), QStringLiteral("&Write to the sender only"));
    QVERIFY(!button->isEnabled());

    view->setFocus();
    QTest::keyClick(view, Qt::Key_Return);
    // With a nameless sender selected the button is disabled, so Enter must not ask for anything.
    QVERIFY(toOne.isEmpty());
    view->selectRow(1);
    // A single ampersand in a label marks the shortcut letter, so the one in the name is doubled
    // to show as itself.
    QCOMPARE(button->text(), QStringLiteral("&Write to R&&D only"));
    QVERIFY(button->isEnabled());

    if (way == u"enter") {
        QTest::keyClick(view, Qt::Key_Return);
    } else if (way == u"button") {
        QTest::mouseClick(button, Qt::LeftButton);
    } else if (way == u"double click") {
        const QPoint cell = view->visualRect(view->model()->index(1, 0)).center();
        // An item view accepts a double click on a cell that was pressed before, so a plain click
        // goes first. Both go to the viewport, which is where a scrolling view gets its mouse
        // input.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell);
    } else {
        pressMenuKey(view->viewport());
        auto *menu = dialog.findChild<QMenu *>(QStringLiteral("personMenu"));
        QVERIFY(menu);
        auto *action = menu->findChild<QAction *>(QStringLiteral("writeToOneAction"));
        QVERIFY(action);
        QCOMPARE(action->text(), QStringLiteral("&Write to R&&D only"));
        // Nobody is being written to alone yet, so the menu has no way back to everyone to offer.
        QVERIFY(!menu->findChild<QAction *>(QStringLiteral("writeToEveryoneAction")));
        action->trigger();
    }
    QCOMPARE(toOne.count(), 1);
    // The signal carries the name as received, without the ampersand doubled for the label, and
    // the address with the port of that very sender.
    QCOMPARE(toOne.front().at(0).toString(), QStringLiteral("R&D"));
    QCOMPARE(toOne.front().at(1).value<PeerAddress>().text(), "10.0.0.1:6541");
    QVERIFY(dialog.isHidden());
}

// While the lines go to one person, the window offers to write to everyone again.
void PeopleListTest::dialogWritesToEveryoneWhileWritingToOne()
{
    PeopleList list(clock_.source());
    PeopleDialog dialog(&list);
    list.addBatch(batchOf({ { "<ann> one", "10.0.0.1", 6540, "10:00:00" } }));
    dialog.showOrRaise();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *button = requiredPart<QPushButton>(dialog, "writeToEveryoneButton");
    QVERIFY(!button->isVisible());

    dialog.setWritingToOne(true);
    QVERIFY(button->isVisible());
    QCOMPARE(button->text(), QStringLiteral("Write to &everyone"));
    QSignalSpy everyone(&dialog, &PeopleDialog::writeToEveryoneRequested);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(everyone.count(), 1);
    QVERIFY(dialog.isHidden());

    dialog.setWritingToOne(false);
    // The click above has hidden the window, so isVisible() would be false whatever the button's
    // state. isVisibleTo() asks whether the button would show if the window did.
    QVERIFY(!button->isVisibleTo(&dialog));
}

// The controls named here have rows whatever the window holds, so one that loses its name or
// its announcing fails rather than drops out; the other controls found have rows too.
void PeopleListTest::everyControlIsAnnounced_data()
{
    // This dialog serves to collect the control names and is gone when the function returns; the
    // test builds a fresh one and looks the control up by name.
    PeopleList list(clock_.source());
    PeopleDialog dialog(&list);
    addAnnouncedControlRows(dialog, announcedFloor);
}

void PeopleListTest::everyControlIsAnnounced()
{
    QFETCH(QString, name);
    PeopleList list(clock_.source());
    PeopleDialog dialog(&list);
    verifyAnnounced(dialog, name);
}

// Supplies the main function, with the application object that widgets need. The test class is
// declared in a source file, so its generated moc code has to be included after it.
QTEST_MAIN(PeopleListTest)
#include "PeopleListTest.moc"
