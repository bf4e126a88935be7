// Standard error (file descriptor 2) sent into a temporary file while a capture lives: writing
// there needs no memory of the process, so it shows what a program says when memory runs out.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace ostrel_test {

class StderrCapture {
public:
    // `stem` tells the captures of different tests apart in the temporary directory.
    explicit StderrCapture(const std::string& stem) : path_(pathFor(stem)) {
        std::fflush(stderr);
        std::cerr.flush();
        saved_ = ::dup(2);
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StderrCapture() {
        restore();
        std::remove(path_.c_str());
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Everything written so far; stops the capture.
    std::string text() {
        restore();
        std::ifstream in(path_);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

private:
    static std::string pathFor(const std::string& stem) {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/ostrel-" + stem +
               "-" + std::to_string(::getpid()) + ".stderr";
    }
    void restore() {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        std::cerr.flush();
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }

    std::string path_;
    int saved_ = -1;
};

} // namespace ostrel_test
