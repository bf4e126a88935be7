// Passes over large arrays split into parts that run at once on a few threads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <future>
#include <system_error>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace OSTREL::detail {

// The threads this process may run at once: the processors it may run on, where the system
// says (a process confined to some cores gains nothing from more threads), else the
// processor's count; at least 1.
inline unsigned usableThreads() {
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0)
            return static_cast<unsigned>(n);
    }
#endif
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1;
}

// At most this many threads share a pass over a large array.
inline constexpr std::size_t kMaxParts = 8;

// Calls fn(part, begin, end) on parts of [0, n) that together cover it once, in order, a range
// of at least two minPart split over a few threads at once (the calling thread takes part 0, and
// the others where no thread can be had). Each part must write only what belongs to it. Returns
// the number of parts.
template <typename Fn>
inline std::size_t forParts(std::size_t n, std::size_t minPart, Fn&& fn) {
    // A small range asks for no thread count (a system call).
    const std::size_t parts =
        n / minPart < 2 ? 1 : std::min({kMaxParts, std::size_t(usableThreads()), n / minPart});
    if (parts < 2) {
        fn(std::size_t(0), std::size_t(0), n);
        return 1;
    }
    const std::size_t step = (n + parts - 1) / parts;
    std::future<void> tasks[kMaxParts];
    for (std::size_t p = 1; p < parts; ++p) {
        const std::size_t begin = std::min(n, p * step), end = std::min(n, begin + step);
        try {
            tasks[p] = std::async(std::launch::async, [&fn, p, begin, end] { fn(p, begin, end); });
        } catch (const std::system_error&) {
            fn(p, begin, end); // no thread to be had: here
        }
    }
    fn(std::size_t(0), std::size_t(0), std::min(n, step));
    for (std::future<void>& task : tasks)
        if (task.valid())
            task.get(); // rethrows what the part threw; the others are joined on the way out
    return parts;
}

} // namespace OSTREL::detail
