// hostile.cpp: the hostile pictures' table, read from tests/fixtures/hostile/refusals.tsv.
#include "hostile.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace hostile {
namespace {

// Loads the table into rows and a text of complaints, then checks the rows against the folder's
// listing. Both public functions go through table(), so whichever is called first reads the file
// and later calls see the same rows. Bad lines are gathered as text and left out of the rows; they
// do not stop the read.
const char *const TABLE = "refusals.tsv";

// The table's rows, and what is wrong with its lines ("" when nothing).
struct Table {
    std::vector<Refusal> rows;
    std::string wrong;
};

Table read()
{
    Table t;
    std::ifstream f(std::string(DIR) + "/" + TABLE);
    if (!f) {
        t.wrong = std::string("cannot read ") + DIR + "/" + TABLE;
        return t;
    }
    int n = 0;
    for (std::string l; std::getline(f, l);) {
        n++;
        if (l.empty() || l[0] == '#')
            continue;
        const size_t tab = l.find('\t');
        // One tab with text on both sides: "a.jpg TAB reason" passes, while a line that starts or
        // ends with its tab or holds a second one does not. A trailing carriage return is refused
        // because it would become part of the reason.
        if (tab == 0 || tab == std::string::npos || tab + 1 == l.size() ||
            l.find('\t', tab + 1) != std::string::npos || l.back() == '\r') {
            t.wrong += std::string(TABLE) + " line " + std::to_string(n) +
                       " is not \"name TAB reason\": \"" + l + "\"; ";
            continue;
        }
        t.rows.push_back({l.substr(0, tab), l.substr(tab + 1)});
    }
    return t;
}

const Table &table()
{
    static const Table t = read();
    return t;
}

} // namespace

const char *const DIR = FIXTURES_DIR "/hostile";

const std::vector<Refusal> &refusals() { return table().rows; }

std::string mismatch()
{
    namespace fs = std::filesystem;
    std::string wrong = table().wrong;
    // Counts rows by name, so that a file listed twice shows as n > 1 below.
    std::map<std::string, int> rows;
    for (const Refusal &r : table().rows)
        rows[r.file]++;
    std::set<std::string> files;
    std::error_code ec;
    // With ec given, a folder that cannot be opened gives an empty loop, not an exception.
    for (const auto &e : fs::directory_iterator(DIR, ec)) {
        const std::string name = e.path().filename().string();
        if (name != "README.md" && name != TABLE)
            files.insert(name);
    }
    if (ec)
        wrong += std::string("cannot list ") + DIR + ": " + ec.message() + "; ";
    for (const std::string &f : files)
        if (!rows.count(f))
            wrong += f + " has no row in " + TABLE + "; ";
    for (const auto &[f, n] : rows) {
        if (!files.count(f))
            wrong += TABLE + std::string(" has a row for ") + f + ", which is not in the folder; ";
        if (n > 1)
            wrong += f + " has " + std::to_string(n) + " rows; ";
    }
    return wrong;
}

} // namespace hostile
