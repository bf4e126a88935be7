// Group graphs written in bulk for the tests of nesting and expansion: chains of groups and
// trees of shared members, as INSERT ... SELECT statements so that a hundred thousand rows
// cost one statement each.
#pragma once

#include "load_test_db.h"

#include <cstdint>
#include <string>

namespace ostrel_test {

// Rows 1..count of a recursive counter, for INSERT ... SELECT.
inline std::string counting(std::int64_t count) {
    return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
           std::to_string(count) + ") ";
}

// Groups g1 .. g<groups>, each holding the next, the last holding `last` (a solid the caller
// writes, or "g1" to close a cycle). With deepestFirst the deepest group gets the lowest id, so
// a walk in id order meets the chain from its far end.
inline void writeChain(TestDb& db, int groups, const std::string& last, bool deepestFirst = false) {
    const std::string order = deepestFirst ? " ORDER BY i DESC" : " ORDER BY i";
    db.exec("INSERT INTO object (name, kind) " + counting(groups) +
            "SELECT 'g' || i, 'group' FROM n" + order);
    db.exec("INSERT INTO member (parent, seq, op, child) " + counting(groups) +
            "SELECT 'g' || i, 1, 'union', CASE WHEN i = " + std::to_string(groups) + " THEN '" +
            last + "' ELSE 'g' || (i + 1) END FROM n");
}

// Groups d0 .. d<levels-1>, each using the next `fanout` times (seq 1 .. fanout), the last
// using `leaf` (a solid the caller writes), so that d0 expands to fanout^levels leaves. With
// shifted, use k is moved k along x: identical neighbours would be one member to a selection.
inline void writeFanTree(TestDb& db, int levels, int fanout, const std::string& leaf,
                         bool shifted = false) {
    const std::string f = std::to_string(fanout);
    const std::string level = "((i - 1) / " + f + ")", use = "((i - 1) % " + f + ")";
    db.exec("INSERT INTO object (name, kind) " + counting(levels) +
            "SELECT 'd' || (i - 1), 'group' FROM n");
    db.exec("INSERT INTO member (parent, seq, op, child, matrix) " +
            counting(std::int64_t(levels) * fanout) + "SELECT 'd' || " + level + ", " + use +
            " + 1, 'union', CASE WHEN " + level + " = " + std::to_string(levels - 1) + " THEN '" +
            leaf + "' ELSE 'd' || (" + level + " + 1) END, " +
            (shifted ? "'[1,0,0,' || " + use + " || ',0,1,0,0,0,0,1,0,0,0,0,1]'" : "NULL") +
            " FROM n");
}

} // namespace ostrel_test
