// Columns that text takes on a terminal: Chinese characters take two, so tables and
// progress lines line up only when padded and cut by columns, not bytes.
#pragma once

#include <string>
#include <vector>

size_t DisplayWidth(const std::string &utf8);
// Pads with spaces to `columns`.
std::string PadTo(const std::string &utf8, size_t columns);
// Cuts whole characters so that at most `columns` remain.
std::string CutTo(const std::string &utf8, size_t columns);

// A table for a terminal: rows of cells, the first row its heads.
using TextRows = std::vector<std::vector<std::string>>;
// Widens `widths` to every cell of `rows`, in columns: a column only ever grows, so that rows
// written a batch at a time still line up with those before.
void WidenColumns(const TextRows &rows, std::vector<size_t> *widths);
// One row as a line: each cell but the last padded to its column's width and followed by two
// spaces, however long the cell (a long name never runs into the next cell); no space at the
// end.
std::string ColumnsLine(const std::vector<std::string> &row, const std::vector<size_t> &widths);
// The rows lined up, each column as wide as its widest cell.
std::string ColumnsText(const TextRows &rows);
