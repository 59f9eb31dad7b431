#include "ConsoleOptions.h"
#include "ConsoleSession.h"

#include <fcntl.h>

#include <cstdio>
#include <string_view>
#include <vector>

namespace {

// A standard descriptor that was closed would be reused by the first pipe or socket, which the
// console would then take for its input or output.
void openClosedStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && ::open("/dev/null", O_RDWR) != fd)
            return;
    }
}

} // namespace

int main(int argc, char *argv[])
{
    openClosedStandardDescriptors();
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    const ConsoleOptions options = ConsoleOptions::parse(arguments);
    if (!options.error.empty()) {
        std::fprintf(
            stderr, "zindrel-console: %s\nTry 'zindrel-console --help'.\n", options.error.c_str());
        return ConsoleSession::exitFailed;
    }
    if (options.mode == ConsoleOptions::Mode::Help) {
        std::fputs(ConsoleOptions::usage().c_str(), stdout);
        return std::fflush(stdout) == 0 ? ConsoleSession::exitDone : ConsoleSession::exitFailed;
    }
    if (options.mode == ConsoleOptions::Mode::Version) {
        std::fputs(ConsoleOptions::versionText().c_str(), stdout);
        return std::fflush(stdout) == 0 ? ConsoleSession::exitDone : ConsoleSession::exitFailed;
    }
    return ConsoleSession(options).run();
}
