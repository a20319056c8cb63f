// libpq is loaded the first time the factory database is used, not when a program starts:
// with the libraries it brings (TLS, Kerberos, LDAP) it adds about 11 ms to every start of
// qz-flash, most of which would otherwise run before an upgrade's first block. The PQ*
// functions this library calls are defined in libpq_on_demand.cpp and forward to libpq.
#pragma once

#include <string>

// "" once libpq is loaded (loading it the first time), or why it cannot be.
std::string LoadLibpq();
