/*
 * Holds a fixed table of temporary file paths that a signal handler unlinks before the program
 * dies. rememberTemporary installs the handlers, fills a free slot and returns its index, and
 * forgetTemporary frees the slot by that index. Both change the table with the stop signals
 * blocked through SignalsHeld, so the handler does not meet a half-written slot.
 */
#include "temp_cleanup.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <unistd.h>

namespace ostrelfiles {

namespace {

// The handler may only touch what it can read without locks: fixed buffers and flags.
constexpr int slotCount = 8;
constexpr std::size_t pathBytes = 4096;
const char* const sideSuffixes[] = {"", "-journal", "-wal", "-shm"};

char paths[slotCount][pathBytes];
volatile std::sig_atomic_t inUse[slotCount];
std::atomic<bool> installed{false};

const int cleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};

void removeAll() {
    // The extra 16 bytes hold the longest suffix: a path of 4095 bytes plus "-journal" and the
    // terminator takes 4104 of 4112.
    char name[pathBytes + 16];
    for (int i = 0; i < slotCount; ++i) {
        if (!inUse[i])
            continue;
        for (const char* suffix : sideSuffixes) {
            std::size_t n = std::strlen(paths[i]);
            std::memcpy(name, paths[i], n);
            std::memcpy(name + n, suffix, std::strlen(suffix) + 1);
            ::unlink(name);
        }
    }
}

extern "C" void onStopSignal(int signal) {
    int saved = errno;
    removeAll();
    // Die of the signal as if there were no handler, so the caller sees how the program ended.
    std::signal(signal, SIG_DFL);
    // The signal is blocked while its handler runs, so this one stays pending and ends the program
    // when the handler returns.
    std::raise(signal);
    errno = saved;
}

void installHandlers() {
    if (installed.exchange(true))
        return;
    for (int s : cleanedSignals) {
        struct sigaction old {};
        ::sigaction(s, nullptr, &old);
        if (old.sa_handler == SIG_IGN) // nohup and the like
            continue;
        struct sigaction action {};
        action.sa_handler = onStopSignal;
        ::sigemptyset(&action.sa_mask);
        // Masking all three keeps a second stop signal from cutting the removal short.
        for (int other : cleanedSignals)
            ::sigaddset(&action.sa_mask, other);
        ::sigaction(s, &action, nullptr);
    }
}

} // namespace

SignalsHeld::SignalsHeld() {
    sigset_t block;
    ::sigemptyset(&block);
    for (int s : cleanedSignals)
        ::sigaddset(&block, s);
    ::sigprocmask(SIG_BLOCK, &block, &saved_);
}

// Restores the saved mask instead of unblocking, so an inner scope leaves the signals blocked for
// an outer one.
SignalsHeld::~SignalsHeld() {
    ::sigprocmask(SIG_SETMASK, &saved_, nullptr);
}

int rememberTemporary(const std::string& path) {
    installHandlers();
    // A path too long for a slot, terminator included, also gets -1.
    if (path.size() + 1 > pathBytes)
        return -1;
    SignalsHeld held;
    for (int i = 0; i < slotCount; ++i) {
        if (inUse[i])
            continue;
        std::memcpy(paths[i], path.c_str(), path.size() + 1);
        inUse[i] = 1;
        return i;
    }
    return -1;
}

void forgetTemporary(int slot) {
    if (slot < 0 || slot >= slotCount)
        return;
    SignalsHeld held;
    inUse[slot] = 0;
}

} // namespace ostrelfiles
