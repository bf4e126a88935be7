/*
 * Gives the import library read access to the model file and to regular files below its folder.
 * Exists and Open both pass the requested name through allowed, which resolves it to a canonical
 * path and compares that with the canonical model and folder fixed at construction. Open then
 * hands out a FileStream over a descriptor, to be given back through Close. The first refusal is
 * remembered in the object, so that the caller can explain a failed import afterwards.
 */
#include "model_io.h"

#include "args.h"

#include <assimp/IOStream.hpp>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrelg {

namespace {

// realpath resolves links and "..", and fails for a path that does not exist, which becomes "". It
// allocates its result, so that is freed here.
std::string canonical(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        return "";
    std::string out = resolved;
    std::free(resolved);
    return out;
}

// "cube.obj" gives ".", "/cube.obj" gives "/" and "parts/cube.obj" gives "parts".
std::string folderOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A regular file, read through its descriptor.
class FileStream : public Assimp::IOStream {
public:
    // Takes ownership of fd. size is the length at opening, and Seek and FileSize keep to it.
    FileStream(int fd, std::size_t size) : fd_(fd), size_(size) {}
    ~FileStream() override { ::close(fd_); }

    size_t Read(void* buffer, size_t size, size_t count) override {
        if (size == 0 || count == 0)
            return 0;
        std::size_t want = size * count;
        // Dividing the product back detects a multiplication that wrapped.
        if (want / size != count)
            return 0;
        auto* out = static_cast<char*>(buffer);
        std::size_t got = 0;
        while (got < want) {
            ssize_t n = ::read(fd_, out + got, want - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        // With items of 4 bytes and 10 bytes left, the remainder is 2: the position goes back by 2
        // and 2 items are reported.
        if (got % size != 0) // a partial item is not read: step back to the last whole one
            ::lseek(fd_, -static_cast<off_t>(got % size), SEEK_CUR);
        return got / size;
    }
    size_t Write(const void*, size_t, size_t) override { return 0; }
    aiReturn Seek(size_t offset, aiOrigin origin) override {
        off_t base = origin == aiOrigin_SET   ? 0
                     : origin == aiOrigin_CUR ? ::lseek(fd_, 0, SEEK_CUR)
                                              : static_cast<off_t>(size_);
        // Offsets are unsigned; a seek from the current position or the end wraps for a step
        // back, as the importers use it.
        off_t target = static_cast<off_t>(static_cast<std::size_t>(base) + offset);
        // A step back of 4 from position 10 arrives as a huge unsigned offset, and the sum wraps
        // to 6. The end itself is a valid target, one byte beyond it is not.
        if (target < 0 || static_cast<std::size_t>(target) > size_)
            return aiReturn_FAILURE;
        return ::lseek(fd_, target, SEEK_SET) < 0 ? aiReturn_FAILURE : aiReturn_SUCCESS;
    }
    size_t Tell() const override {
        off_t at = ::lseek(fd_, 0, SEEK_CUR);
        return at < 0 ? 0 : static_cast<std::size_t>(at);
    }
    size_t FileSize() const override { return size_; }
    void Flush() override {}

private:
    int fd_;
    std::size_t size_;
};

} // namespace

ModelFolderIO::ModelFolderIO(const std::string& model)
    : model_(canonical(model)), folder_(canonical(folderOf(model))) {}

std::string ModelFolderIO::allowed(const char* file) const {
    // Keeps the first reason only, and returns "" so that a caller can refuse and return in one
    // statement.
    auto refuse = [&](const char* because) {
        if (refusal_.empty()) {
            refusal_ = "refers to " + quoted(file) + ", which is " + because;
            because_ = because;
        }
        return std::string();
    };
    std::string name = file != nullptr ? file : "";
    if (name.empty())
        return "";
    std::string path = canonical(name);
    if (path.empty())
        return ""; // no such file: the importer says what it missed
    // The closing slash keeps /m/car2/x from passing as inside /m/car.
    std::string inside = folder_ == "/" ? "/" : folder_ + "/";
    if (path != model_ && (folder_.empty() || path.compare(0, inside.size(), inside) != 0))
        return refuse("outside the model's folder");
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return "";
    if (!S_ISREG(st.st_mode))
        return refuse("not a regular file");
    return path;
}

bool ModelFolderIO::Exists(const char* file) const {
    return !allowed(file).empty();
}

Assimp::IOStream* ModelFolderIO::Open(const char* file, const char* mode) {
    if (mode == nullptr || std::strchr(mode, 'w') != nullptr || std::strchr(mode, 'a') != nullptr ||
        std::strchr(mode, '+') != nullptr)
        return nullptr; // reading only
    std::string path = allowed(file);
    if (path.empty())
        return nullptr;
    // Not blocking: a FIFO put in place after the check must not hang the import.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // Tested again on the descriptor, because the path may name something else by now than when
    // allowed looked at it.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        if (refusal_.empty()) {
            because_ = "not a regular file";
            refusal_ = "refers to " + quoted(file) + ", which is " + because_;
        }
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The caller owns the stream until it passes it to Close.
    return new FileStream(fd, static_cast<std::size_t>(st.st_size));
}

void ModelFolderIO::Close(Assimp::IOStream* stream) {
    delete stream;
}

} // namespace ostrelg
