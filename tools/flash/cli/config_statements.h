// Where a TOML text's statements begin and which key each sets, read only as far as quotes,
// comments and brackets go: toml++ names where it stopped, which for an array never closed is
// the next key's line, and names no key.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct ConfigStatement {
    int line = 0;          // where it begins
    std::string key;       // as written; "" for a [table] header or a line with no `=`
    bool unclosed = false; // its value opens an array whose ] never comes
};

std::vector<ConfigStatement> ConfigStatements(std::string_view text);

// The statement line `line` belongs to; nullptr when none begins at or before it.
const ConfigStatement *StatementAt(const std::vector<ConfigStatement> &statements, int line);
