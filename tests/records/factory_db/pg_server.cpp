/*
 * Runs a real PostgreSQL server for one test by calling pg_ctl through the shell, and speaks SQL
 * to it through libpq. The constructor hands over to Create, which makes a folder, fills its data/
 * from a template cluster, picks a port and ends in Start; the destructor stops the server and
 * deletes the folder. root_, port_ and running_ carry the state between these steps, so Stop and
 * Start can follow each other on the same data and port. Query opens a new superuser connection
 * for each call and the role and database helpers build on it, while PgSession holds one
 * connection open.
 */
#include "tests/records/factory_db/pg_server.h"

#include "records/factory_db/attempt_table.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <pwd.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace factory_test {
namespace {

const std::string kBin = "/usr/lib/postgresql/15/bin/";

// Binding to port 0 makes the kernel choose an unused port, and getsockname reads it back. The
// socket is closed so that the server can bind the port itself; 0 comes back when either call
// fails.
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// A command as the server's owner: `postgres` when the tests run as root.
std::string AsPostgres(const std::string &command) {
    return ::geteuid() == 0 ? "runuser -u postgres -- " + command : command;
}

bool Shell(const std::string &command) {
    return std::system(command.c_str()) == 0;
}

} // namespace

std::string ReadText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

PgServer::PgServer() {
    Create();
}

// Kept apart from the constructor because the ASSERT macros return from the function, which they
// can do only in one that returns void.
void PgServer::Create() {
    char pattern[] = "/tmp/qz-pg.XXXXXX";
    if (!::mkdtemp(pattern)) {
        ADD_FAILURE() << "no temporary folder";
        return;
    }
    // Set only once the folder exists: an empty root_ tells the destructor that there is nothing
    // to stop or delete.
    root_ = pattern;
    // mkdtemp gives the folder to the caller alone, so under root it must be handed to `postgres`,
    // or the server could not reach its data, socket and log.
    if (::geteuid() == 0) {
        const passwd *postgres = ::getpwnam("postgres");
        ASSERT_NE(postgres, nullptr) << "no postgres user: install Debian's postgresql package";
        ASSERT_EQ(::chown(root_.c_str(), postgres->pw_uid, postgres->pw_gid), 0);
    }
    const char *fixture = std::getenv("QZ_PG_FIXTURE");
    std::string fixture_dir = fixture ? fixture : "";
    // A template counts as present only if its PG_VERSION can be opened.
    if (fixture_dir.empty() || !std::ifstream(fixture_dir + "/template/PG_VERSION")) {
        // Started by hand: a template of its own.
        fixture_dir = root_ + "/fixture";
        ASSERT_TRUE(Shell(std::string(QZ_PG_CLUSTER_SCRIPT) + " template " + fixture_dir))
            << "initdb failed: is Debian's postgresql package installed?";
    } else {
        std::ofstream(fixture_dir + "/servers", std::ios::app) << root_ << "/data\n";
    }
    // -a keeps owner and modes; PostgreSQL refuses a data folder that belongs to another user or
    // is open too widely.
    ASSERT_TRUE(Shell("cp -a " + fixture_dir + "/template " + root_ + "/data"));
    port_ = FreePort();
    Start();
}

PgServer::~PgServer() {
    if (root_.empty())
        return;
    // An immediate stop skips the final checkpoint, which is no loss as the data is deleted next.
    if (running_)
        Shell(AsPostgres(kBin + "pg_ctl -D " + root_ + "/data -m immediate -w stop") +
              " >/dev/null 2>&1");
    Shell("rm -rf " + root_);
}

// -k puts the Unix socket in root_, where AdminConnection looks for it, and -w waits until the
// server takes connections, so a caller can connect as soon as this returns.
void PgServer::Start() {
    const std::string options = "-p " + std::to_string(port_) + " -k " + root_;
    running_ = Shell(AsPostgres(kBin + "pg_ctl -D " + root_ + "/data -l " + root_ +
                                "/log -w -o '" + options + "' start") +
                     " >/dev/null");
    ASSERT_TRUE(running_) << "the test server did not start:\n" << ReadText(root_ + "/log");
}

// When pg_ctl fails, the assertion returns before running_ is cleared, so the destructor still
// tries to stop the server.
void PgServer::Stop() {
    ASSERT_TRUE(Shell(AsPostgres(kBin + "pg_ctl -D " + root_ + "/data -m fast -w stop") +
                      " >/dev/null"));
    running_ = false;
}

std::string PgServer::AdminConnection(const std::string &database) const {
    // libpq takes a host that begins with a slash as the folder of a Unix socket.
    return "host=" + root_ + " port=" + std::to_string(port_) +
           " user=postgres dbname=" + database + " client_encoding=UTF8";
}

std::string PgServer::Url(const std::string &user, const std::string &password,
                          const std::string &database) const {
    return "postgresql://" + user + ":" + password + "@127.0.0.1:" + std::to_string(port_) + "/" +
           database;
}

std::vector<std::vector<std::string>> PgServer::Query(const std::string &sql,
                                                      const std::string &database) const {
    std::vector<std::vector<std::string>> rows;
    PGconn *connection = PQconnectdb(AdminConnection(database).c_str());
    PGresult *result = PQexec(connection, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        ADD_FAILURE() << sql << ": " << PQerrorMessage(connection);
    // A statement without a result set, such as CREATE, skips the loop and gives no rows. The
    // cells are copied into strings before PQclear frees them.
    for (int row = 0; status == PGRES_TUPLES_OK && row < PQntuples(result); ++row) {
        rows.emplace_back();
        for (int column = 0; column < PQnfields(result); ++column)
            rows.back().push_back(PQgetvalue(result, row, column));
    }
    PQclear(result);
    PQfinish(connection);
    return rows;
}

void PgServer::AddStationRole(const std::string &user, const std::string &password) const {
    for (const std::string &statement : CreateTableStatements())
        Query(statement);
    // Roles belong to the whole server, not to one database, so AddDatabase only grants rights and
    // needs this role to exist already.
    Query("CREATE ROLE " + user + " LOGIN PASSWORD '" + password + "'");
    Query("GRANT INSERT, SELECT ON qz_attempts TO " + user);
}

void PgServer::AddDatabase(const std::string &name, const std::string &encoding,
                           const std::string &user) const {
    // PostgreSQL allows an encoding or locale that differs from the template's only when copying
    // template0.
    Query("CREATE DATABASE " + name + " ENCODING '" + encoding +
          "' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0");
    for (const std::string &statement : CreateTableStatements())
        Query(statement, name);
    Query("GRANT INSERT, SELECT ON qz_attempts TO " + user, name);
}

PgSession::PgSession(const std::string &conninfo) : connection_(PQconnectdb(conninfo.c_str())) {
    if (PQstatus(connection_) != CONNECTION_OK)
        ADD_FAILURE() << "no session: " << PQerrorMessage(connection_);
}

PgSession::~PgSession() {
    Close();
}

void PgSession::Run(const std::string &sql) {
    PGresult *result = PQexec(connection_, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        ADD_FAILURE() << sql << ": " << PQerrorMessage(connection_);
    PQclear(result);
}

// The null pointer makes a second call harmless, as when the destructor runs after an explicit
// Close: PQfinish ignores null.
void PgSession::Close() {
    PQfinish(connection_);
    connection_ = nullptr;
}

} // namespace factory_test
