// One connection to the factory database, through libpq. Every value travels as a
// parameter; every reason it gives has the password masked. Not shared between threads.
#pragma once

#include "records/factory_db/attempt_table.h"

#include <string>
#include <vector>

typedef struct pg_conn PGconn;

class FactoryLink {
public:
    // Connects, giving up after `timeout_s` (at least 2 s, libpq's least). A string that
    // sets its own connect_timeout keeps it.
    FactoryLink(const std::string &conninfo, int timeout_s);
    ~FactoryLink();
    FactoryLink(const FactoryLink &) = delete;
    FactoryLink &operator=(const FactoryLink &) = delete;

    // Whether the connection stands; after a failed call, whether it is the link that failed.
    bool Connected() const;
    // Why the last call failed, on one line, password masked.
    const std::string &Error() const { return error_; }

    // Creates qz_attempts and its indexes when the table is missing; a role without the
    // right to create it gets false and the reason, while an existing table needs no right.
    bool EnsureTable();

    enum class Outcome {
        Stored,     // every record is in the table (now or from before)
        LinkFailed, // the connection or the server failed: try again later
        Refused,    // the server refused the values themselves (a bad time, say)
    };
    // The records in one statement, all or none; ON CONFLICT (attempt) DO NOTHING makes a
    // repeat harmless.
    Outcome Insert(const std::vector<AttemptRecord> &records);

    // SELECT (every column by name) FROM qz_attempts [WHERE where] ORDER BY started, attempt,
    // with $1... in `where` bound to `values`. False and Error() on failure.
    bool Select(const std::string &where, const std::vector<ColumnText> &values,
                std::vector<AttemptRecord> *records);

private:
    // Which of our columns the table has. A table made by an older tool lacks those added
    // since: its owner adds them, any other role writes and reads the columns there are.
    bool LearnColumns();
    // Runs one statement; false and Error() when it does not end in `expected` status.
    bool Run(const std::string &sql, const std::vector<ColumnText> &values,
             std::vector<std::vector<ColumnText>> *rows = nullptr);

    std::string conninfo_;
    PGconn *connection_ = nullptr;
    std::string error_;
    std::string sqlstate_; // of the last failed statement, "" when the link failed
    TableColumns columns_ = AllColumns();
    bool columns_known_ = false;
};
