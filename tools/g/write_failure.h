// How ostrel-g reports a failure of the format's writer.
#pragma once

#include "errors.h"

#include <ostrel/format.h>

#include <string>

namespace ostrelg {

// A row the writer refused is a result that would not load, told in the reader's words; any
// other failure names the file as the user gave it.
ToolError writeFailure(const OSTREL::format::WriteError& e, const std::string& shownName);

// Commits the writer's transaction; a failure says what was being committed.
void commitWriter(OSTREL::format::Writer& writer, const std::string& shownName,
                  const char* committing);

} // namespace ostrelg
