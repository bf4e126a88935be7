// A whole output file written in one call: staged and renamed over a file (see StagedFile), or
// written straight through to a device or pipe such as /dev/stdout, which cannot be replaced.
#pragma once

#include <cstddef>
#include <string>

namespace ostrelfiles {

// Throws FileError naming given; a failed write leaves no partial file and the old one as it was.
void writeOutputFile(const std::string& given, const void* data, std::size_t size);

} // namespace ostrelfiles
