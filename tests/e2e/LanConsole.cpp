/*
 * Runs the console program inside one host's namespace and gathers what it prints. The constructor
 * starts the process and the destructor stops it; in between, output is drained into a buffer that
 * grows with each call.
 */
#include "LanConsole.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace e2e {

LanConsole::LanConsole(const QString &program, const Host &host, const QString &settingsPath,
    const QStringList &arguments)
    : program_(program)
{
    endWithTest(process_);
    // ip and unshare exec what they run, so the process started here is the console itself.
    process_.start(u"ip"_s,
        Lan::inside(host,
            QStringList { u"unshare"_s, u"--uts"_s, u"sh"_s, u"-c"_s,
                u"hostname \"$1\" && shift && exec \"$@\""_s, u"sh"_s, host.name, program,
                u"--settings"_s, settingsPath }
                + arguments));
}

LanConsole::~LanConsole()
{
    stopProcess(process_);
}

bool LanConsole::started()
{
    // The process started is ip, which starts even if the program is missing, so the program file
    // is checked separately.
    return QFileInfo(program_).isExecutable() && process_.waitForStarted(patienceMs);
}

bool LanConsole::finished()
{
    return process_.waitForFinished(patienceMs);
}

QStringList LanConsole::lines()
{
    // Reading empties the process's buffer, so the bytes are added to those of earlier calls.
    output_ += process_.readAllStandardOutput();
    return QString::fromUtf8(output_).split(u'\n', Qt::SkipEmptyParts);
}

QString LanConsole::errors()
{
    return QString::fromUtf8(process_.readAllStandardError());
}

bool udpPortBound(const Lan &lan, const Host &host, int port)
{
    const CommandResult table = lan.run(host, { u"cat"_s, u"/proc/net/udp"_s });
    // Port 6540 is hex 198c, so the text sought is ":198C ".
    const QByteArray hexPort = ':' + QByteArray::number(port, 16).rightJustified(4, '0').toUpper();
    return table.ok() && table.out.contains(hexPort + ' ');
}

} // namespace e2e
