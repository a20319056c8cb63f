#include "tools/flash/cli/station_config.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

namespace {

// One entry of the file: a key and its value, an array over several lines joined into one.
struct Entry {
    int line = 0;
    std::string text;      // on one line, as CLI11 reads it
    bool section = false;  // a [section] line, which a station's file has no use for
    bool unclosed = false; // an array that no line closes
};

// What CLI11 reads of a line: up to its comment, trimmed.
std::string WithoutComment(const std::string &line) {
    return CLI::detail::trim_copy(line.substr(0, line.find('#')));
}

// The value on an entry's first line.
std::string ValueOf(const std::string &text) {
    const size_t equals = text.find('=');
    return equals == std::string::npos ? "" : WithoutComment(text.substr(equals + 1));
}

// The entries of a file where CLI11 finds them: lines shorter than 3 characters and comments
// are none. CLI11 reads an array over several lines only when its first value follows the
// '[' and no comment follows a value, so an array is joined here into one line, comments left
// out, as TOML allows it to be written.
std::vector<Entry> ReadEntries(std::istream &input) {
    std::vector<Entry> entries;
    std::string line;
    for (int number = 1; std::getline(input, line); ++number) {
        const std::string text = CLI::detail::trim_copy(line);
        if (text.size() < 3 || text.front() == '#' || text.front() == ';')
            continue;
        Entry entry{number, text, text.front() == '[' && text.back() == ']'};
        std::string value = ValueOf(text);
        if (!entry.section && !value.empty() && value.front() == '[' && value.back() != ']') {
            entry.text = text.substr(0, text.find('=') + 1) + " " + value;
            entry.unclosed = true;
            while (entry.unclosed && std::getline(input, line)) {
                ++number;
                entry.text += WithoutComment(line);
                entry.unclosed = entry.text.back() != ']';
            }
        }
        entries.push_back(entry);
    }
    return entries;
}

std::string Joined(const std::vector<Entry> &entries) {
    std::string text;
    for (const Entry &entry : entries)
        text += entry.text + "\n";
    return text;
}

// CLI11's TOML reading of the entries, each an option of the station command; in place of
// the file, one entry when one is given.
class StationConfigFormat : public CLI::ConfigTOML {
public:
    explicit StationConfigFormat(std::string only_entry = "")
        : only_entry_(std::move(only_entry)) {}

    std::vector<CLI::ConfigItem> from_config(std::istream &input) const override {
        std::istringstream entries(only_entry_.empty() ? Joined(ReadEntries(input)) : only_entry_);
        std::vector<CLI::ConfigItem> items = CLI::ConfigTOML::from_config(entries);
        for (CLI::ConfigItem &item : items)
            item.parents.insert(item.parents.begin(), "station");
        return items;
    }

private:
    std::string only_entry_;
};

// The key an entry sets, as CLI11 names it.
std::string KeyOf(const Entry &entry) {
    std::istringstream text(entry.text);
    const std::vector<CLI::ConfigItem> items = CLI::ConfigTOML().from_config(text);
    return items.empty() ? entry.text : items.front().fullname();
}

} // namespace

void AddConfigOption(CLI::App &app, CLI::App *station, std::string *path) {
    app.config_formatter(std::make_shared<StationConfigFormat>());
    app.allow_config_extras(CLI::config_extras_mode::error);
    // CLI11 reads a config file for the top command only: the station's option hands its file
    // there as soon as it is read, before CLI11 looks for one.
    CLI::Option *top = app.set_config("--config");
    top->group("");
    station
        ->add_option("--config",
                     "read the station's options from FILE (TOML: port = [\"COM7\"], model, "
                     "baud, ..., the image as file); the command line overrides it")
        ->each([top, path](const std::string &file) {
            if (!path->empty())
                throw CLI::ArgumentMismatch::AtMost("--config", 1, 2);
            *path = file;
            top->add_result(file);
        })
        ->trigger_on_parse()
        ->configurable(false)
        ->expected(1)
        ->type_name("FILE");
}

void ReadOnlyEntry(CLI::App &app, const std::string &entry) {
    app.config_formatter(std::make_shared<StationConfigFormat>(entry));
}

std::string FirstWrongEntry(const std::string &path,
                            const std::function<std::string(const std::string &entry)> &check) {
    std::ifstream file(path);
    if (!file)
        return "配置文件 " + path + " 无法读取：" + std::strerror(errno);
    const std::vector<Entry> entries = ReadEntries(file);
    if (file.bad())
        return "配置文件 " + path + " 无法读取：" + std::strerror(errno);
    std::set<std::string> keys;
    for (const Entry &entry : entries) {
        const std::string at = "配置文件 " + path + " 第 " + std::to_string(entry.line) + " 行";
        if (entry.section)
            return at + "：配置文件不分节，每个键都是 station 的选项";
        const std::string key = KeyOf(entry);
        if (entry.unclosed)
            return at + " " + key + "：数组没有以 ] 结束";
        if (!keys.insert(key).second)
            return at + " " + key + "：重复的键";
        if (const std::string reason = check(entry.text); !reason.empty())
            return at + " " + key + "：" + reason;
    }
    return "";
}

std::string ConfigKeys(const CLI::App &station) {
    std::string keys;
    for (const CLI::Option *option : station.get_options()) {
        if (!option->get_configurable() || option->get_group().empty())
            continue;
        const std::string key = option->get_lnames().empty()
                                    ? CLI::detail::to_lower(option->get_name(true))
                                    : option->get_lnames().front();
        keys += (keys.empty() ? "" : ", ") + key;
    }
    return keys;
}
