// Group graphs written in bulk for the tests of nesting and expansion: chains of groups and
// trees of shared members, through the format's writer. The caller wraps them in a transaction
// (BEGIN and COMMIT on the file's connection), so that a million rows take a second or so.
#pragma once

#include "load_test_db.h"

#include <ostrel/format.h>

#include <cstdint>
#include <string>

namespace ostrel_test {

// Groups g1 .. g<groups>, each holding the next, the last holding `last` (a solid the caller
// writes, or "g1" to close a cycle). With deepestFirst the deepest group gets the lowest id, so
// a walk in id order meets the chain from its far end.
inline void writeChain(TestDb& db, int groups, const std::string& last, bool deepestFirst = false) {
    OSTREL::format::Writer& w = db.writer();
    for (int k = 1; k <= groups; ++k)
        w.addGroup("g" + std::to_string(deepestFirst ? groups + 1 - k : k));
    for (int i = 1; i <= groups; ++i)
        w.addMember("g" + std::to_string(i), 1, OSTREL::format::Op::Union,
                    i == groups ? last : "g" + std::to_string(i + 1));
}

// Groups d0 .. d<levels-1>, each using the next `fanout` times (seq 1 .. fanout), the last
// using `leaf` (a solid the caller writes), so that d0 expands to fanout^levels leaves.
inline void writeFanTree(TestDb& db, int levels, int fanout, const std::string& leaf) {
    OSTREL::format::Writer& w = db.writer();
    for (int level = 0; level < levels; ++level)
        w.addGroup("d" + std::to_string(level));
    for (int level = 0; level < levels; ++level) {
        const std::string parent = "d" + std::to_string(level);
        const std::string child = level == levels - 1 ? leaf : "d" + std::to_string(level + 1);
        for (int use = 1; use <= fanout; ++use)
            w.addMember(parent, use, OSTREL::format::Op::Union, child);
    }
}

} // namespace ostrel_test
