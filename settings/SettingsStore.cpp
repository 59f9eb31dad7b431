#include "SettingsStore.h"

#include "IniText.h"

#include <cerrno>
#include <unistd.h>

#include <utility>
#include <vector>

namespace {

constexpr char fileName[] = "zindrel.ini";
constexpr char section[] = "CONFIG";
constexpr char sendAddressKey[] = "send_ip_addr";
constexpr char receiveAddressKey[] = "recv_ip_addr";
constexpr char portKey[] = "udp_port";

} // namespace

std::string currentDirectory()
{
    std::vector<char> buffer(256);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()))
            return std::string(buffer.data());
        if (errno != ERANGE)
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

std::string settingsPathFor(const std::string &directory)
{
    if (directory.empty())
        return fileName;
    if (directory.ends_with('/'))
        return directory + fileName;
    return directory + '/' + fileName;
}

std::string SettingsStore::defaultPath()
{
    return settingsPathFor(currentDirectory());
}

SettingsStore::SettingsStore(std::string path)
    : file_(std::move(path))
{
}

NetworkSettings SettingsStore::load() const
{
    const NetworkSettings defaults;
    NetworkSettings settings;
    settings.sendAddress = file_.readString(section, sendAddressKey, defaults.sendAddress);
    settings.receiveAddress = file_.readString(section, receiveAddressKey, defaults.receiveAddress);
    settings.port = file_.readString(section, portKey, defaults.port);
    return settings;
}

NetworkSettings SettingsStore::asLoaded(const NetworkSettings &saved)
{
    NetworkSettings settings;
    settings.sendAddress = IniText::readBack(saved.sendAddress);
    settings.receiveAddress = IniText::readBack(saved.receiveAddress);
    settings.port = IniText::readBack(saved.port);
    return settings;
}

void SettingsStore::save(const NetworkSettings &settings)
{
    file_.writeString(section, sendAddressKey, settings.sendAddress);
    file_.writeString(section, receiveAddressKey, settings.receiveAddress);
    file_.writeString(section, portKey, settings.port);
}
