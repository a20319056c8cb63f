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

// The columns a statement names: every one, or those a table made by an older tool has.
using TableColumns = std::vector<const AttemptColumn *>;
TableColumns AllColumns();
// Those of ours whose names are among `names` (as the server lists a table's), in our order.
TableColumns ColumnsNamed(const std::vector<std::string> &names);
// ALTER TABLE qz_attempts ADD COLUMN IF NOT EXISTS ... for each of ours not in `present`; ""
// when none is missing. Only the table's owner may.
std::string AddMissingColumns(const TableColumns &present);

// CREATE TABLE IF NOT EXISTS qz_attempts and its indexes (started, station, file_sha256,
// usb_serial), one statement each.
std::vector<std::string> CreateTableStatements();

// INSERT INTO qz_attempts (the columns) VALUES ($1, ...), ($n, ...) ... ON CONFLICT (attempt)
// DO NOTHING, for `rows` records; the values are the parameters, row after row.
std::string InsertStatement(size_t rows, const TableColumns &columns = AllColumns());
std::vector<ColumnText> InsertParameters(const std::vector<AttemptRecord> &records,
                                         const TableColumns &columns = AllColumns());

// The SELECT list: the columns by name, timestamps as 2026-12-16T10:15:45.123Z.
std::string SelectList(const TableColumns &columns = AllColumns());

// A row read with SelectList(columns) back into a record, the fields of columns not read left
// unknown; false when a value does not fit.
bool RecordFromRow(const std::vector<ColumnText> &row, AttemptRecord *record,
                   const TableColumns &columns = AllColumns());

// "" when the record can go into the table, else why not (its key is no UUID, a time is no
// time): such a record would stop every record behind it, so it is set aside instead.
std::string UnfitForTable(const AttemptRecord &record);
