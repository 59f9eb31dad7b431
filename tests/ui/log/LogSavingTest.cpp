#include "log/LogSaving.h"

#include "BuildSpeed.h"
#include "log/LogStore.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Lines as they come in with Show time on: one plain, one with a bell and a tab, one in the
// legacy page with an escape sequence, one with a line separator.
const std::vector<std::string> receivedLines = {
    "[14:02:11] <ann> hello",
    "[14:02:12] <bob> bell\x07 and\ttab",
    "[14:02:13] <caf\xe9> \x1b[31mred",
    "[14:02:14] <dan> one\xe2\x80\xa8two",
};

// The same lines as the log shows them, in UTF-8: control pictures (U+2407, U+241B, U+2424),
// the tab kept, the legacy byte read as windows-1252.
const QByteArray shownLines[] = {
    "[14:02:11] <ann> hello\n",
    "[14:02:12] <bob> bell\xe2\x90\x87 and\ttab\n",
    "[14:02:13] <caf\xc3\xa9> \xe2\x90\x9b[31mred\n",
    "[14:02:14] <dan> one\xe2\x90\xa4two\n",
};

// Handles the next modal window of type T once it shows, polling from the event loop so that it
// never holds up a window that comes and goes before it. A window that handle leaves open, or
// that is still open when the wait runs out, is rejected, so a failing step cannot hang the test
// (its checks fail instead).
template<typename T> void onNextModal(std::function<void(T *)> handle)
{
    auto *poll = new QTimer;
    auto *waited = new QElapsedTimer;
    waited->start();
    QObject::connect(poll, &QTimer::timeout, [poll, waited, handle] {
        auto *window = qobject_cast<T *>(QApplication::activeModalWidget());
        const bool found = window && window->isVisible();
        if (!found && waited->elapsed() < zindrel::test::defaultWaitMs)
            return;
        poll->stop();
        poll->deleteLater();
        delete waited;
        if (found) {
            const QPointer<T> handled(window);
            handle(window);
            if (handled && handled->isVisible())
                handled->reject();
        } else if (auto *other = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            other->reject();
    });
    poll->start(10);
}

// Types a file name into the dialog's name field and saves, as the user would with Save.
void acceptWithTypedName(QFileDialog *dialog, const QString &name)
{
    auto *nameEdit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (!nameEdit) {
        dialog->reject();
        QFAIL("the dialog has no file name field");
    }
    // The dialog selects what matches the name as it is typed, and drops those selections again
    // only while the name field has the focus; typed without it, they would stand for the name.
    dialog->activateWindow();
    if (!QTest::qWaitForWindowActive(dialog)) {
        dialog->reject();
        QFAIL("the dialog never became active");
    }
    nameEdit->setFocus();
    nameEdit->clear();
    QTest::keyClicks(nameEdit, name);
    // QFileDialog::accept(), as the Save button calls it.
    static_cast<QDialog *>(dialog)->accept();
}

} // namespace

class LogSavingTest : public QObject
{
    Q_OBJECT

private:
    static std::unique_ptr<LogStore> filledLog(int maxLines, std::size_t lineCount)
    {
        auto log = std::make_unique<LogStore>(maxLines);
        LineBatch batch;
        batch.lines.assign(
            receivedLines.begin(), receivedLines.begin() + std::ptrdiff_t(lineCount));
        log->append(batch);
        return log;
    }

    QTemporaryDir home_;

private slots:
    void initTestCase();
    void fileHoldsTheLogAsShown_data();
    void fileHoldsTheLogAsShown();
    void saveReplacesTheFileThere();
    void failedSaveKeepsWhatWasThere_data();
    void failedSaveKeepsWhatWasThere();
    void cancelledDialogWritesNothing();
    void acceptedDialogSavesAndRemembersTheFolder();
    void failedSaveFromTheDialogShowsWhy();
};

void LogSavingTest::initTestCase()
{
    // The dialog starts in the documents folder: one in a home of the test's own.
    QVERIFY(home_.isValid());
    QVERIFY(QDir(home_.path()).mkdir(QStringLiteral("Documents")));
    qputenv("HOME", QFile::encodeName(home_.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home_.filePath(QStringLiteral(".config"))));
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
}

void LogSavingTest::fileHoldsTheLogAsShown_data()
{
    QTest::addColumn<int>("maxLines");
    QTest::addColumn<int>("lineCount");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray all = shownLines[0] + shownLines[1] + shownLines[2] + shownLines[3];
    QTest::newRow("control pictures, legacy bytes and times") << 100 << 4 << all;
    QTest::newRow("lines gone from the top are not saved")
        << 2 << 4 << shownLines[2] + shownLines[3];
    QTest::newRow("one line ends with a line feed too") << 100 << 1 << shownLines[0];
    QTest::newRow("empty log") << 100 << 0 << QByteArray();
}

void LogSavingTest::fileHoldsTheLogAsShown()
{
    QFETCH(int, maxLines);
    QFETCH(int, lineCount);
    QFETCH(QByteArray, expected);

    const auto log = filledLog(maxLines, std::size_t(lineCount));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    QCOMPARE(saveLogText(path, log->texts()), std::nullopt);
    QCOMPARE(fileBytes(path), expected);
}

void LogSavingTest::saveReplacesTheFileThere()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    QVERIFY(writeFile(path, QByteArray(4096, 'x')));
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0600) == 0);

    QCOMPARE(saveLogText(path, filledLog(100, 1)->texts()), std::nullopt);
    QCOMPARE(fileBytes(path), shownLines[0]);
    struct stat status = {};
    QVERIFY(::stat(QFile::encodeName(path).constData(), &status) == 0);
    QCOMPARE(status.st_mode & 07777, 0600u);
    // Replaced whole: no temporary file is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { QStringLiteral("log.txt") });
}

// Failures that root meets too: the tests may run as root, who may write into any folder.
void LogSavingTest::failedSaveKeepsWhatWasThere_data()
{
    QTest::addColumn<QString>("kept"); // a file there before the save
    QTest::addColumn<QString>("target"); // where the log goes
    QTest::addColumn<bool>("readOnly"); // kept made read-only for its owner
    QTest::addColumn<int>("reason");

    QTest::newRow("file read-only for its owner")
        << QStringLiteral("log.txt") << QStringLiteral("log.txt") << true << EACCES;
    QTest::newRow("folder in the path is a file")
        << QStringLiteral("blocker") << QStringLiteral("blocker/log.txt") << false << ENOTDIR;
    QTest::newRow("folder in place of the file")
        << QStringLiteral("log.txt/old.txt") << QStringLiteral("log.txt") << false << EISDIR;
    QTest::newRow("folder missing")
        << QStringLiteral("old.txt") << QStringLiteral("missing/log.txt") << false << ENOENT;
}

void LogSavingTest::failedSaveKeepsWhatWasThere()
{
    QFETCH(QString, kept);
    QFETCH(QString, target);
    QFETCH(bool, readOnly);
    QFETCH(int, reason);

    QTemporaryDir dir;
    const QString keptPath = dir.filePath(kept);
    QVERIFY(QDir().mkpath(QFileInfo(keptPath).path()));
    const QByteArray oldBytes = "older log\n";
    QVERIFY(writeFile(keptPath, oldBytes));
    if (readOnly)
        QVERIFY(::chmod(QFile::encodeName(keptPath).constData(), 0444) == 0);

    const QString path = dir.filePath(target);
    const std::optional<QString> error = saveLogText(path, filledLog(100, 4)->texts());
    QVERIFY(error);
    QVERIFY2(error->contains(path), qPrintable(*error));
    QVERIFY2(error->contains(qt_error_string(reason)), qPrintable(*error));
    QCOMPARE(fileBytes(keptPath), oldBytes);
    const QStringList left = QDir(QFileInfo(keptPath).path())
                                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QCOMPARE(left, QStringList { QFileInfo(keptPath).fileName() });
}

void LogSavingTest::cancelledDialogWritesNothing()
{
    const auto log = filledLog(100, 4);
    const QString documents = home_.filePath(QStringLiteral("Documents"));
    QString shownFolder;
    QString shownName;
    onNextModal<QFileDialog>([&](QFileDialog *dialog) {
        shownFolder = dialog->directory().absolutePath();
        if (auto *nameEdit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            shownName = nameEdit->text();
        dialog->reject();
    });
    QString folder;
    QVERIFY(!runSaveLogCommand(nullptr, *log, folder));
    QCOMPARE(shownFolder, documents);
    QCOMPARE(folder, QString());
    QCOMPARE(shownName, QStringLiteral("zindrel-log.txt"));
    QCOMPARE(QDir(documents).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList());
}

void LogSavingTest::acceptedDialogSavesAndRemembersTheFolder()
{
    const auto log = filledLog(100, 4);
    const QByteArray all = shownLines[0] + shownLines[1] + shownLines[2] + shownLines[3];
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("chat.txt"));
    onNextModal<QFileDialog>([&](QFileDialog *dialog) { acceptWithTypedName(dialog, first); });
    QString folder;
    QVERIFY(runSaveLogCommand(nullptr, *log, folder));
    QCOMPARE(fileBytes(first), all);

    // The next dialog opens where the last save went; a bare name goes there.
    QString shownFolder;
    onNextModal<QFileDialog>([&](QFileDialog *dialog) {
        shownFolder = dialog->directory().absolutePath();
        acceptWithTypedName(dialog, QStringLiteral("again.txt"));
    });
    QVERIFY(runSaveLogCommand(nullptr, *log, folder));
    QCOMPARE(shownFolder, QDir(dir.path()).absolutePath());
    QCOMPARE(fileBytes(dir.filePath(QStringLiteral("again.txt"))), all);
}

void LogSavingTest::failedSaveFromTheDialogShowsWhy()
{
    const auto log = filledLog(100, 4);
    QTemporaryDir dir;
    const QString blocker = dir.filePath(QStringLiteral("blocker"));
    QVERIFY(writeFile(blocker, "not a folder\n"));
    const QString path = blocker + QStringLiteral("/log.txt");

    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    onNextModal<QFileDialog>([&](QFileDialog *dialog) { acceptWithTypedName(dialog, path); });
    onNextModal<QMessageBox>([&](QMessageBox *box) {
        caption = box->windowTitle();
        text = box->text();
        icon = box->icon();
        box->accept();
    });
    QString folder;
    QVERIFY(!runSaveLogCommand(nullptr, *log, folder));
    QCOMPARE(caption, QStringLiteral("Zindrel"));
    QCOMPARE(icon, QMessageBox::Critical);
    QVERIFY2(text.contains(path), qPrintable(text));
    QVERIFY2(text.contains(qt_error_string(ENOTDIR)), qPrintable(text));
    QCOMPARE(fileBytes(blocker), QByteArray("not a folder\n"));
}

QTEST_MAIN(LogSavingTest)
#include "LogSavingTest.moc"
