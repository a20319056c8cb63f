/*
 * Maps AttemptRecord to the PostgreSQL table qz_attempts, with each value travelling as text or as
 * NULL. kColumns describes every column once, and the statement builders and converters walk it or
 * a selection of pointers into it. Placeholders, parameters and result cells are matched by
 * position alone, so InsertStatement and InsertParameters must get the same column selection, and
 * so must SelectList and RecordFromRow.
 */
#include "records/factory_db/attempt_table.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <regex>

namespace {

// Empty text becomes NULL. The timestamp columns depend on this, as PostgreSQL cannot read "" as a
// timestamptz.
ColumnText Text(const std::string &value) {
    return value.empty() ? ColumnText() : ColumnText(value);
}

// Cannot fail; the result is there so that text columns fit the same setter signature as the
// numeric ones.
bool SetText(const ColumnText &text, std::string *field) {
    *field = text.value_or("");
    return true;
}

// Whole numbers within [low, high]; NULL reads as 0, as the record's default.
template <typename T>
bool SetNumber(const ColumnText &text, T *field, long double low, long double high) {
    if (!text) {
        *field = 0;
        return true;
    }
    char *end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // refuse a good number.
    errno = 0;
    const long long value = std::strtoll(text->c_str(), &end, 10);
    // Empty text is tested separately because strtoll then leaves end at the terminator, as if all
    // had been read. "12x" stops at the x and is refused. ERANGE matters because an overflowing
    // text is clamped to the largest long long, which would pass the bound used for file_size.
    if (text->empty() || *end != '\0' || errno == ERANGE || value < low || value > high)
        return false;
    *field = static_cast<T>(value);
    return true;
}

template <typename T> bool SetUnsigned(const ColumnText &text, T *field) {
    return SetNumber(text, field, 0, std::numeric_limits<T>::max());
}

bool SetInt(const ColumnText &text, int *field) {
    return SetNumber(text, field, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

std::string Number(uint64_t value) {
    return std::to_string(value);
}

std::string Real(double value) {
    char text[40];
    // 17 significant digits bring a finite double back exactly: 0.1 is sent as 0.10000000000000001
    // and reads as 0.1 again.
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

bool SetReal(const ColumnText &text, double *field) {
    if (!text) {
        *field = 0;
        return true;
    }
    char *end = nullptr;
    *field = std::strtod(text->c_str(), &end);
    // The field is already written when this fails; RecordFromRow then throws its whole local
    // record away.
    return !text->empty() && *end == '\0';
}

// One line per column: its name, its type, and how the field goes to and from text.
#define QZ_TEXT_COLUMN(field, type, stamp)                                                     \
    {#field, type, [](const AttemptRecord &r) { return Text(r.field); },                       \
     [](const ColumnText &t, AttemptRecord *r) { return SetText(t, &r->field); }, stamp}
// The SQL type must hold the field's full unsigned range. A uint16_t reaches 65535, beyond
// smallint's 32767, so it takes integer; a uint32_t reaches 4294967295, beyond integer's
// 2147483647, so baud takes bigint.
#define QZ_UNSIGNED_COLUMN(field, type)                                                        \
    {#field, type, [](const AttemptRecord &r) { return ColumnText(Number(r.field)); },         \
     [](const ColumnText &t, AttemptRecord *r) { return SetUnsigned(t, &r->field); }, false}

// The order here sets the column order of the statements. Pointers to these elements are handed
// out as TableColumns, so the vector must not change once built. The last value of an entry marks
// a timestamp, which SelectList has to format.
const std::vector<AttemptColumn> kColumns = {
    QZ_TEXT_COLUMN(attempt, "uuid PRIMARY KEY", false),
    QZ_TEXT_COLUMN(started, "timestamptz", true),
    QZ_TEXT_COLUMN(ended, "timestamptz", true),
    QZ_TEXT_COLUMN(station, "text", false),
    QZ_TEXT_COLUMN(slot, "text", false),
    QZ_TEXT_COLUMN(port, "text", false),
    QZ_TEXT_COLUMN(device_path, "text", false),
    QZ_TEXT_COLUMN(usb_vid, "text", false),
    QZ_TEXT_COLUMN(usb_pid, "text", false),
    QZ_TEXT_COLUMN(usb_serial, "text", false),
    QZ_TEXT_COLUMN(usb_path, "text", false),
    QZ_TEXT_COLUMN(model, "text", false),
    QZ_TEXT_COLUMN(device_version, "text", false),
    QZ_TEXT_COLUMN(file, "text", false),
    {"file_size", "bigint",
     [](const AttemptRecord &r) { return ColumnText(Number(r.file_size)); },
     [](const ColumnText &t, AttemptRecord *r) {
         // bigint is signed, so the limit is that of int64_t although the field is a uint64_t.
         return SetNumber(t, &r->file_size, 0, std::numeric_limits<int64_t>::max());
     },
     false},
    QZ_TEXT_COLUMN(file_sha256, "text", false),
    QZ_UNSIGNED_COLUMN(file_crc16, "integer"),
    // Added with the record's image fields: a table made before lacks them (TableColumns).
    {"image_size", "bigint",
     [](const AttemptRecord &r) {
         // 0 stands for unknown and is stored as NULL, which SetNumber turns back into 0; a
         // file_size of 0 is stored as the number.
         return r.image_size ? ColumnText(Number(r.image_size)) : ColumnText();
     },
     [](const ColumnText &t, AttemptRecord *r) {
         return SetNumber(t, &r->image_size, 0, std::numeric_limits<int64_t>::max());
     },
     false},
    QZ_TEXT_COLUMN(image_sha256, "text", false),
    QZ_TEXT_COLUMN(image_format, "text", false),
    QZ_UNSIGNED_COLUMN(block_size, "integer"),
    QZ_UNSIGNED_COLUMN(baud, "bigint"),
    QZ_TEXT_COLUMN(result, "text", false),
    {"exit", "integer", [](const AttemptRecord &r) { return ColumnText(std::to_string(r.exit)); },
     [](const ColumnText &t, AttemptRecord *r) { return SetInt(t, &r->exit); }, false},
    QZ_TEXT_COLUMN(reason, "text", false),
    {"resends", "integer",
     [](const AttemptRecord &r) { return ColumnText(std::to_string(r.resends)); },
     [](const ColumnText &t, AttemptRecord *r) { return SetInt(t, &r->resends); }, false},
    {"seconds", "double precision",
     [](const AttemptRecord &r) { return ColumnText(Real(r.seconds)); },
     [](const ColumnText &t, AttemptRecord *r) { return SetReal(t, &r->seconds); }, false},
    QZ_TEXT_COLUMN(tool_version, "text", false),
};

#undef QZ_TEXT_COLUMN
#undef QZ_UNSIGNED_COLUMN

std::string ColumnNames(const TableColumns &columns) {
    std::string names;
    for (const AttemptColumn *column : columns)
        names += std::string(names.empty() ? "" : ", ") + column->name;
    return names;
}

} // namespace

const std::vector<AttemptColumn> &AttemptColumns() {
    return kColumns;
}

std::vector<std::string> CreateTableStatements() {
    // IF NOT EXISTS leaves an existing table as it is, so columns added to kColumns later reach it
    // only through AddMissingColumns.
    std::string table = "CREATE TABLE IF NOT EXISTS qz_attempts (";
    for (size_t i = 0; i < kColumns.size(); ++i)
        table += std::string(i ? ", " : "") + kColumns[i].name + " " + kColumns[i].sql_type;
    table += ")";
    // The table comes first because the index statements refer to it; they must be run in this
    // order.
    std::vector<std::string> statements{table};
    for (const char *column : {"started", "station", "file_sha256", "usb_serial"})
        statements.push_back(std::string("CREATE INDEX IF NOT EXISTS qz_attempts_") + column +
                             " ON qz_attempts (" + column + ")");
    return statements;
}

TableColumns AllColumns() {
    TableColumns all;
    for (const AttemptColumn &column : kColumns)
        all.push_back(&column);
    return all;
}

// The result follows the order of kColumns, whatever the order of names, and names that are not in
// kColumns are skipped.
TableColumns ColumnsNamed(const std::vector<std::string> &names) {
    TableColumns present;
    for (const AttemptColumn &column : kColumns)
        if (std::find(names.begin(), names.end(), column.name) != names.end())
            present.push_back(&column);
    return present;
}

std::string AddMissingColumns(const TableColumns &present) {
    std::string sql;
    // Columns are compared by address, so present must hold pointers into kColumns, as AllColumns
    // and ColumnsNamed return them. If only image_size and image_format are missing, one ALTER
    // TABLE adds both, separated by a comma. An empty result means there is nothing to run.
    for (const AttemptColumn &column : kColumns)
        if (std::find(present.begin(), present.end(), &column) == present.end())
            sql += std::string(sql.empty() ? "ALTER TABLE qz_attempts " : ", ") +
                   "ADD COLUMN IF NOT EXISTS " + column.name + " " + column.sql_type;
    return sql;
}

// Numbering runs on across rows: 2 rows of 3 columns give ($1, $2, $3), ($4, $5, $6). rows must be
// at least 1, or VALUES has nothing after it. PostgreSQL takes at most 65535 parameters in a
// statement, so with all 28 columns a batch may have up to 2340 rows.
std::string InsertStatement(size_t rows, const TableColumns &columns) {
    std::string sql = "INSERT INTO qz_attempts (" + ColumnNames(columns) + ") VALUES ";
    size_t parameter = 1;
    for (size_t row = 0; row < rows; ++row) {
        sql += row ? ", (" : "(";
        for (size_t i = 0; i < columns.size(); ++i)
            sql += (i ? ", $" : "$") + std::to_string(parameter++);
        sql += ")";
    }
    // A record whose attempt is already in the table is passed over and the stored row stays, so
    // sending a batch again does no harm. This relies on attempt being the primary key.
    return sql + " ON CONFLICT (attempt) DO NOTHING";
}

std::vector<ColumnText> InsertParameters(const std::vector<AttemptRecord> &records,
                                         const TableColumns &columns) {
    std::vector<ColumnText> values;
    values.reserve(records.size() * columns.size());
    // Record by record, then column by column, to match the numbering in InsertStatement: with 3
    // columns, the second record's first value is $4.
    for (const AttemptRecord &record : records)
        for (const AttemptColumn *column : columns)
            values.push_back(column->get(record));
    return values;
}

std::string SelectList(const TableColumns &columns) {
    std::string list;
    for (const AttemptColumn *column : columns) {
        const std::string name = column->name;
        std::string item = name;
        // A plain timestamptz would come back in the session's time zone and date style.
        // Converting to UTC first makes the literal Z true and gives the form the record uses,
        // with milliseconds. A NULL stays NULL and reads as "".
        if (column->timestamp)
            item = "to_char(" + name + " AT TIME ZONE 'UTC', " +
                   "'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')";
        else if (name == "attempt")
            item = "attempt::text";
        list += (list.empty() ? "" : ", ") + item;
    }
    return list;
}

bool RecordFromRow(const std::vector<ColumnText> &row, AttemptRecord *record,
                   const TableColumns &columns) {
    if (row.size() != columns.size())
        return false;
    // Fields whose columns were not selected keep their defaults, and *record changes only once
    // every cell has been accepted.
    AttemptRecord read;
    for (size_t i = 0; i < columns.size(); ++i)
        if (!columns[i]->set(row[i], &read))
            return false;
    *record = read;
    return true;
}

// Returns "" for a record that fits, else a message with the offending value or the record's key.
// The patterns are static, so they are compiled on the first call only, and regex_match requires
// the whole text to match.
std::string UnfitForTable(const AttemptRecord &record) {
    static const std::regex uuid("[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-"
                                 "[0-9a-fA-F]{4}-[0-9a-fA-F]{12}");
    // Takes T or a space before the time, up to six fraction digits (timestamptz keeps
    // microseconds) and an optional zone written as Z, +08, +0800 or +08:00.
    static const std::regex time("\\d{4}-\\d{2}-\\d{2}[T ]\\d{2}:\\d{2}:\\d{2}(\\.\\d{1,6})?"
                                 "(Z|[+-]\\d{2}(:?\\d{2})?)?");
    if (!std::regex_match(record.attempt, uuid))
        return "记录的 attempt 不是 UUID：\"" + record.attempt + "\"";
    // An empty time passes, since Text stores it as NULL.
    for (const std::string *stamp : {&record.started, &record.ended})
        if (!stamp->empty() && !std::regex_match(*stamp, time))
            return "记录 " + record.attempt + " 的时间无效：\"" + *stamp + "\"";
    // 9223372036854775807 is the largest value a bigint holds; a larger size is reported here.
    if (record.file_size > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return "记录 " + record.attempt + " 的 file_size 超出范围";
    return "";
}
