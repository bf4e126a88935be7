/*
 * A stream buffer that collects output in 64 KiB, passes it to a file descriptor and remembers the
 * first error, after which later output is discarded.
 */
#include "checked_output.h"

#include <cerrno>

#include <unistd.h>

namespace RenderTool {

CheckedOutput::CheckedOutput(int fd) : fd_(fd), buffer_(1 << 16) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

// An error met here can no longer be reported, so finish() has to be called first.
CheckedOutput::~CheckedOutput() {
    flushBuffer();
}

bool CheckedOutput::flushBuffer() {
    const char* p = pbase();
    std::size_t left = static_cast<std::size_t>(pptr() - pbase());
    // After a failure the rest is dropped: the run fails anyway, and a full disk stays full.
    while (left > 0 && error_ == 0) {
        ssize_t n = ::write(fd_, p, left);
        // An interrupted call wrote nothing and is repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error_ = errno;
            break;
        }
        // write may take only part of the data, so the loop goes on with the rest.
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return error_ == 0;
}

CheckedOutput::int_type CheckedOutput::overflow(int_type c) {
    if (!flushBuffer())
        return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int CheckedOutput::sync() {
    return flushBuffer() ? 0 : -1;
}

int CheckedOutput::finish() {
    flushBuffer();
    return error_;
}

} // namespace RenderTool
