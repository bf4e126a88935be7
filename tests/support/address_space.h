// Running out of memory on purpose: an address-space limit (setrlimit) a little above what the
// process maps now, lifted again when it goes out of scope. The sanitizers reserve terabytes of
// address space of their own, so no useful limit can be set under them: tests skip there.
#pragma once

#include <malloc.h>
#include <sys/resource.h>

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define OSTREL_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OSTREL_TEST_UNDER_ASAN 1
#endif
#endif

namespace ostrel_test {

#ifdef OSTREL_TEST_UNDER_ASAN
inline constexpr bool underAddressSanitizer = true;
#else
inline constexpr bool underAddressSanitizer = false;
#endif

// Address space the process maps now, in bytes (VmSize of /proc/self/status).
inline std::uint64_t mappedBytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmSize:") {
            std::uint64_t kib = 0;
            status >> kib;
            return kib * 1024;
        }
        status.ignore(1 << 16, '\n');
    }
    throw std::runtime_error("no VmSize in /proc/self/status");
}

// Limits the address space to what is mapped now plus `headroom` bytes while it lives.
class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(std::uint64_t headroom) {
        // Free memory that the heap still maps would otherwise serve what the limit should stop.
        malloc_trim(0);
        if (getrlimit(RLIMIT_AS, &saved_) != 0)
            throw std::runtime_error("getrlimit failed");
        rlimit tight = saved_;
        tight.rlim_cur = mappedBytes() + headroom;
        if (saved_.rlim_max != RLIM_INFINITY && tight.rlim_cur > saved_.rlim_max)
            tight.rlim_cur = saved_.rlim_max;
        if (setrlimit(RLIMIT_AS, &tight) != 0)
            throw std::runtime_error("setrlimit failed");
    }
    ~AddressSpaceLimit() { setrlimit(RLIMIT_AS, &saved_); }
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;

private:
    rlimit saved_{};
};

} // namespace ostrel_test
