// The failure of a file the tools write: the message names the file as the user gave it.
#pragma once

#include <stdexcept>
#include <string>

namespace ostrelfiles {

class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "'name'", for messages.
std::string quotedName(const std::string& name);
// The text of errno (or of the given error number).
std::string systemError();
std::string systemError(int error);

} // namespace ostrelfiles
