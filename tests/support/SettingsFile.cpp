/*
 * Builds a settings file path inside a temporary directory and reads or writes the raw bytes
 * there, bypassing the program's own settings code. Settings are first turned into text by textOf
 * and then take the same path as raw bytes. The static functions do the file work, so they also
 * serve paths outside the fixture. The toString overloads render values for failed comparisons.
 */
#include "SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <memory>

namespace {

// The text as QTest shows a string: quoted, with escapes for anything unprintable.
QByteArray quoted(const std::string &s)
{
    // toPrettyCString returns an array that the caller must free with delete[], hence the array
    // form of unique_ptr.
    const std::unique_ptr<char[]> text(
        QTest::toPrettyCString(s.data(), static_cast<qsizetype>(s.size())));
    return QByteArray(text.get());
}

} // namespace

SettingsFile::SettingsFile(const QString &relativePath)
    : path_(dir_.filePath(relativePath))
{
    // mkpath also succeeds when the directory exists, as it does for a bare file name, whose
    // directory is the temporary one.
    valid_ = dir_.isValid() && QDir().mkpath(QFileInfo(path_).path());
}

std::string SettingsFile::nativePath() const
{
    return QFile::encodeName(path_).toStdString();
}

QString SettingsFile::directory() const
{
    return QFileInfo(path_).path();
}

bool SettingsFile::write(const NetworkSettings &settings) const
{
    return write(textOf(settings));
}

QByteArray SettingsFile::textOf(const NetworkSettings &settings)
{
    QByteArray text = "[CONFIG]\r\nsend_ip_addr=" + QByteArray::fromStdString(settings.sendAddress)
        + "\r\nrecv_ip_addr=" + QByteArray::fromStdString(settings.receiveAddress)
        + "\r\nudp_port=" + QByteArray::fromStdString(settings.port) + "\r\n";
    // The later keys only where they differ from the defaults, as a save writes them.
    const NetworkSettings defaults;
    // Comparing with a default-constructed NetworkSettings keeps this text in step when a default
    // changes.
    if (settings.textEncoding != defaults.textEncoding)
        text += "text_encoding=" + QByteArray::fromStdString(settings.textEncoding) + "\r\n";
    if (settings.multicastTtl != defaults.multicastTtl)
        text += "multicast_ttl=" + QByteArray::fromStdString(settings.multicastTtl) + "\r\n";
    return text;
}

bool SettingsFile::writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // QFile buffers writes, so a full disk may only show at the flush; its result is part of the
    // answer.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(bytes) == bytes.size() && file.flush();
}

std::optional<QByteArray> SettingsFile::readBytes(const QString &path)
{
    QFile file(path);
    // An empty file gives an empty array, which differs from the nullopt for a missing one.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

QStringList SettingsFile::entriesOf(const QString &directory)
{
    return QDir(directory).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

char *toString(const NetworkSettings &settings)
{
    const QByteArray text = "{ " + quoted(settings.sendAddress) + ", "
        + quoted(settings.receiveAddress) + ", " + quoted(settings.port) + " }";
    // QTest frees the returned string with delete[], which matches the allocation of qstrdup.
    return qstrdup(text.constData());
}

char *toString(const std::optional<QByteArray> &bytes)
{
    return bytes ? QTest::toString(*bytes) : qstrdup("(none)");
}
