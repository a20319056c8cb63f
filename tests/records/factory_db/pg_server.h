// A throw-away PostgreSQL 15 server for one test: a copy of the run's template cluster
// (pg_cluster.sh), its own Unix socket folder and a free port on 127.0.0.1, stopped and
// removed when the object goes (a server left by a killed test is stopped by the ctest
// fixture's clean-up). Without the run's template (a test program started by hand) it makes
// its own with initdb.
#pragma once

#include <string>
#include <vector>

typedef struct pg_conn PGconn;

namespace factory_test {

class PgServer {
public:
    PgServer();  // copies the cluster and starts it; ADD_FAILURE when it cannot
    ~PgServer(); // stops it at once and removes its folder
    PgServer(const PgServer &) = delete;
    PgServer &operator=(const PgServer &) = delete;

    bool Running() const { return running_; }
    void Start();
    void Stop(); // a fast shutdown: connections are cut

    int port() const { return port_; }
    // The superuser over the Unix socket (trusted), texts in UTF-8: for the tests' own set-up
    // and checks.
    std::string AdminConnection(const std::string &database = "postgres") const;
    // A URL over TCP on 127.0.0.1, as a station would name the server.
    std::string Url(const std::string &user, const std::string &password,
                    const std::string &database = "postgres") const;

    // Runs SQL as the superuser; the rows, each cell as text ("" for NULL). ADD_FAILURE and
    // no rows when it fails.
    std::vector<std::vector<std::string>> Query(const std::string &sql,
                                                const std::string &database = "postgres") const;
    // A database in `encoding` (its collation and character type C, which every encoding
    // takes) holding qz_attempts, open to the role `user` as AddStationRole opens it.
    void AddDatabase(const std::string &name, const std::string &encoding,
                     const std::string &user) const;
    // A login role with a password and the station's rights: INSERT and SELECT on
    // qz_attempts (created by the superuser first).
    void AddStationRole(const std::string &user, const std::string &password) const;

private:
    void Create();

    std::string root_; // the server's folder: data/, its socket, its log
    int port_ = 0;
    bool running_ = false;
};

// One session of its own, kept open until the object goes: what an administrator's psql
// holds (a transaction with a lock, say) while the tool runs.
class PgSession {
public:
    explicit PgSession(const std::string &conninfo);
    ~PgSession();
    PgSession(const PgSession &) = delete;
    PgSession &operator=(const PgSession &) = delete;
    // Runs SQL; ADD_FAILURE when it fails.
    void Run(const std::string &sql);
    void Close(); // ends the session, and any transaction it holds with it

private:
    PGconn *connection_ = nullptr;
};

// The text of a file, "" when missing.
std::string ReadText(const std::string &path);

} // namespace factory_test
