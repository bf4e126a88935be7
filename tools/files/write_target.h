// Where a file the user names is really written: a symbolic link is followed to the file it
// names, so that a replacement lands in that file's folder and the link stays a link.
#pragma once

#include <string>

namespace ostrelfiles {

struct WriteTarget {
    std::string shown;  // the name as the user gave it, for messages
    std::string folder; // the real folder (symbolic links resolved), absolute
    std::string name;   // the file's name inside folder
    std::string path;   // folder + "/" + name
};

// Follows the links of given (a link to a missing file is followed too: the file is created where
// the link points). Throws FileError when the folder does not exist, given names a folder, or the
// links loop.
WriteTarget resolveWriteTarget(const std::string& given);

} // namespace ostrelfiles
