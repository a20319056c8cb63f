#include "tools/flash/cli/station_config.h"

#include "tools/flash/cli/config_file.h"

#include <memory>

namespace {

// Where the station's options come from: the file named with --config, or in its place the
// one entry being checked. CLI11 asks its formatter only for the top command's config file,
// which a station's is not: that one stays empty.
class StationConfigFormat : public CLI::ConfigTOML {
public:
    explicit StationConfigFormat(std::string only_entry = "")
        : only_entry_(std::move(only_entry)) {}

    std::vector<CLI::ConfigItem> from_config(std::istream &) const override { return {}; }

    ConfigFile Read(const std::string &path) const {
        return only_entry_.empty() ? ReadConfigFile(path) : ReadConfigEntry(path, only_entry_);
    }

private:
    std::string only_entry_;
};

// The station's option an entry sets, as CLI11 finds one for a key of its own config files.
CLI::Option *OptionFor(CLI::App *station, const std::string &key) {
    CLI::Option *option = station->get_option_no_throw("--" + key);
    if (!option && key.size() == 1)
        option = station->get_option_no_throw("-" + key);
    return option ? option : station->get_option_no_throw(key); // FILE, as `file`
}

// The entry's values for its option, unless the command line gave that option already.
void Apply(CLI::App *station, const ConfigEntry &entry) {
    if (entry.table)
        throw CLI::ConfigError("配置文件不分节，每个键都是 station 的选项");
    if (!entry.fault.empty())
        throw CLI::ConversionError(entry.fault);
    CLI::Option *option = OptionFor(station, entry.key);
    if (!option)
        throw CLI::ConfigError::Extras(entry.key);
    if (!option->get_configurable())
        throw CLI::ConfigError::NotConfigurable(entry.key);
    if (!option->empty())
        return;
    if (option->get_expected_min() == 0) { // a flag: true or false
        if (entry.values.size() != 1)
            throw CLI::ConversionError::TooManyInputsFlag(entry.key);
        option->add_result(option->get_flag_value(entry.key, entry.values.front()));
    } else {
        option->add_result(entry.values);
    }
    // The station's options have had their turn by now (--config is the last of them).
    option->run_callback();
}

} // namespace

void AddConfigOption(CLI::App &app, CLI::App *station, std::string *path) {
    app.config_formatter(std::make_shared<StationConfigFormat>());
    // The top command's own, only so that `qz-flash --config FILE list` can be told where
    // --config belongs.
    app.set_config("--config")->group("");
    // Its values go to the other options when its own turn comes, once the command line is
    // read: an option the command line gave keeps that.
    station
        ->add_option_function<std::string>(
            "--config",
            [&app, station, path](const std::string &file) {
                *path = file;
                const auto format =
                    std::dynamic_pointer_cast<StationConfigFormat>(app.get_config_formatter());
                const ConfigFile config = format->Read(file);
                if (!config.fault.empty())
                    throw CLI::ConfigError(config.fault);
                for (const ConfigEntry &entry : config.entries)
                    Apply(station, entry);
            },
            "read the station's options from FILE (TOML: port = [\"COM7\"], model, baud, ..., "
            "the image as file); the command line overrides it")
        ->configurable(false)
        ->expected(1)
        ->type_name("FILE");
}

void ReadOnlyEntry(CLI::App &app, const std::string &entry) {
    app.config_formatter(std::make_shared<StationConfigFormat>(entry));
}

std::string FirstWrongEntry(const std::string &path,
                            const std::function<std::string(const std::string &entry)> &check) {
    const ConfigFile config = ReadConfigFile(path);
    if (!config.fault.empty())
        return config.fault;
    for (const ConfigEntry &entry : config.entries) {
        const std::string at = ConfigPlace(path, entry.line);
        if (entry.table)
            return at + "：配置文件不分节，每个键都是 station 的选项";
        if (!entry.fault.empty())
            return at + " " + entry.key + "：" + entry.fault;
        if (const std::string reason = check(entry.text); !reason.empty())
            return at + " " + entry.key + "：" + reason;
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
