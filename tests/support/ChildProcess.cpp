/*
 * Keeps helper processes from outliving a test, through a kernel death signal and an orderly stop
 * that ends in a kill.
 */
#include "ChildProcess.h"

#include <csignal>
#include <sys/prctl.h>

namespace zindrel::test {

void endWithTest(QProcess &process)
{
    // The modifier runs in the child before it executes the program, so it must be set before
    // start().
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

void stopProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace zindrel::test
