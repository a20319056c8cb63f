// The records the factory database refused, and the journal's lines that could not be read,
// kept beside the journal in attempts.jsonl.refused (one JSON object a line, each with its
// reason) until they go in. Its name, its count and the note `log --summary` gives of it:
// read on any system, since a journal on a shared folder is forwarded from another.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// The side file of `journal_path`.
std::string RefusedRecordsPath(const std::string &journal_path);

// How many are kept there (its lines); 0 when there is no such file.
uint64_t CountRefusedRecords(const std::string &journal_path);

// "N 条记录被工厂数据库拒收，另存于 FILE" when the journal has refused records; "" otherwise.
std::string RefusedLine(uint64_t refused, const std::string &journal_path);

// For `log --summary`: a line saying how many records of the journal wait aside, none when
// none do; with `json`, {"refused": {"count": N, "file": FILE}}.
void PrintRefusedNote(std::FILE *out, const std::string &journal_path, bool json);
