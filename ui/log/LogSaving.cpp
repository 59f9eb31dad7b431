/*
 * Writes the log's lines to a text file the user picks, and says why when that fails.
 * runSaveLogCommand asks for the path and hands the lines to saveLogText, which joins them,
 * replaces the file through AtomicFile and gives back an error text, or nothing on success.
 */
#include "LogSaving.h"

#include "AtomicFile.h"
#include "LogStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>

#include <cerrno>

namespace {

QString firstFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QDir(documents).exists() ? documents : QDir::homePath();
}

// Each line ends with a newline, the last one too: the lines a and b give four bytes, and no lines
// give an empty file.
QByteArray logFileBytes(const QStringList &lines)
{
    QString text;
    for (const QString &line : lines) {
        text += line;
        text += QLatin1Char('\n');
    }
    return text.toUtf8();
}

// The reason a replace failed. AtomicFile keeps the errno of the step that failed, except where
// it refuses the file itself (not a regular file, or one not to be written), which sets none.
QString failureReason(int error, const QString &path)
{
    if (error == 0)
        error = QFileInfo(path).isDir() ? EISDIR : EACCES;
    return qt_error_string(error);
}

} // namespace

std::optional<QString> saveLogText(const QString &path, const QStringList &lines)
{
    const QByteArray bytes = logFileBytes(lines);
    AtomicFile file(QFile::encodeName(path).toStdString());
    // Cleared first, so that a value left by some earlier call is not taken for the reason, and
    // copied right after the replace, before other calls can change it.
    errno = 0;
    if (file.replace(std::string_view(bytes.constData(), std::size_t(bytes.size()))))
        return std::nullopt;
    const int error = errno;
    // Both values go into one arg call, so a %2 inside the path is not taken for a place to fill.
    return QCoreApplication::translate("LogSaving", "Cannot save the log as %1: %2.")
        .arg(QDir::toNativeSeparators(path), failureReason(error, path));
}

bool runSaveLogCommand(QWidget *parent, const LogStore &log, QString &folder)
{
    const QString startFolder = folder.isEmpty() ? firstFolder() : folder;
    const QString path = QFileDialog::getSaveFileName(parent,
        QCoreApplication::translate("LogSaving", "Save log as"),
        QDir(startFolder).filePath(QStringLiteral("zindrel-log.txt")),
        QCoreApplication::translate("LogSaving", "Text files (*.txt);;All files (*)"));
    if (path.isEmpty())
        return false;
    // Set before saving, so the next dialog opens here even if this save fails; cancelling leaves
    // it as it was.
    folder = QFileInfo(path).absolutePath();

    const std::optional<QString> error = saveLogText(path, log.texts());
    if (!error)
        return true;
    QMessageBox box(QMessageBox::Critical, QCoreApplication::translate("LogSaving", "Zindrel"),
        *error, QMessageBox::Ok, parent);
    box.exec();
    return false;
}
