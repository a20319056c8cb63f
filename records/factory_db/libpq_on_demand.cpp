#include "records/factory_db/libpq_on_demand.h"

#include <libpq-fe.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The library's soname, as Debian's libpq5 installs it.
constexpr char kLibpq[] = "libpq.so.5";

struct Loaded {
    void *handle = nullptr;
    std::string error;
};

const Loaded &Library() {
    static const Loaded loaded = [] {
        Loaded result;
        result.handle = dlopen(kLibpq, RTLD_NOW | RTLD_LOCAL);
        if (!result.handle) {
            const char *why = dlerror();
            result.error = why ? why : kLibpq;
        }
        return result;
    }();
    return loaded;
}

// A function of libpq, the library loaded on the first call if need be. qz-flash asks
// LoadLibpq() (CheckFactoryDb) before any use and refuses the run with its reason, so a
// missing library or function here is a broken installation: said plainly, never guessed.
void *Symbol(const char *name) {
    const Loaded &library = Library();
    void *symbol = library.handle ? dlsym(library.handle, name) : nullptr;
    if (!symbol) {
        std::fprintf(stderr, "qz-flash: %s: %s\n", name,
                     library.handle ? "libpq 中没有这个函数" : library.error.c_str());
        std::abort();
    }
    return symbol;
}

} // namespace

std::string LoadLibpq() {
    const Loaded &library = Library();
    return library.handle ? "" : "无法加载 PostgreSQL 客户端库（" + library.error + "）";
}

// Each function looks its libpq original up once, on its first call. PQconnectdb and PQexec
// serve the tests' own sessions.
#define QZ_LIBPQ(result, name, parameters, arguments)                                         \
    extern "C" result name parameters {                                                       \
        static const auto original = reinterpret_cast<decltype(&name)>(Symbol(#name));        \
        return original arguments;                                                            \
    }

QZ_LIBPQ(void, PQclear, (PGresult * res), (res))
QZ_LIBPQ(PostgresPollingStatusType, PQconnectPoll, (PGconn * conn), (conn))
QZ_LIBPQ(PGconn *, PQconnectStartParams,
         (const char *const *keywords, const char *const *values, int expand_dbname),
         (keywords, values, expand_dbname))
QZ_LIBPQ(PGconn *, PQconnectdb, (const char *conninfo), (conninfo))
QZ_LIBPQ(PQconninfoOption *, PQconninfo, (PGconn * conn), (conn))
QZ_LIBPQ(void, PQconninfoFree, (PQconninfoOption * options), (options))
QZ_LIBPQ(PQconninfoOption *, PQconninfoParse, (const char *conninfo, char **errmsg),
         (conninfo, errmsg))
QZ_LIBPQ(int, PQconsumeInput, (PGconn * conn), (conn))
QZ_LIBPQ(char *, PQerrorMessage, (const PGconn *conn), (conn))
QZ_LIBPQ(PGresult *, PQexec, (PGconn * conn, const char *query), (conn, query))
QZ_LIBPQ(void, PQfinish, (PGconn * conn), (conn))
QZ_LIBPQ(int, PQflush, (PGconn * conn), (conn))
QZ_LIBPQ(void, PQfreemem, (void *ptr), (ptr))
QZ_LIBPQ(PGresult *, PQgetResult, (PGconn * conn), (conn))
QZ_LIBPQ(int, PQgetisnull, (const PGresult *res, int row, int field), (res, row, field))
QZ_LIBPQ(char *, PQgetvalue, (const PGresult *res, int row, int field), (res, row, field))
QZ_LIBPQ(int, PQisBusy, (PGconn * conn), (conn))
QZ_LIBPQ(int, PQnfields, (const PGresult *res), (res))
QZ_LIBPQ(int, PQntuples, (const PGresult *res), (res))
QZ_LIBPQ(const char *, PQparameterStatus, (const PGconn *conn, const char *name), (conn, name))
QZ_LIBPQ(char *, PQresultErrorField, (const PGresult *res, int code), (res, code))
QZ_LIBPQ(ExecStatusType, PQresultStatus, (const PGresult *res), (res))
QZ_LIBPQ(int, PQsendQueryParams,
         (PGconn * conn, const char *command, int count, const Oid *types,
          const char *const *values, const int *lengths, const int *formats, int result_format),
         (conn, command, count, types, values, lengths, formats, result_format))
QZ_LIBPQ(int, PQsetnonblocking, (PGconn * conn, int arg), (conn, arg))
QZ_LIBPQ(int, PQsocket, (const PGconn *conn), (conn))
QZ_LIBPQ(ConnStatusType, PQstatus, (const PGconn *conn), (conn))
