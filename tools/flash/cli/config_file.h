// A station's config file read as TOML, by toml++: quotes, escapes and `#` mean what TOML
// says (`station = "Line #3"` keeps its `#`, `"Z:\\fw.hex"` is one backslash). The file is
// opened by its UTF-16 name on Windows (a folder named in Chinese), and must be UTF-8, a
// byte-order mark allowed (Notepad's): a file saved as GBK ("ANSI") or UTF-16 is refused,
// saying so, never read with its texts garbled. Each fault names the file and, where it has
// one, the line and key.
#pragma once

#include <string>
#include <vector>

struct ConfigEntry {
    int line = 0;
    std::string key;
    bool table = false; // a [section], a dotted key or an inline table: no option's value
    std::vector<std::string> values; // as the command line gives them: an array's items each
    std::string fault;               // why no option can take the value; "" when one may
    std::string text;                // the entry alone, as TOML
};

struct ConfigFile {
    std::vector<ConfigEntry> entries; // in the order of their lines
    std::string fault;                // "" when the file was read, else why not
};

// The file's entries, or its fault: "配置文件 FILE 无法读取：…", "配置文件 FILE 第 N 行
// KEY：重复的键", an array never closed, a value TOML has no word for, a text that is not UTF-8.
ConfigFile ReadConfigFile(const std::string &path);

// An entry's `text` read back as a file of its own (named `path` in its faults).
ConfigFile ReadConfigEntry(const std::string &path, const std::string &text);

// "配置文件 FILE 第 N 行": where a fault is.
std::string ConfigPlace(const std::string &path, int line);
