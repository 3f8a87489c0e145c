// The benchmark's table: our figure, the floor and their ratio for every
// operation and size, with the targets they are held to; the figures file
// that later runs compare against.
#pragma once

#include <string>
#include <vector>

namespace nv::bench {

struct Row {
    long size = 0;
    std::string op;
    double ours = 0;   // ns per operation, or KiB for memory
    double floor = 0;  // the same for the floor; 0 when there is none
};

// Prints the table, each ratio against its limit, and the checks of
// flatness in size and the absolute comparisons; returns the number of
// targets missed.
int PrintTable(const std::vector<Row>& rows);
// Writes "size<TAB>op<TAB>ours<TAB>floor" lines.
bool WriteFigures(const std::string& path, const std::vector<Row>& rows);
// Reads a figures file; empty when there is none.
std::vector<Row> ReadFigures(const std::string& path);
// Prints a warning for every figure more than 25% above the baseline's.
void CompareWithBaseline(const std::vector<Row>& baseline, const std::vector<Row>& rows);

}  // namespace nv::bench
