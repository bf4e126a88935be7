// What the fuzzers do with a database once it is loaded, and the invariants they check on every
// answer. A broken invariant prints the reason and aborts, so libFuzzer keeps the input.
#pragma once

#include <ostrel/database.h>

#include <string>

namespace ostrel_fuzz {

// Prints "invariant broken: <what>" on standard error and aborts.
[[noreturn]] void fail(const std::string& what);

// Shoots the ray with flags 0 and NearestOnly and checks the answers: hits in order of entry and
// disjoint, 0 <= tIn <= tOut, no NaN distance or point, unit and finite normals, colours in
// [0, 1], an object name; NearestOnly gives at most one hit and, when the full shot has one, the
// same first interval; a callback that answers false is not called again. Answers the number of
// hits of the full shot. With OSTREL_FUZZ_TRACE set, prints the ray first.
std::size_t checkRay(const OSTREL::ConstDatabase& db, const OSTREL::Ray3D& ray);

// Checks a box: no NaN; an empty selection gives +inf minima and -inf maxima; otherwise
// minima <= maxima on each axis.
void checkBox(const OSTREL::ConstDatabase& db);

// Reads the title, lists and describes the objects, then selects each top-level object (and a
// few more, and all of them together), checks its box and shoots rays at it.
void exerciseDatabase(OSTREL::ConstDatabase& db);

// A file name for this process in $TMPDIR (or /tmp) that ends in the given suffix. Removing it
// (and the journal files SQLite may leave beside it) is up to the caller: see removeDatabase.
std::string tempPath(const char* suffix);
void removeDatabase(const std::string& path);
// tempPath(suffix), removed with its journal files when the process exits.
std::string scratchDatabase(const char* suffix);

} // namespace ostrel_fuzz
