/*
 * Builds the settings path from the current directory and moves the three settings between the
 * file and a NetworkSettings. A load replaces the caller's file object, and a save goes through
 * that object, so loading comes first.
 */
#include "NetworkSettings.h"

#include "IniFile.h"

#include <cerrno>
#include <unistd.h>

#include <vector>

std::string settingsPathFor(const std::string &directory)
{
    if (directory.empty())
        return SettingsDefaults::FileName;
    if (directory.ends_with('/'))
        return directory + SettingsDefaults::FileName;
    return directory + '/' + SettingsDefaults::FileName;
}

std::string currentDirectory()
{
    std::vector<char> buffer(256);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()))
            return std::string(buffer.data());
        // ERANGE means only that the buffer is too small, so it doubles, from 256 to 512 to 1024
        // and on, until the path and its closing NUL fit. Other errors, such as a removed
        // directory, give the empty string.
        if (errno != ERANGE)
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

void LoadSettings(std::unique_ptr<TIniFile> &IniFile, NetworkSettings &settings)
{
    LoadSettings(IniFile, settings, settingsPathFor(currentDirectory()));
}

void LoadSettings(
    std::unique_ptr<TIniFile> &IniFile, NetworkSettings &settings, const std::string &path)
{
    using namespace SettingsDefaults;
    IniFile = std::make_unique<TIniFile>(path);
    settings.SendIpAddr = IniFile->ReadString(Section, "send_ip_addr", SendIpAddr);
    settings.RecvIpAddr = IniFile->ReadString(Section, "recv_ip_addr", RecvIpAddr);
    settings.UdpPort = IniFile->ReadString(Section, "udp_port", UdpPort);
}

void SaveSettings(TIniFile &IniFile, const NetworkSettings &settings)
{
    using SettingsDefaults::Section;
    IniFile.WriteString(Section, "send_ip_addr", settings.SendIpAddr);
    IniFile.WriteString(Section, "recv_ip_addr", settings.RecvIpAddr);
    IniFile.WriteString(Section, "udp_port", settings.UdpPort);
}
