// Columns that text takes on a terminal: Chinese characters take two, so tables and
// progress lines line up only when padded and cut by columns, not bytes.
#pragma once

#include <string>

size_t DisplayWidth(const std::string &utf8);
// Pads with spaces to `columns`.
std::string PadTo(const std::string &utf8, size_t columns);
// Cuts whole characters so that at most `columns` remain.
std::string CutTo(const std::string &utf8, size_t columns);
