#include "records/factory_db/factory_link.h"

#include "records/factory_db/connection_text.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstdlib>
#include <poll.h>

namespace {

std::string OneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// How long one wait on the socket lasts at most: how soon a stop or a deadline is seen.
constexpr std::chrono::milliseconds kSlice(50);

// The connect_timeout the connection has, from the string or from our default.
int ConnectTimeout(PGconn *connection, int fallback) {
    PQconninfoOption *options = PQconninfo(connection);
    int seconds = fallback;
    for (PQconninfoOption *option = options; option && option->keyword; ++option)
        if (std::string(option->keyword) == "connect_timeout" && option->val)
            seconds = std::max(2, std::atoi(option->val));
    PQconninfoFree(options);
    return seconds;
}

} // namespace

FactoryLink::FactoryLink(const std::string &conninfo, int timeout_s, Clock::time_point deadline,
                         const std::atomic<bool> *stop)
    : conninfo_(conninfo), deadline_(deadline), stop_(stop) {
    Connect(timeout_s);
}

FactoryLink::~FactoryLink() {
    PQfinish(connection_);
}

void FactoryLink::Connect(int timeout_s) {
    // Defaults first: the string, expanded last, overrides what it sets itself. The TCP
    // settings notice a network gone within seconds instead of the system's minutes. The
    // encoding comes after the string: the journal's texts are UTF-8, whatever it says.
    const std::string timeout = std::to_string(std::max(2, timeout_s));
    const std::string user_timeout = std::to_string(std::max(2, timeout_s) * 1000);
    const char *keywords[] = {"connect_timeout",
                              "tcp_user_timeout",
                              "keepalives_idle",
                              "keepalives_interval",
                              "keepalives_count",
                              "application_name",
                              "dbname",
                              "client_encoding",
                              nullptr};
    const char *values[] = {timeout.c_str(), user_timeout.c_str(), "5",    "2",    "3",
                            "qz-flash",      conninfo_.c_str(),    "UTF8", nullptr};
    connection_ = PQconnectStartParams(keywords, values, 1);
    const Clock::time_point give_up = std::min(
        deadline_,
        Clock::now() + std::chrono::seconds(ConnectTimeout(connection_, std::max(2, timeout_s))));
    // The connection is made without blocking, so that a stop or the deadline ends it.
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    while (connection_ && PQstatus(connection_) != CONNECTION_BAD && state != PGRES_POLLING_OK &&
           state != PGRES_POLLING_FAILED) {
        const Waited waited = Wait(state == PGRES_POLLING_READING ? POLLIN : POLLOUT, give_up);
        if (waited == Waited::GaveUp) {
            Drop(std::string("无法连接工厂数据库：") + (Stopped() ? "已停止" : "连接超时"));
            return;
        }
        if (waited == Waited::Ready)
            state = PQconnectPoll(connection_);
    }
    if (!Connected()) {
        error_ = "无法连接工厂数据库：" +
                 OneLine(WithoutPassword(PQerrorMessage(connection_), conninfo_));
        return;
    }
    PQsetnonblocking(connection_, 1);
    // The session's own time-outs: a statement the tool gave up on ends on the server too.
    if (!Run("SELECT set_config('statement_timeout', $1, false), "
             "set_config('lock_timeout', $2, false)",
             {std::to_string(kStatementTimeoutSeconds) + "s",
              std::to_string(kLockTimeoutSeconds) + "s"}))
        Drop(error_);
}

bool FactoryLink::Connected() const {
    return connection_ && PQstatus(connection_) == CONNECTION_OK;
}

bool FactoryLink::Stopped() const {
    return stop_ && stop_->load();
}

FactoryLink::Waited FactoryLink::Wait(short events, Clock::time_point until) {
    const Clock::time_point now = Clock::now();
    out_of_time_ = !Stopped() && now >= until;
    if (Stopped() || out_of_time_)
        return Waited::GaveUp;
    pollfd socket{PQsocket(connection_), events, 0};
    const auto slice = std::min<Clock::duration>(until - now, kSlice);
    const int ready = ::poll(
        &socket, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(slice).count()));
    return ready > 0 ? Waited::Ready : Waited::Idle;
}

bool FactoryLink::AwaitResult() {
    for (;;) {
        const int flushed = PQflush(connection_);
        if (flushed < 0 || !PQconsumeInput(connection_)) {
            Drop("工厂数据库：" + OneLine(WithoutPassword(PQerrorMessage(connection_), conninfo_)));
            return false;
        }
        if (flushed == 0 && !PQisBusy(connection_))
            return true;
        if (Wait(POLLIN | (flushed ? POLLOUT : 0), deadline_) == Waited::GaveUp) {
            Drop(std::string("工厂数据库：") +
                 (Stopped() ? "已停止" : "语句未在时限内完成，已断开（记录留待下次上传）"));
            return false;
        }
    }
}

void FactoryLink::Drop(const std::string &reason) {
    PQfinish(connection_);
    connection_ = nullptr;
    error_ = reason;
    sqlstate_.clear();
}

std::string FactoryLink::ServerError(const PGresult *result) const {
    const char *sqlstate = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    const std::string state = sqlstate ? sqlstate : "";
    std::string plain;
    if (state == "22P05") { // a character the database's encoding has none for
        const char *encoding = PQparameterStatus(connection_, "server_encoding");
        plain = std::string("数据库的编码是 ") + (encoding ? encoding : "?") +
                "，存不下中文：请改用 UTF8 编码的数据库（CREATE DATABASE … ENCODING 'UTF8'）；";
    } else if (state == "55P03") {
        plain = "qz_attempts 被其他会话锁住，" + std::to_string(kLockTimeoutSeconds) +
                " 秒内未能写入；";
    } else if (state == "57014") {
        plain =
            "语句 " + std::to_string(kStatementTimeoutSeconds) + " 秒内未完成，已被服务器取消；";
    }
    // The server's own sentence, without the row it quotes in its details.
    const char *primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
    const std::string message = primary ? primary : PQerrorMessage(connection_);
    return "工厂数据库：" + plain + OneLine(WithoutPassword(message, conninfo_));
}

bool FactoryLink::Run(const std::string &sql, const std::vector<ColumnText> &values,
                      std::vector<std::vector<ColumnText>> *rows) {
    if (!Connected()) {
        sqlstate_.clear();
        return false;
    }
    std::vector<const char *> pointers;
    pointers.reserve(values.size());
    for (const ColumnText &value : values)
        pointers.push_back(value ? value->c_str() : nullptr);
    if (!PQsendQueryParams(connection_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                           pointers.data(), nullptr, nullptr, 0)) {
        Drop("工厂数据库：" + OneLine(WithoutPassword(PQerrorMessage(connection_), conninfo_)));
        return false;
    }
    // Every result up to the end of the statement; the first one tells.
    PGresult *result = nullptr;
    for (;;) {
        if (!AwaitResult()) {
            PQclear(result);
            return false;
        }
        PGresult *next = PQgetResult(connection_);
        if (!next)
            break;
        if (result)
            PQclear(next);
        else
            result = next;
    }
    const ExecStatusType status = PQresultStatus(result);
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
        sqlstate_ = state && Connected() ? state : "";
        error_ = ServerError(result);
    }
    PQclear(result);
    return good;
}

bool FactoryLink::EnsureTable() {
    std::vector<std::vector<ColumnText>> rows;
    if (!Run("SELECT to_regclass('qz_attempts') IS NOT NULL", {}, &rows))
        return false;
    if (rows.empty() || rows[0][0] != ColumnText("t"))
        for (const std::string &statement : CreateTableStatements())
            if (!Run(statement, {}))
                return false;
    return LearnColumns();
}

bool FactoryLink::LearnColumns() {
    std::vector<std::vector<ColumnText>> rows;
    if (!Run("SELECT a.attname, pg_has_role(c.relowner, 'USAGE') FROM pg_class c "
             "JOIN pg_attribute a ON a.attrelid = c.oid WHERE c.oid = to_regclass('qz_attempts') "
             "AND a.attnum > 0 AND NOT a.attisdropped",
             {}, &rows))
        return false;
    if (rows.empty())
        return true; // no table: the statement that needs it will say so
    std::vector<std::string> names;
    for (const std::vector<ColumnText> &row : rows)
        names.push_back(row[0].value_or(""));
    columns_ = ColumnsNamed(names);
    const std::string add = AddMissingColumns(columns_);
    if (!add.empty() && rows[0][1] == ColumnText("t") && Run(add, {}))
        columns_ = AllColumns();
    columns_known_ = true;
    return true;
}

FactoryLink::Outcome FactoryLink::Insert(const std::vector<AttemptRecord> &records) {
    if (records.empty())
        return Outcome::Stored;
    if (Run(InsertStatement(records.size(), columns_), InsertParameters(records, columns_)))
        return Outcome::Stored;
    // A data exception (22) or a broken constraint (23) is about the values; anything else
    // (the link, the server, a right missing) may pass by itself or by an administrator.
    const std::string kind = sqlstate_.substr(0, 2);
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
