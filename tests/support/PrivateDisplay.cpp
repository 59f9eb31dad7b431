#include "PrivateDisplay.h"

#include "XServer.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

namespace zindrel::test {

namespace {

// Set in the environment of each run on the private display, to the run's name.
constexpr char runVariable[] = "ZINDREL_TEST_DISPLAY_RUN";

} // namespace

int runOnPrivateDisplay(int argc, char *argv[], std::initializer_list<DisplayRun> runs)
{
    const QByteArray runName = qgetenv(runVariable);
    if (!runName.isNull()) {
        for (const DisplayRun &run : runs) {
            if (runName == run.name)
                return run.run(argc, argv);
        }
        std::fprintf(stderr, "no run \"%s\" in this test\n", runName.constData());
        return 1;
    }

    QCoreApplication app(argc, argv);
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
        std::fprintf(stderr, "Xvfb is not installed\n");
        return 1;
    }
    XServer display;
    if (!display.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(display.errorString()));
        return 1;
    }
    const QTemporaryDir home;
    if (!home.isValid()) {
        std::fprintf(stderr, "no temporary directory\n");
        return 1;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display.display());
    environment.remove(QStringLiteral("XAUTHORITY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    int failed = 0;
    for (const DisplayRun &run : runs) {
        environment.insert(QString::fromLatin1(runVariable), QString::fromLatin1(run.name));
        QProcess runOnDisplay;
        runOnDisplay.setProcessEnvironment(environment);
        runOnDisplay.setProcessChannelMode(QProcess::ForwardedChannels);
        runOnDisplay.start(QCoreApplication::applicationFilePath(), app.arguments().mid(1));
        if (!runOnDisplay.waitForFinished(-1)
            || runOnDisplay.exitStatus() != QProcess::NormalExit) {
            std::fprintf(stderr, "the run \"%s\" on the private X server failed: %s\n", run.name,
                qPrintable(runOnDisplay.errorString()));
            failed = 1;
        } else if (runOnDisplay.exitCode() != 0) {
            failed = 1;
        }
    }
    return failed;
}

} // namespace zindrel::test
