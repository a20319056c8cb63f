#include "tools/flash/cli/config_file.h"

#include "platform/console/terminal.h"
#include "platform/console/utf8_text.h"
#include "tools/flash/cli/config_statements.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace {

// A config file is a page of settings; anything larger is not one (a device, a wrong path).
constexpr size_t kLargestConfigFile = 1 << 20;

constexpr const char *kSaveAsUtf8 = "：请以 UTF-8 编码保存（记事本：“另存为”，编码选 UTF-8）";

// The whole file, read by its name as the system takes it; "" or why not.
std::string ReadWhole(const std::string &path, std::string *text) {
    std::FILE *file = OpenForReading(path);
    if (!file)
        return std::strerror(errno);
    char chunk[65536];
    for (size_t got; text->size() <= kLargestConfigFile &&
                     (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        text->append(chunk, got);
    const int error = std::ferror(file) ? errno : 0;
    std::fclose(file);
    if (error != 0)
        return std::strerror(error);
    if (text->size() > kLargestConfigFile)
        return "超过 " + std::to_string(kLargestConfigFile) + " 字节，不是配置文件";
    return "";
}

// Notepad and PowerShell begin a UTF-8 file with one.
std::string_view WithoutByteOrderMark(std::string_view text) {
    constexpr std::string_view kMark = "\xEF\xBB\xBF";
    return text.substr(0, kMark.size()) == kMark ? text.substr(kMark.size()) : text;
}

int LineOf(std::string_view text, size_t offset) {
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + offset, '\n'));
}

// "" when the text is UTF-8; else why it is not, and what to do.
std::string EncodingFault(const std::string &path, std::string_view text) {
    if (text.rfind("\xFF\xFE", 0) == 0 || text.rfind("\xFE\xFF", 0) == 0)
        return "配置文件 " + path + " 是 UTF-16 编码的文本" + kSaveAsUtf8;
    const size_t valid = ValidUtf8Length(text);
    const size_t nul = text.find('\0');
    if (valid == text.size() && nul == std::string_view::npos)
        return "";
    const size_t at = std::min(valid, nul);
    return ConfigPlace(path, LineOf(text, at)) + "：不是 UTF-8 编码的文本（" +
           (at == nul ? "是 UTF-16 吗？" : "是 GBK 等“ANSI”编码吗？") + "）" + kSaveAsUtf8;
}

// What toml++ stopped at, said for the line: an array never closed is named where it opens
// (toml++ stops where the next key is no value), a key given twice as such.
std::string ParseFault(const std::string &path, std::string_view text,
                       const toml::parse_error &error) {
    const int line = static_cast<int>(error.source().begin.line);
    const std::vector<ConfigStatement> statements = ConfigStatements(text);
    for (const ConfigStatement &statement : statements)
        if (statement.unclosed && statement.line <= line)
            return ConfigPlace(path, statement.line) + " " + statement.key + "：数组没有以 ] 结束";
    const ConfigStatement *at = StatementAt(statements, line);
    const std::string key = at && !at->key.empty() ? " " + at->key : "";
    const std::string description(error.description());
    std::string reason = "不是有效的 TOML：" + description;
    if (description.find("cannot redefine existing") != std::string::npos)
        reason = "重复的键";
    else if (description.find("could not determine value type") != std::string::npos)
        reason = "无法识别的值（文本要加引号，开关写 true 或 false）";
    else if (description.find("parsing string: unescaped control characters") != std::string::npos)
        reason = "文本的引号没有在本行闭合";
    return ConfigPlace(path, line) + key + "：" + reason;
}

// A value as the command line gives it: a text as it is, anything else as TOML writes it.
std::string Word(const toml::node &node) {
    if (const toml::value<std::string> *text = node.as_string())
        return text->get();
    std::ostringstream out;
    node.visit([&out](const auto &value) { out << value; });
    return out.str();
}

void ReadValue(const toml::node &node, ConfigEntry *entry) {
    const toml::array *array = node.as_array();
    if (!array) {
        entry->values = {Word(node)};
        return;
    }
    for (const toml::node &item : *array) {
        if (item.is_array() || item.is_table()) {
            entry->fault = "数组里只能有文本、数字或 true/false";
            entry->values.clear();
            return;
        }
        entry->values.push_back(Word(item));
    }
}

std::vector<ConfigEntry> Entries(toml::table &table) {
    std::vector<ConfigEntry> entries;
    for (auto &&[key, node] : table) {
        ConfigEntry entry;
        entry.line = static_cast<int>(node.source().begin.line);
        entry.key = std::string(key.str());
        entry.table = node.is_table();
        if (!entry.table)
            ReadValue(node, &entry);
        toml::table alone;
        alone.insert(key, node);
        std::ostringstream text;
        text << alone;
        entry.text = text.str();
        entries.push_back(std::move(entry));
    }
    // toml++ keeps the keys in order of their names: the file's order is its lines'.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ConfigEntry &a, const ConfigEntry &b) { return a.line < b.line; });
    return entries;
}

ConfigFile Parse(const std::string &path, std::string_view text) {
    ConfigFile file;
    try {
        toml::table table = toml::parse(text, std::string_view(path));
        file.entries = Entries(table);
    } catch (const toml::parse_error &error) {
        file.fault = ParseFault(path, text, error);
    }
    return file;
}

} // namespace

std::string ConfigPlace(const std::string &path, int line) {
    return "配置文件 " + path + " 第 " + std::to_string(line) + " 行";
}

ConfigFile ReadConfigFile(const std::string &path) {
    std::string text;
    ConfigFile file;
    if (const std::string reason = ReadWhole(path, &text); !reason.empty())
        file.fault = "配置文件 " + path + " 无法读取：" + reason;
    else if (std::string fault = EncodingFault(path, text); !fault.empty())
        file.fault = std::move(fault);
    else
        file = Parse(path, WithoutByteOrderMark(text));
    return file;
}

ConfigFile ReadConfigEntry(const std::string &path, const std::string &text) {
    return Parse(path, text);
}
