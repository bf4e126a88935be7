#include "run_limits.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

namespace RenderTool {

namespace {

// The sanitizers reserve terabytes of memory of their own at start-up: under them no limit can be
// set that lets the program run.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

// Set before the alarm is armed; read only by the handler.
char timeoutMessage[128];
std::size_t timeoutLength = 0;

extern "C" void onTimeLimit(int) {
    // Only async-signal-safe calls here.
    if (::write(STDERR_FILENO, timeoutMessage, timeoutLength) < 0) {
    }
    _exit(1);
}

} // namespace

bool limitMemory(long memoryMiB, std::string& error) {
    if (memoryMiB <= 0 || sanitized)
        return true;
    struct rlimit limit {};
    if (getrlimit(RLIMIT_DATA, &limit) != 0) {
        error = std::string("cannot read the memory limit: ") + std::strerror(errno);
        return false;
    }
    rlim_t wanted = static_cast<rlim_t>(memoryMiB) * 1024 * 1024;
    if (limit.rlim_max != RLIM_INFINITY && wanted > limit.rlim_max)
        wanted = limit.rlim_max;
    // A lower limit set from outside stays.
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur <= wanted)
        return true;
    limit.rlim_cur = wanted;
    if (setrlimit(RLIMIT_DATA, &limit) != 0) {
        error = std::string("cannot set the memory limit: ") + std::strerror(errno);
        return false;
    }
    return true;
}

void startTimeLimit(int seconds) {
    if (seconds <= 0)
        return;
    const std::string message = "ostrel-render: stopped after the time limit of " +
                                std::to_string(seconds) +
                                " s; nothing was written (--time-limit 0 lifts it)\n";
    timeoutLength = std::min(message.size(), sizeof timeoutMessage);
    std::memcpy(timeoutMessage, message.data(), timeoutLength);
    struct sigaction action {};
    action.sa_handler = onTimeLimit;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
    alarm(static_cast<unsigned>(seconds));
}

void stopTimeLimit() {
    alarm(0);
}

} // namespace RenderTool
