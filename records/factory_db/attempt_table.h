// The factory database's table of attempts, qz_attempts: one row a record, one column a field
// by the record's own name. Every statement names its columns, so a column an administrator or
// a newer tool adds later breaks no older station; every value travels as a parameter.
#pragma once

#include "records/attempt_record.h"

#include <optional>
#include <string>
#include <vector>

// A column's value as text, as libpq takes and gives it; nullopt is SQL NULL (unknown).
using ColumnText = std::optional<std::string>;

struct AttemptColumn {
    const char *name;     // the record's field name
    const char *sql_type; // as CREATE TABLE gives it
    ColumnText (*get)(const AttemptRecord &record);
    // False when the text does not fit the field (a newer server's type, say).
    bool (*set)(const ColumnText &text, AttemptRecord *record);
    bool timestamp;       // read back through to_char, in the journal's UTC form
};

// Every column, in the record's order; attempt first.
const std::vector<AttemptColumn> &AttemptColumns();

// CREATE TABLE IF NOT EXISTS qz_attempts and its indexes (started, station, file_sha256,
// usb_serial), one statement each.
std::vector<std::string> CreateTableStatements();

// INSERT INTO qz_attempts (every column) VALUES ($1, ...), ($n, ...) ... ON CONFLICT (attempt)
// DO NOTHING, for `rows` records; the values are the parameters, row after row.
std::string InsertStatement(size_t rows);
std::vector<ColumnText> InsertParameters(const std::vector<AttemptRecord> &records);

// The SELECT list: every column by name, timestamps as 2026-12-16T10:15:45.123Z.
std::string SelectList();

// A row read with SelectList() back into a record; false when a value does not fit.
bool RecordFromRow(const std::vector<ColumnText> &row, AttemptRecord *record);

// "" when the record can go into the table, else why not (its key is no UUID, a time is no
// time): such a record would stop every record behind it, so it is set aside instead.
std::string UnfitForTable(const AttemptRecord &record);
