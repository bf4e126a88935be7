// Standard output for the shading lines, written with write(2) and keeping the first error, so
// that a run can say why its lines did not all arrive ("No space left on device").
#pragma once

#include <ostream>
#include <streambuf>
#include <vector>

namespace RenderTool {

class CheckedOutput : public std::streambuf {
public:
    explicit CheckedOutput(int fd);
    ~CheckedOutput() override;

    // Writes what is buffered; answers 0 or the first error number met so far.
    int finish();

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    bool flushBuffer();

    int fd_;
    int error_ = 0;
    std::vector<char> buffer_;
};

} // namespace RenderTool
