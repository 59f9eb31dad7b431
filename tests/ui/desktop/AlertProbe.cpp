// Two plain windows, "alert probe" and "other", with nothing to paint once shown. Each line
// "alert" on standard input asks for attention on the probe window through WindowAlert and
// answers "requested" or "not requested"; a line "active" answers "active" or "inactive", as
// the probe window itself has learnt it from the window manager. WindowAlertTest watches what the
// window manager makes of it: with nothing painted, nothing but the alert itself sends the request
// to the display.

#include "desktop/WindowAlert.h"

#include <QApplication>
#include <QByteArray>
#include <QSocketNotifier>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget probe;
    probe.setWindowTitle(QStringLiteral("alert probe"));
    probe.resize(200, 100);
    QWidget other;
    other.setWindowTitle(QStringLiteral("other"));
    other.resize(200, 100);
    WindowAlert alert(&probe);
    probe.show();
    other.show();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char line[64];
        const ssize_t got = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (got <= 0) {
            QCoreApplication::quit();
            return;
        }
        if (QByteArray(line, got).trimmed() == "active") {
            std::printf("%s\n", probe.isActiveWindow() ? "active" : "inactive");
        } else {
            alert.request();
            std::printf("%s\n", alert.isRequested() ? "requested" : "not requested");
        }
        std::fflush(stdout);
    });
    return app.exec();
}
