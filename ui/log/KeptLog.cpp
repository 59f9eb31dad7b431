/*
 * Keeps the log's lines on disk between runs. start() prepares the folders, takes a lock, reads
 * back the earlier lines and hands their segments to a writer; keep() then feeds that writer until
 * stop() finishes it. The lock is held for as long as the writer exists, so two copies do not
 * write to one folder. erase() empties the folder, under the lock as well.
 */
#include "KeptLog.h"

#include "KeptLogFormat.h"
#include "KeptLogWriter.h"

#include <QDateTime>
#include <QLocale>
#include <QMetaObject>
#include <QPointer>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

namespace {

std::string failure(const std::string &what, int error)
{
    return what + ": " + std::strerror(error);
}

// Makes folder and the missing folders above it, each for the user alone.
std::string makeFolder(const std::string &folder)
{
    struct stat st = {};
    if (::stat(folder.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? std::string() : folder + " is not a folder";
    const std::string::size_type slash = folder.rfind('/');
    // Parents come first: for "/a/b/c" this makes "/a/b", which in turn makes "/a". A slash at
    // position 0 ends the recursion, as the root exists.
    if (slash != std::string::npos && slash > 0) {
        if (std::string problem = makeFolder(folder.substr(0, slash)); !problem.empty())
            return problem;
    }
    // EEXIST is no failure: another process may have made the folder since the stat() above.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return failure("cannot make " + folder, errno);
    return {};
}

// The folder, made where missing, and for the user alone whatever the umask.
std::string ownFolder(const std::string &folder)
{
    if (std::string problem = makeFolder(folder); !problem.empty())
        return problem;
    // Needed also for a folder that was there before, which makeFolder() leaves with its old mode.
    if (::chmod(folder.c_str(), 0700) != 0)
        return failure("cannot use " + folder, errno);
    return {};
}

QString skippedNotice(const KeptLogContents &contents)
{
    const QString bytes = QLocale(QLocale::English).toString(qulonglong(contents.damagedBytes));
    if (contents.damagedParts == 1)
        return KeptLog::tr("Kept log: skipped 1 damaged part (%1 bytes)").arg(bytes);
    return KeptLog::tr("Kept log: skipped %1 damaged parts (%2 bytes)")
        .arg(QLocale(QLocale::English).toString(qulonglong(contents.damagedParts)), bytes);
}

QString cannotKeepNotice(const std::string &problem)
{
    return KeptLog::tr("The log cannot be kept: %1").arg(QString::fromLocal8Bit(problem));
}

QString anotherCopyNotice()
{
    return KeptLog::tr("Not keeping the log: another copy of Zindrel keeps it");
}

void deleteSegments(const std::string &folder)
{
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    // Names that segmentNumber() does not recognise are left alone.
    while (const dirent *entry = ::readdir(dir)) {
        if (KeptLogFormat::segmentNumber(entry->d_name))
            ::unlink((folder + '/' + entry->d_name).c_str());
    }
    ::closedir(dir);
}

constexpr char lockName[] = "/lock";
// What prepare() gives when another copy holds the lock.
constexpr char heldElsewhere[] = "\n";

} // namespace

KeptLog::KeptLog(std::string stateFolder, std::string folder, int maxLines, QObject *parent)
    : QObject(parent)
    , stateFolder_(std::move(stateFolder))
    , folder_(std::move(folder))
    , maxLines_(maxLines)
    , now_([] { return static_cast<std::int64_t>(std::time(nullptr)); })
{
}

KeptLog::~KeptLog()
{
    stop();
}

QString KeptLog::markerText(std::int64_t stoppedAt)
{
    const QString when
        = QDateTime::fromSecsSinceEpoch(stoppedAt).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    return tr("--- kept log: last stopped %1 ---").arg(when);
}

// Returns an empty string with the lock held, or else the problem, with no lock held. Call it
// while lockFd_ is -1.
std::string KeptLog::prepare()
{
    if (folder_.empty())
        return "there is no home folder to keep it in";
    if (std::string problem = ownFolder(stateFolder_); !problem.empty())
        return problem;
    if (std::string problem = ownFolder(folder_); !problem.empty())
        return problem;
    const std::string lockPath = folder_ + lockName;
    // O_CLOEXEC keeps a program started from here from inheriting the descriptor, and the lock
    // with it; O_NOFOLLOW refuses a symbolic link in the lock file's place.
    lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd_ < 0)
        return failure("cannot write " + lockPath, errno);
    ::fchmod(lockFd_, 0600);
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, because the close() in releaseLock() may change errno.
        const int error = errno;
        releaseLock();
        return error == EWOULDBLOCK ? heldElsewhere : failure("cannot lock " + lockPath, error);
    }
    return {};
}

void KeptLog::releaseLock()
{
    // Closing the descriptor gives up the lock; the file itself stays.
    if (lockFd_ >= 0)
        ::close(lockFd_);
    lockFd_ = -1;
}

KeptLog::Start KeptLog::start(Restore restore)
{
    Start start;
    if (writer_)
        return start;
    const std::string problem = prepare();
    if (problem == heldElsewhere) {
        start.notice = anotherCopyNotice();
        return start;
    }
    // Read even when prepare() failed, unless another copy holds the lock: the earlier lines can
    // still be shown although new ones cannot be kept.
    KeptLogContents contents = KeptLogFormat::read(folder_, std::size_t(std::max(maxLines_, 0)));
    QStringList notices;
    // Without Restore::Lines nothing is shown, yet the segments still go to the writer below.
    if (restore == Restore::Lines) {
        for (KeptLine &line : contents.lines) {
            start.lines.lines.push_back(std::move(line.bytes));
            start.lines.origins.push_back(line.origin);
        }
        if (contents.lastStopped && !start.lines.lines.empty()) {
            start.lines.lines.push_back(markerText(*contents.lastStopped).toStdString());
            // The marker has no sender; an empty origin keeps the origins in step with the lines.
            start.lines.origins.emplace_back();
        }
        if (contents.damagedParts != 0)
            notices << skippedNotice(contents);
    }
    if (!problem.empty())
        notices << cannotKeepNotice(problem);
    else
        startWriter(std::move(contents.segments));
    start.notice = notices.join(QStringLiteral("; "));
    return start;
}

void KeptLog::startWriter(std::vector<KeptSegment> segments)
{
    const QPointer<KeptLog> self(this);
    auto report = [self](KeptLogWriter::Trouble trouble, const std::string &problem) {
        const QString notice = trouble == KeptLogWriter::Trouble::CannotWrite
            ? cannotKeepNotice(problem)
            : tr("Kept log: the disk could not keep up, and some lines were not kept");
        // Queued, so that troubleOccurred() goes out from this object's own event loop and not
        // from inside the writer's call.
        QMetaObject::invokeMethod(
            self.data(),
            [self, notice] {
                if (self)
                    emit self->troubleOccurred(notice);
            },
            Qt::QueuedConnection);
    };
    // The writer gets a limit of at least 1, whereas start() reads with a limit that may be 0.
    writer_ = std::make_unique<KeptLogWriter>(
        folder_, std::size_t(std::max(maxLines_, 1)), std::move(segments), report, gate_);
    writer_->start();
}

void KeptLog::stop()
{
    if (writer_) {
        // The writer is finished and destroyed before the lock goes; the other way round, another
        // copy could start on the folder while this one still writes.
        writer_->finish(now_());
        writer_.reset();
    }
    releaseLock();
}

void KeptLog::keep(const LineBatch &batch)
{
    // Without a writer, before start() or when keeping failed, the batch is dropped silently.
    if (writer_)
        writer_->keep(batch, now_());
}

QString KeptLog::erase()
{
    // While a writer runs the lock is already held. Calling prepare() then would open the lock
    // file a second time, and flock() would refuse that descriptor as if another copy held the
    // lock.
    const bool keeping = writer_ != nullptr;
    if (keeping) {
        // Finished before its segments are deleted, and without a stopping time, since the lines
        // it would belong to are about to go.
        writer_->finish(std::nullopt);
        writer_.reset();
    } else {
        const std::string problem = prepare();
        if (problem == heldElsewhere)
            return tr("another copy of Zindrel keeps it");
        if (!problem.empty())
            return QString::fromLocal8Bit(problem);
    }
    deleteSegments(folder_);
    if (keeping) {
        // The lock was kept throughout, so the new writer can begin at once with no segments.
        startWriter({});
    } else {
        ::unlink((folder_ + lockName).c_str());
        // The rmdir() that follows succeeds only on an empty folder, so one with other files in it
        // stays.
        releaseLock();
        ::rmdir(folder_.c_str());
    }
    return {};
}
