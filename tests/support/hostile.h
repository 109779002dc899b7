// hostile.h: the hostile pictures of tests/fixtures/hostile and the reason every
// build refuses each one with, as the folder's refusals.tsv lists them: the one
// place they are written, which the unit and end-to-end tests read.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace hostile {

// One row of the table: a file of the folder, and the whole reason a build gives
// when it refuses it (the game writes "hopswap: cannot draw <name>: <reason>").
struct Refusal {
    std::string file;
    std::string reason;
};

// A row, as a test case's parameter is shown: its file.
inline void PrintTo(const Refusal &r, std::ostream *os) { *os << r.file; }

// The folder.
extern const char *const DIR;
// The table's rows, in its order (read once); none when it cannot be read.
const std::vector<Refusal> &refusals();
// What keeps the table and the folder apart: a file of the folder (but README.md
// and refusals.tsv) without a row, a row without a file, a file with two rows, a
// line that is neither a comment nor "name TAB reason", a table that cannot be
// read; "" when they match.
std::string mismatch();

} // namespace hostile
