// The factory database's connection string (a URL, postgresql://qz@mes-db/factory, or
// libpq's key=value form) as it may be shown: its password never is.
#pragma once

#include <string>

// The string with its password, wherever it was given (the URL's user:password@, a
// ?password= or a password= key), replaced by ****.
std::string ShownConnection(const std::string &conninfo);

// `text` (a reason from libpq or the server) with every occurrence of the connection's
// password replaced by ****.
std::string WithoutPassword(const std::string &text, const std::string &conninfo);

// Whether the string itself holds a password (rather than PGPASSWORD or a password file).
bool HoldsPassword(const std::string &conninfo);

// "" when libpq reads the string, else why not: where it is malformed, never what its
// password is (the parts of libpq's reason the shown string does not hold are masked).
std::string CheckConnection(const std::string &conninfo);
