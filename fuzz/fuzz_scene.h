// The scene the ray fuzzer shoots at: every primitive kind, a closed and an open mesh, each
// boolean operation, member matrices that rotate, scale unevenly and mirror, and a group used
// twice, all in one file.
#pragma once

#include "fuzz_records.h"

#include <vector>

namespace ostrel_fuzz {

std::vector<Record> raySceneRecords();

} // namespace ostrel_fuzz
