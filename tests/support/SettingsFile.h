#pragma once

#include "NetworkSettings.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>
#include <string>

// A settings file in a temporary directory of its own, removed with the fixture. The file itself
// is not created until something writes it, so a test can also start without one.
class SettingsFile
{
public:
    // relativePath: where the file lies in the temporary directory; a directory part of it is
    // created ("settings/zindrel.ini").
    explicit SettingsFile(const QString &relativePath = QStringLiteral("zindrel.ini"));

    // False when the temporary directory (or the file's directory in it) could not be made.
    bool isValid() const { return valid_; }

    QString path() const { return path_; }
    // path() in the file system's encoding, as IniFile and SettingsStore take it.
    std::string nativePath() const;
    // The directory that holds the file.
    QString directory() const;
    // The temporary directory itself.
    QString temporaryDirectory() const { return dir_.path(); }

    [[nodiscard]] bool write(const QByteArray &bytes) const { return writeBytes(path_, bytes); }
    // The file as a save of these settings makes it in an empty directory: section CONFIG with
    // send_ip_addr, recv_ip_addr and udp_port, every line ended with CR LF.
    [[nodiscard]] bool write(const NetworkSettings &settings) const;
    // The file's bytes; nothing when it is missing or not a regular file.
    std::optional<QByteArray> read() const { return readBytes(path_); }
    // The names in the file's directory, hidden ones included, sorted.
    QStringList entries() const { return entriesOf(directory()); }

    static QByteArray textOf(const NetworkSettings &settings);
    [[nodiscard]] static bool writeBytes(const QString &path, const QByteArray &bytes);
    static std::optional<QByteArray> readBytes(const QString &path);
    static QStringList entriesOf(const QString &directory);

private:
    QTemporaryDir dir_;
    QString path_;
    bool valid_ = false;
};

// For QCOMPARE's messages: found by argument-dependent lookup.
char *toString(const NetworkSettings &settings);
char *toString(const std::optional<QByteArray> &bytes);
