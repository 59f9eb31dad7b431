// Start-up: the time from starting the program to its main window being mapped on an X display
// (a private Xvfb), and the peak resident memory once it is up, against a bare main window built
// like the program's (the same menus and items, a status bar of three labels, a group box holding
// a text view on a scroll area and a line edit), measured the same way. A bare window with nothing
// in it is measured too and shown for information: it loads no font and lays out no text, which
// alone costs about 10 ms and 7 MiB. The three take turns, and the medians over the rounds count.
// The goal: both within 1.1 times the bare main window's.
//
//   startup_bench --program PATH [--bare PATH] [--rounds 10] [--quick]
// Exits with 77 (skipped) when Xvfb is not installed.

#include "BenchMain.h"
#include "BenchProcess.h"
#include "BenchReport.h"
#include "ProcessProbe.h"
#include "XServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <xcb/xcb.h>

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr double ratioLimit = 1.1;
constexpr int settleMs = 500; // after the window is mapped, for the first paint to be done

struct Start
{
    double ms = -1;
    long long peakKiB = -1;
};

// Starts the program on the display and waits for the first top-level window to be mapped.
Start timeStart(xcb_connection_t *connection, const QString &display, const QString &program,
    const QStringList &arguments, bool needsSettings)
{
    Start start;
    BenchProcess process;
    process.setDisplay(display);
    if (needsSettings && !process.writeSettings(freeUdpPort()))
        return start;
    // Nothing of an earlier round may count.
    while (xcb_generic_event_t *old = xcb_poll_for_event(connection))
        std::free(old);

    const auto begin = Clock::now();
    if (!process.start(program, arguments))
        return start;
    const int fd = xcb_get_file_descriptor(connection);
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        xcb_generic_event_t *event = xcb_poll_for_event(connection);
        if (!event) {
            pollfd wait { fd, POLLIN, 0 };
            ::poll(&wait, 1, 50);
            continue;
        }
        const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
        std::free(event);
        if (mapped) {
            start.ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
            break;
        }
    }
    QThread::msleep(settleMs);
    start.peakKiB = ProcessProbe(process.pid()).peakResidentKiB();
    return start;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const auto [quick, programPath, barePath] = benchArguments(argc, argv);
    const int rounds = std::stoi(optionValue(argc, argv, "--rounds", quick ? "1" : "10"));
    if (programPath.isEmpty() || rounds < 1)
        return usageError(argv[0], "--program PATH [--bare PATH] [--rounds N] [--quick]");
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
        std::printf("skipped: Xvfb is not installed\n");
        return 77;
    }
    XServer xvfb;
    if (!xvfb.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(xvfb.errorString()));
        return 2;
    }
    const QByteArray displayName = xvfb.display().toLatin1();
    const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t *)> connection(
        xcb_connect(displayName.constData(), nullptr), xcb_disconnect);
    if (xcb_connection_has_error(connection.get())) {
        std::fprintf(stderr, "cannot connect to %s\n", displayName.constData());
        return 2;
    }
    // Top-level windows are children of the root window; with no window manager, their mapping
    // is reported to whoever watches the root's substructure.
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection.get())).data;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection.get(), screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection.get());

    std::vector<double> programMs;
    std::vector<double> anchorMs;
    std::vector<double> bareMs;
    std::vector<double> programKiB;
    std::vector<double> anchorKiB;
    std::vector<double> bareKiB;
    const QStringList anchorArguments { QStringLiteral("--main-window") };
    for (int round = 1; round <= rounds; ++round) {
        const Start b = timeStart(connection.get(), xvfb.display(), barePath, {}, false);
        const Start a
            = timeStart(connection.get(), xvfb.display(), barePath, anchorArguments, false);
        const Start p = timeStart(connection.get(), xvfb.display(), programPath, {}, true);
        if (b.ms < 0 || a.ms < 0 || p.ms < 0) {
            std::fprintf(stderr, "a window was not mapped within 30 s\n");
            return 2;
        }
        std::printf("round %d: bare window %.1f ms, %.1f MiB peak; bare main window %.1f ms, %.1f "
                    "MiB peak; program %.1f ms, %.1f MiB peak\n",
            round, b.ms, double(b.peakKiB) / 1024.0, a.ms, double(a.peakKiB) / 1024.0, p.ms,
            double(p.peakKiB) / 1024.0);
        std::fflush(stdout);
        programMs.push_back(p.ms);
        anchorMs.push_back(a.ms);
        bareMs.push_back(b.ms);
        programKiB.push_back(double(p.peakKiB));
        anchorKiB.push_back(double(a.peakKiB));
        bareKiB.push_back(double(b.peakKiB));
    }
    const double timeRatio = median(programMs) / median(anchorMs);
    const double memoryRatio = median(programKiB) / median(anchorKiB);
    printGoal({ "7", "start-up to the shown window",
        format("%.0f ms, peak %.1f MiB (%.2f and %.2f times an empty bare window's %.0f ms, %.1f "
               "MiB)",
            median(programMs), median(programKiB) / 1024.0, median(programMs) / median(bareMs),
            median(programKiB) / median(bareKiB), median(bareMs), median(bareKiB) / 1024.0),
        format("%.0f ms, peak %.1f MiB bare main window with the same menus, status bar and text "
               "view",
            median(anchorMs), median(anchorKiB) / 1024.0),
        std::max(timeRatio, memoryRatio),
        format("<= %.1f for both; time %.2f, peak memory %.2f", ratioLimit, timeRatio, memoryRatio),
        timeRatio <= ratioLimit && memoryRatio <= ratioLimit, {} });
    return 0;
}
