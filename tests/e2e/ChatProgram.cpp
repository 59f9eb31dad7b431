/*
 * Starts one copy of the program inside a host's network, finds its window by process id and
 * title, and works out from a picture of it where the chat log and the input line are. After that
 * the program is driven through simulated keys and clicks, and its log comes back over the
 * clipboard. start() has to succeed first, since the other steps rely on the window and the areas
 * it stores. The input steps give the window the focus and stop at the first one that fails.
 */
#include "ChatProgram.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>

using namespace Qt::StringLiterals;

namespace e2e {

ChatProgram::ChatProgram(const VirtualDisplay &display, const Host &host, QString binary,
    QString workingDirectory, Launch launch)
    : display_(display)
    , host_(host)
    , binary_(std::move(binary))
    , workingDirectory_(std::move(workingDirectory))
    , launch_(std::move(launch))
{
}

ChatProgram::~ChatProgram()
{
    kill();
}

bool ChatProgram::start()
{
    auto environment = display_.environment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    // These come after the display's environment and the platform plugin, so a launch can override
    // either. Only a null value unsets a variable; an empty one that is not null is still set.
    for (auto variable = launch_.variables.cbegin(); variable != launch_.variables.cend();
         ++variable) {
        if (variable.value().isNull())
            environment.remove(variable.key());
        else
            environment.insert(variable.key(), variable.value());
    }
    process_.setProcessEnvironment(environment);
    process_.setWorkingDirectory(workingDirectory_);
    // Merged, so that the single readAll() in output() also picks up what went to stderr.
    process_.setProcessChannelMode(QProcess::MergedChannels);
    endWithTest(process_);
    // ip and unshare exec what they run, so the process started here is the program itself; its
    // own UTS namespace gives it the host's name, and ip has put the host's hosts file in place.
    process_.start(u"ip"_s,
        Lan::inside(host_,
            QStringList { u"unshare"_s, u"--uts"_s, u"sh"_s, u"-c"_s,
                u"hostname \"$1\" && shift && exec \"$@\""_s, u"sh"_s, host_.name, binary_ }
                + launch_.arguments));
    if (!process_.waitForStarted(patienceMs)) {
        error_ = u"cannot start %1: %2"_s.arg(binary_, process_.errorString());
        return false;
    }
    pid_ = process_.processId();

    const QString title = u"^Zindrel$"_s;
    QStringList found;
    // The wait also ends when the process does, so a crash at start is reported at once rather
    // than after the full time-out; found is then still empty, which the next check catches.
    const bool shown = waitUntil(
        [&] { return !running() || !(found = display_.windows(pid_, title)).isEmpty(); });
    if (!shown || found.isEmpty()) {
        error_ = u"no window titled Zindrel on %1 (%2); output:\n%3"_s.arg(
            host_.name, running() ? u"still running"_s : u"ended"_s, output());
        return false;
    }
    window_ = found.first();

    // The first picture may be taken before the window has been painted.
    std::optional<Areas> areas;
    if (!waitUntil([&] { return (areas = findAreas()).has_value(); })) {
        error_
            = u"cannot find the chat log and the input line in the window of %1"_s.arg(host_.name);
        return false;
    }
    // Measured once: later clicks and drags use these coordinates, so they hold only while the
    // window keeps its size and layout.
    areas_ = *areas;
    return true;
}

// The log is the tallest white area of the window, and the input line the next white area
// below it. The log's document margin stays white, so a column inside that margin shows the
// log's full height whatever it holds.
std::optional<ChatProgram::Areas> ChatProgram::findAreas() const
{
    const QImage picture = display_.picture(window_);
    if (picture.isNull())
        return std::nullopt;
    auto white = [&picture](int x, int y) {
        const QColor colour = picture.pixelColor(x, y);
        return colour.red() >= 245 && colour.green() >= 245 && colour.blue() >= 245;
    };
    constexpr int run = 4;
    const int width = picture.width();
    const int height = picture.height();
    QRect log;
    // Tries rows at 30 to 60 percent of the height: 90, 120, 150 and 180 in a window 300 high. The
    // step is at least 1, or a picture under 10 pixels high would loop for ever.
    for (int y = height * 3 / 10; y <= height * 6 / 10; y += qMax(1, height / 10)) {
        int left = 0;
        // Four white pixels in a row mark the left edge, so a thinner light line does not count. A
        // row with no such run in the left half is skipped.
        while (left + run < width / 2) {
            bool all = true;
            for (int i = 0; i < run && all; ++i)
                all = white(left + i, y);
            if (all)
                break;
            ++left;
        }
        if (left + run >= width / 2)
            continue;
        int right = width - 1;
        while (right > left && !white(right, y))
            --right;
        const int x = left + 1;
        int top = y;
        while (top > 0 && white(x, top - 1))
            --top;
        int bottom = y;
        while (bottom + 1 < height && white(x, bottom + 1))
            ++bottom;
        const QRect area(QPoint(left, top), QPoint(right, bottom));
        // A null QRect has height 0, so the first area found is taken; of equally tall ones the
        // earlier row's stays.
        if (area.height() > log.height())
            log = area;
    }
    if (log.height() < 40 || log.width() < 100)
        return std::nullopt;

    const int x = log.center().x();
    int top = log.bottom() + 1;
    while (top < height && !white(x, top))
        ++top;
    int bottom = top;
    while (bottom + 1 < height && white(x, bottom + 1))
        ++bottom;
    // Needs at least nine white rows: top 200 and bottom 208 pass, bottom 207 does not. Running
    // off the picture without meeting white fails too.
    if (top >= height || bottom - top < 8)
        return std::nullopt;
    return Areas { log, QRect(QPoint(log.left(), top), QPoint(log.right(), bottom)) };
}

QString ChatProgram::output()
{
    // readAll() empties the process's buffer, so the text is gathered in output_ and a later call
    // still returns all of it.
    output_ += QString::fromLocal8Bit(process_.readAll());
    return output_;
}

bool ChatProgram::focus() const
{
    return display_.focus(window_);
}

bool ChatProgram::sendLine(const QString &text) const
{
    return clickInputLine() && typeLine(text);
}

bool ChatProgram::typeLine(const QString &text) const
{
    return focus() && display_.type(text) && display_.key({ u"Return"_s });
}

bool ChatProgram::clickInputLine() const
{
    return focus() && display_.click(window_, areas_.input.center());
}

bool ChatProgram::clickLog() const
{
    return focus() && display_.click(window_, areas_.log.center());
}

bool ChatProgram::pressKeys(const QStringList &keys) const
{
    return focus() && display_.key(keys);
}

std::optional<QString> ChatProgram::readLog()
{
    // Two pixels inside the corners, so that the press and the release both land within the log.
    const QPoint from = areas_.log.topLeft() + QPoint(2, 2);
    const QPoint to = areas_.log.bottomRight() - QPoint(2, 2);
    // A press inside an existing selection would start dragging the selected text away
    // instead of selecting; a plain click first drops any selection.
    if (!clickLog() || !display_.drag(window_, from, to)
        || !display_.key({ u"ctrl+a"_s, u"ctrl+c"_s }))
        return std::nullopt;
    return display_.selection(u"clipboard"_s);
}

bool ChatProgram::waitForLog(
    const std::function<bool(const QStringList &)> &predicate, QStringList *lines, int timeoutMs)
{
    return waitUntil(
        [&] {
            const auto text = readLog();
            // A failed read counts as "not yet" and is tried again, leaving the lines of the
            // previous read in place. An empty log splits into one empty string, not into an empty
            // list.
            if (!text)
                return false;
            *lines = text->split(QLatin1Char('\n'));
            return predicate(*lines);
        },
        timeoutMs, 200);
}

bool ChatProgram::waitForExit(int timeoutMs)
{
    // The state is checked first because waitForFinished() returns false for a process that has
    // already ended.
    return process_.state() == QProcess::NotRunning || process_.waitForFinished(timeoutMs);
}

QString ChatProgram::threads() const
{
    QString text;
    const QDir tasks(u"/proc/%1/task"_s.arg(pid_));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        auto read = [&](const char *name) {
            QFile file(tasks.filePath(task) + QLatin1Char('/') + QLatin1String(name));
            return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).trimmed()
                                                  : QString();
        };
        // The state is the field after the parenthesised name in stat.
        const QString stat = read("stat");
        // The name may itself hold spaces or parentheses, hence the last one: "12 (a) b) S 1"
        // gives "S". A thread that ends before its files are read just leaves empty fields.
        const QString state = stat.mid(stat.lastIndexOf(QLatin1Char(')')) + 2, 1);
        text += u"%1 %2 %3 %4\n"_s.arg(task, read("comm"), state, read("wchan"));
    }
    return text;
}

void ChatProgram::kill()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.kill();
    process_.waitForFinished(5000);
}

QString describeLog(const QString &host, const QStringList &lines)
{
    return u"log of %1:\n%2"_s.arg(host, lines.join(QLatin1Char('\n')));
}

} // namespace e2e
