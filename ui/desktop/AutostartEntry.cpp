#include "AutostartEntry.h"

#include "AtomicFile.h"
#include "SettingsLocation.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace {

// The Exec key's words: the program, the settings file, then the tray start.
QStringList commandOf(const AutostartEntry::Launch &launch)
{
    QStringList command { launch.program };
    if (launch.userSettings) {
        command << QStringLiteral("--user-settings");
    } else {
        const QString path
            = launch.settingsPath.isEmpty() ? QStringLiteral("zindrel.ini") : launch.settingsPath;
        command << QStringLiteral("--settings") << QFileInfo(path).absoluteFilePath();
    }
    command << QStringLiteral("--minimized");
    return command;
}

bool isReserved(QChar c)
{
    return QStringView(u" \t\n\"'\\><~|&;$*?#()`").contains(c);
}

// One word of an Exec value: in double quotes when it holds a character that a shell would
// take for its own, with the four characters that keep a meaning inside the quotes escaped; a
// percent sign doubled, so that it is no field code.
QString quotedWord(const QString &word)
{
    const bool quoted = std::any_of(word.begin(), word.end(), isReserved);
    QString result;
    for (const QChar c : word) {
        if (quoted && QStringView(u"\"`$\\").contains(c))
            result += QLatin1Char('\\');
        else if (c == QLatin1Char('%'))
            result += QLatin1Char('%');
        result += c;
    }
    return quoted ? QLatin1Char('"') + result + QLatin1Char('"') : result;
}

// The words quoted and joined, then escaped as any string value of the file is.
QString execValue(const QStringList &command)
{
    QStringList words;
    for (const QString &word : command)
        words << quotedWord(word);
    return words.join(QLatin1Char(' ')).replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
}

bool hasControlCharacter(const QString &word)
{
    return std::any_of(word.begin(), word.end(),
        [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

QString tr(const char *text)
{
    return QCoreApplication::translate("AutostartEntry", text);
}

// Why the command cannot go into a desktop entry; empty when it can. A value of the file ends
// at a line feed and holds no other control character; the Exec key's program may hold no "=".
QString commandProblem(const QStringList &command)
{
    if (command.first().isEmpty())
        return tr("the program's path is unknown");
    if (command.first().contains(QLatin1Char('=')))
        return tr("the program's path %1 holds \"=\", which a desktop entry cannot start")
            .arg(command.first());
    for (const QString &word : command) {
        if (hasControlCharacter(word))
            return tr("the path %1 holds a control character, which a desktop entry cannot hold")
                .arg(word);
    }
    return {};
}

std::string encodedPath(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

// The reason a replace failed. AtomicFile keeps the errno of the step that failed, except where
// it refuses the file itself (not a regular file, or one not to be written), which sets none.
QString replaceFailure(int error, const QString &path)
{
    if (error == 0)
        error = QFileInfo(path).isDir() ? EISDIR : EACCES;
    return qt_error_string(error);
}

} // namespace

QString AutostartEntry::filePath()
{
    // The settings file lies in <configuration folder>/zindrel/zindrel.ini: the entry goes by
    // the same rule, so that both land in one configuration folder.
    const std::string settingsFile = SettingsLocation::userFile();
    if (settingsFile.empty())
        return {};
    QString folder = QFile::decodeName(directoryOf(directoryOf(settingsFile)).c_str());
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + QStringLiteral("autostart/zindrel.desktop");
}

bool AutostartEntry::isPresent()
{
    const QString path = filePath();
    return !path.isEmpty() && QFileInfo(path).isFile();
}

QByteArray AutostartEntry::text(const Launch &launch)
{
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Zindrel\n"
                                         "Comment=Chat program for IP-based Networks\n"
                                         "Icon=zindrel\n"
                                         "Exec=%1\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(execValue(commandOf(launch)));
    return entry.toUtf8();
}

QString AutostartEntry::write(const Launch &launch)
{
    const QString path = filePath();
    if (path.isEmpty())
        return tr("Could not write the autostart entry: there is no home directory.");
    const QString problem = commandProblem(commandOf(launch));
    if (!problem.isEmpty())
        return tr("Could not write %1: %2.").arg(path, problem);

    AtomicFile file(encodedPath(path), AtomicFile::MissingFolder::Made);
    const QByteArray bytes = text(launch);
    errno = 0;
    if (file.replace(std::string_view(bytes.constData(), std::size_t(bytes.size()))))
        return {};
    const int error = errno;
    return tr("Could not write %1: %2.").arg(path, replaceFailure(error, path));
}

QString AutostartEntry::remove()
{
    const QString path = filePath();
    if (path.isEmpty())
        return {};
    // A folder on the way that is missing, or is a file, holds no entry either.
    if (::unlink(encodedPath(path).c_str()) == 0 || errno == ENOENT || errno == ENOTDIR)
        return {};
    const int error = errno;
    return tr("Could not remove %1: %2.").arg(path, qt_error_string(error));
}
