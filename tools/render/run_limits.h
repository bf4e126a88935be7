// Bounds on one run, for renders nobody watches (a file manager's thumbnailer on a downloaded
// file): wall-clock time and memory.
#pragma once

#include <string>

namespace RenderTool {

// Limits the process's heap and anonymous memory to `memoryMiB` MiB (0: no limit); allocations
// beyond it fail, which the renderer reports as out of memory. False, with the reason in `error`,
// when the limit cannot be set. Not applied in a build with AddressSanitizer.
bool limitMemory(long memoryMiB, std::string& error);

// After `seconds` of wall-clock time (0: never) the process prints one line on standard error and
// exits with status 1, before anything is written.
void startTimeLimit(int seconds);

// Disarms the time limit; called before the picture is written, so that a file is written whole.
void stopTimeLimit();

} // namespace RenderTool
