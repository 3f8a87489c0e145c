// The benchmark's table: for every operation and size our figure, the
// figure of what it is held against (a floor: the fastest direct use doing
// the same work; or a peer: the usual Qt form on the same file), measured
// in the same run, their ratio and the target's limit; the flatness of our
// figures in size; and the figures file that later runs compare against.
#pragma once

#include <string>
#include <vector>

namespace nv::bench {

struct Row {
    long size = 0;
    std::string op;       // "Next", "Window Next [xcb]", "PG Edit+Post", ...
    double ours = 0;      // ns per operation, KiB for memory, instructions
    double other = 0;     // the same for what it is held against; 0: none
    std::string against;  // "sqlite3 floor", "bare window", "Qt manual", "libpq floor"
};

// A child process's figures on its standard output, one row a line:
// "op<TAB>ours<TAB>other<TAB>against"; the parent reads them back for size.
void PrintRows(const std::vector<Row>& rows);
std::vector<Row> ParseRows(long size, const std::string& text);

// Prints the table with every ratio and its limit, then the flatness of
// every figure in size (largest size against smallest); returns the number
// of targets missed.
int PrintTable(const std::vector<Row>& rows);
// Writes "size<TAB>op<TAB>ours<TAB>other<TAB>against" lines.
bool WriteFigures(const std::string& path, const std::vector<Row>& rows);
// Reads a figures file; empty when there is none.
std::vector<Row> ReadFigures(const std::string& path);
// Prints a warning for every figure of ours more than 25% above the
// baseline's.
void CompareWithBaseline(const std::vector<Row>& baseline, const std::vector<Row>& rows);

}  // namespace nv::bench
