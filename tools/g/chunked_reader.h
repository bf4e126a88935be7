// Reads a file forward in large chunks, so that a walk over many small fields (a list length
// per face) costs no system call per field.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace ostrelg {

class ChunkedReader {
public:
    explicit ChunkedReader(const std::string& path, std::uint64_t start)
        : file_(std::fopen(path.c_str(), "rb")), buffer_(1 << 20) {
        seek(start);
    }
    ~ChunkedReader() {
        if (file_ != nullptr)
            std::fclose(file_);
    }
    ChunkedReader(const ChunkedReader&) = delete;
    ChunkedReader& operator=(const ChunkedReader&) = delete;

    // Moves to the absolute offset at (forward or back).
    void seek(std::uint64_t at) {
        if (at >= base_ && at <= base_ + filled_) {
            pos_ = static_cast<std::size_t>(at - base_);
            return;
        }
        base_ = at;
        pos_ = filled_ = 0;
        if (file_ != nullptr && std::fseek(file_, static_cast<long>(at), SEEK_SET) != 0)
            filled_ = 0;
    }

    // Reads n bytes (n <= 8) into out; false at the end of the file.
    bool read(unsigned char* out, std::size_t n) {
        if (pos_ + n > filled_ && !refill())
            return false;
        if (pos_ + n > filled_)
            return false;
        for (std::size_t i = 0; i < n; ++i)
            out[i] = buffer_[pos_ + i];
        pos_ += n;
        return true;
    }

private:
    // Keeps the unread bytes and appends what follows them in the file.
    bool refill() {
        if (file_ == nullptr)
            return false;
        std::size_t left = filled_ - pos_;
        for (std::size_t i = 0; i < left; ++i)
            buffer_[i] = buffer_[pos_ + i];
        base_ += pos_;
        pos_ = 0;
        filled_ = left;
        // The file position is at the end of what was read, except after a seek within the
        // buffer: place it after the bytes kept.
        if (std::fseek(file_, static_cast<long>(base_ + filled_), SEEK_SET) != 0)
            return false;
        std::size_t got = std::fread(buffer_.data() + filled_, 1, buffer_.size() - filled_, file_);
        filled_ += got;
        return got > 0;
    }

    std::FILE* file_;
    std::vector<unsigned char> buffer_;
    std::uint64_t base_ = 0; // file offset of buffer_[0]
    std::size_t pos_ = 0;    // next byte to read in buffer_
    std::size_t filled_ = 0; // bytes of buffer_ that hold file content
};

} // namespace ostrelg
