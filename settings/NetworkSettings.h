#pragma once

#include <memory>
#include <string>

class TIniFile;

// The three network settings, held as text exactly as read or typed; nothing checks their form.
struct NetworkSettings
{
    std::string SendIpAddr;
    std::string RecvIpAddr;
    std::string UdpPort;
};

namespace SettingsDefaults {
inline constexpr const char *SendIpAddr = "255.255.255.255";
inline constexpr const char *RecvIpAddr = "0.0.0.0";
inline constexpr const char *UdpPort = "6540";
inline constexpr const char *Section = "CONFIG";
inline constexpr const char *FileName = "zindrel.ini";
} // namespace SettingsDefaults

// The settings file's path for a directory: the directory, "/", "zindrel.ini". A directory that
// already ends in "/" (the root) gets no second separator. An empty directory (the current one
// could not be named) gives the bare file name, so the file is still sought in the current
// directory rather than in the root.
std::string settingsPathFor(const std::string &directory);

// The process's current working directory, whatever its length; empty when it cannot be had.
std::string currentDirectory();

// Fixes the path (current directory at this moment), creates the INI-file object and reads
// send_ip_addr, recv_ip_addr and udp_port from section CONFIG, each with its default. Never
// creates or writes the file; cannot fail.
void LoadSettings(std::unique_ptr<TIniFile> &IniFile, NetworkSettings &settings);

// Same, for an explicit settings file path.
void LoadSettings(
    std::unique_ptr<TIniFile> &IniFile, NetworkSettings &settings, const std::string &path);

// Writes SendIpAddr, RecvIpAddr and UdpPort, in this order, into section CONFIG. A failed write
// throws EIniFileException and the later writes are not attempted.
void SaveSettings(TIniFile &IniFile, const NetworkSettings &settings);
