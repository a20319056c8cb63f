/*
 * Holds one libpq connection and sends every statement through Run, which turns results into rows
 * and failures into a masked error_ and a sqlstate_. The set of columns the table really has is
 * learned by EnsureTable, or by the first Select, and kept in columns_. Insert does not learn it:
 * before EnsureTable it names all of our columns, which a table made by an older tool may lack.
 * Insert then reads sqlstate_ to tell refused values from a failed link.
 */
#include "records/factory_db/factory_link.h"

#include "records/factory_db/connection_text.h"

#include <libpq-fe.h>

#include <algorithm>

namespace {

std::string OneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

} // namespace

FactoryLink::FactoryLink(const std::string &conninfo, int timeout_s) : conninfo_(conninfo) {
    // Defaults first: the string, expanded last, overrides what it sets itself. The TCP
    // settings notice a network gone within seconds instead of the system's minutes.
    const std::string timeout = std::to_string(std::max(2, timeout_s));
    // The same limit in milliseconds: a timeout of 10 gives "10" above and "10000" here, and a
    // timeout of 1 is raised to 2 and gives "2000".
    const std::string user_timeout = std::to_string(std::max(2, timeout_s) * 1000);
    const char *keywords[] = {"connect_timeout", "tcp_user_timeout", "keepalives_idle",
                              "keepalives_interval", "keepalives_count", "application_name",
                              "dbname", nullptr};
    const char *values[] = {timeout.c_str(), user_timeout.c_str(), "5", "2", "3", "qz-flash",
                            conninfo.c_str(), nullptr};
    // The last argument, 1, makes libpq expand dbname as a whole connection string; with 0 it
    // would be taken as a plain database name.
    connection_ = PQconnectdbParams(keywords, values, 1);
    if (!Connected())
        error_ = "无法连接工厂数据库：" +
                 OneLine(WithoutPassword(PQerrorMessage(connection_), conninfo_));
}

FactoryLink::~FactoryLink() {
    // libpq wants PQfinish even after a failed connect, and it accepts null.
    PQfinish(connection_);
}

bool FactoryLink::Connected() const {
    // libpq returns a null connection when it cannot allocate one, hence the first test.
    return connection_ && PQstatus(connection_) == CONNECTION_OK;
}

bool FactoryLink::Run(const std::string &sql, const std::vector<ColumnText> &values,
                      std::vector<std::vector<ColumnText>> *rows) {
    // The pointers reach into `values`, which has to stay unchanged until PQexecParams returns; a
    // null pointer sends SQL NULL, unlike an empty string.
    std::vector<const char *> pointers;
    pointers.reserve(values.size());
    for (const ColumnText &value : values)
        pointers.push_back(value ? value->c_str() : nullptr);
    PGresult *result = PQexecParams(connection_, sql.c_str(), static_cast<int>(values.size()),
                                    nullptr, pointers.data(), nullptr, nullptr, 0);
    const ExecStatusType status = PQresultStatus(result);
    // A statement without rows, such as CREATE or INSERT, ends in COMMAND_OK, and a SELECT in
    // TUPLES_OK, even with no row found.
    const bool good = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (good && rows) {
        const int columns = PQnfields(result);
        for (int row = 0; row < PQntuples(result); ++row) {
            std::vector<ColumnText> cells;
            for (int column = 0; column < columns; ++column)
                cells.push_back(PQgetisnull(result, row, column)
                                    ? ColumnText()
                                    : ColumnText(PQgetvalue(result, row, column)));
            rows->push_back(std::move(cells));
        }
    }
    if (!good) {
        const char *state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
        // The code is kept only while the connection stands, so a link that broke is not taken for
        // refused values. It is copied here because `state` points into the result, which PQclear
        // frees.
        sqlstate_ = state && Connected() ? state : "";
        error_ = "工厂数据库：" + OneLine(WithoutPassword(PQerrorMessage(connection_), conninfo_));
    }
    PQclear(result);
    return good;
}

bool FactoryLink::EnsureTable() {
    std::vector<std::vector<ColumnText>> rows;
    if (!Run("SELECT to_regclass('qz_attempts') IS NOT NULL", {}, &rows))
        return false;
    // to_regclass gives NULL for a missing table, so the answer is "f" and the table is created;
    // an existing one skips the CREATE statements and the rights they need.
    if (rows.empty() || rows[0][0] != ColumnText("t"))
        for (const std::string &statement : CreateTableStatements())
            if (!Run(statement, {}))
                return false;
    return LearnColumns();
}

bool FactoryLink::LearnColumns() {
    std::vector<std::vector<ColumnText>> rows;
    // Positive attnum leaves out the server's system columns, and attisdropped those removed by
    // ALTER TABLE. The second value, the same in every row, says whether our role has the rights
    // of the table's owner.
    if (!Run("SELECT a.attname, pg_has_role(c.relowner, 'USAGE') FROM pg_class c "
             "JOIN pg_attribute a ON a.attrelid = c.oid WHERE c.oid = to_regclass('qz_attempts') "
             "AND a.attnum > 0 AND NOT a.attisdropped",
             {}, &rows))
        return false;
    // columns_known_ stays false here, so a later Select looks again.
    if (rows.empty())
        return true; // no table: the statement that needs it will say so
    std::vector<std::string> names;
    for (const std::vector<ColumnText> &row : rows)
        names.push_back(row[0].value_or(""));
    columns_ = ColumnsNamed(names);
    const std::string add = AddMissingColumns(columns_);
    // A failed ALTER is no failure of this method: columns_ keeps the columns found, and work goes
    // on with those.
    if (!add.empty() && rows[0][1] == ColumnText("t") && Run(add, {}))
        columns_ = AllColumns();
    columns_known_ = true;
    return true;
}

FactoryLink::Outcome FactoryLink::Insert(const std::vector<AttemptRecord> &records) {
    if (records.empty())
        return Outcome::Stored;
    // Both calls must get the same columns_, or the $ numbers would no longer match the values.
    // One bad value refuses the whole batch, so Refused does not tell which record it was.
    if (Run(InsertStatement(records.size(), columns_), InsertParameters(records, columns_)))
        return Outcome::Stored;
    // A data exception (22) or a broken constraint (23) is about the values; anything else
    // (the link, the server, a right missing) may pass by itself or by an administrator.
    const std::string kind = sqlstate_.substr(0, 2);
    // A state of "22007" gives "22" and so Refused; the empty state of a broken link gives "" and
    // so LinkFailed.
    return kind == "22" || kind == "23" ? Outcome::Refused : Outcome::LinkFailed;
}

bool FactoryLink::Select(const std::string &where, const std::vector<ColumnText> &values,
                         std::vector<AttemptRecord> *records) {
    if (!columns_known_ && !LearnColumns())
        return false;
    std::vector<std::vector<ColumnText>> rows;
    const std::string sql = "SELECT " + SelectList(columns_) + " FROM qz_attempts" +
                            (where.empty() ? "" : " WHERE " + where) +
                            " ORDER BY started, attempt";
    if (!Run(sql, values, &rows))
        return false;
    // Records are appended one by one to what the caller's vector already holds, so those read
    // before a bad row stay in it.
    for (const std::vector<ColumnText> &row : rows) {
        AttemptRecord record;
        if (!RecordFromRow(row, &record, columns_)) {
            error_ = "工厂数据库：qz_attempts 的一行无法读取";
            return false;
        }
        records->push_back(record);
    }
    return true;
}
