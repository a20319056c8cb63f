/*
 * Turns the command line into a checked FlashRequest, or into a message or help text with an exit
 * status. ParseCommandLine lets ParseArguments build the CLI11 commands, which write straight into
 * the request, and values that need their own wording arrive as text for the Parse functions and
 * CheckValues to convert. When a station config file was named, its entries are then tried one at
 * a time, so that a wrong one is reported in place of whatever it caused. The checks return an
 * empty string for success and otherwise the reason to show. RequestedEngine reads the converted
 * values, so it belongs after a successful parse.
 */
#include "tools/flash/cli/command_line.h"

#include "driver/baud_rate.h"
#include "operations/firmware_image.h"
#include "operations/upgrade_session.h"
#include "platform/console/text_width.h"
#include "records/exit_status.h"
#include "records/file_facts.h"
#include "records/journal_file.h"
#include "tools/flash/cli/log_options.h"
#include "tools/flash/cli/station_config.h"
#include "tools/flash/ports/port_catalogue.h"
#include "tools/flash/station/page/http_address.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <strings.h>

namespace {

// A constant rather than preprocessor branches: both sides of each test on it are compiled in
// every build, whatever the macro's value.
constexpr bool kFactoryDbBuiltIn = QZ_FLASH_FACTORY_DB;

// The line break after the first sentence matters: Overview cuts the text there and shows only
// what comes before it.
std::string Description() {
    return std::string("qz-flash: upgrades the firmware of QZ devices over serial ports, several "
                       "at once.\nPORT is ") +
           kPortForms + ".";
}

// Joins the names in table order with commas, for the help of --model and for the refusal of an
// unknown model, so a new table row shows up in both.
std::string ModelNames() {
    std::string names;
    for (int row = 0; row < DEVICE_MODEL_COUNT; ++row)
        names += std::string(row ? ", " : "") + DEVICE_MODELS[row].name;
    return names;
}

// Both forms fill the same vector, so later code handles one port and several alike. Without many,
// a second port is refused by the parser itself.
void AddPortOption(CLI::App *command, FlashRequest *request, bool many) {
    CLI::Option *port =
        command->add_option("-p,--port", request->ports,
                            many ? "a port to upgrade; repeat for several" : "the device's port");
    port->required()->type_name("PORT");
    if (!many)
        port->expected(1);
}

// The rate is kept as text so that ParseBaud can word the refusal, and so that an empty value can
// be told from an absent option.
void AddRateOption(CLI::App *command, FlashRequest *request) {
    command->add_option("-b,--baud", request->baud_text, "the line's rate (default 19200)")
        ->type_name("BAUD");
}

// The required flag changes only the help text of --block. That a model or block size must be
// given is enforced later, by the needs_block_size argument of CheckValues, so the two have to
// agree for each command.
void AddImageOptions(CLI::App *command, FlashRequest *request, bool required) {
    CLI::Option *model = command->add_option("--model", request->model,
                                             "the device model, in any case: " + ModelNames());
    CLI::Option *block = command->add_option("--block", request->block_size,
                                             "the block size instead of a model: 1024 or 2048");
    block->check(CLI::IsMember({1024, 2048}));
    // Only one of the two may be given. CheckValues writes the model's block size over
    // request->block_size, which would otherwise silently replace an explicit --block.
    model->excludes(block);
    if (!required)
        block->description("the block size instead of a model: 1024 (default) or 2048");
    command
        ->add_option("FILE", request->file,
                     "the firmware file: a raw image, or Intel HEX (.hex .ihx .ihex) or "
                     "S-record (.s19 .s28 .s37 .srec .mot .sx) by its extension")
        ->required()
        ->ignore_case(); // `file` in a station's config file
    command
        ->add_option("--format", request->format_key,
                     "the file's format, whatever its extension: bin, ihex or srec")
        ->check(CLI::IsMember({"bin", "ihex", "srec"}))
        ->type_name("FORMAT");
    // Stays text here because ParseFlashBase has its own rule for hexadecimal and decimal, and
    // because an empty text means that no base was asked for.
    command
        ->add_option("--flash-base", request->flash_base_text,
                     "for a HEX or S-record file linked for a chip that maps the device's flash "
                     "elsewhere: the file's address of the device's address 0 (default 0, so "
                     "that the image starts at the file's 0x8000)")
        ->type_name("ADDR");
}

void AddFactoryDbOption(CLI::App *command, FlashRequest *request) {
    command
        ->add_option("--factory-db", request->factory_db,
                     "forward the journal's records to this PostgreSQL database (a URL or "
                     "key=value string; default: $QZ_FACTORY_DB)")
        ->type_name("URL");
}

void AddJournalOptions(CLI::App *command, FlashRequest *request) {
    command->add_option("--log", request->log_path, "append a record of each attempt to FILE")
        ->type_name("FILE");
    command->add_option("--station", request->station, "the station's name in the records "
                                                        "(default: the host name)")
        ->type_name("NAME");
    AddFactoryDbOption(command, request);
}

std::string CommandNames(const CLI::App &app) {
    std::string names;
    // The empty filter makes CLI11 return every defined subcommand; without an argument it would
    // return only those that were parsed.
    for (const CLI::App *command : app.get_subcommands({}))
        if (!command->get_group().empty()) // not hidden
            names += (names.empty() ? "" : ", ") + command->get_name();
    return names;
}

// A build without the factory database (the Windows one) offers neither --factory-db nor
// forward; both stay, so that asking for them is refused with what to do instead.
void HideFactoryDb(CLI::App &app) {
    for (CLI::App *command : app.get_subcommands({})) {
        // Commands such as list and version have no such option and give null here. An empty group
        // hides an option from the help but leaves it parseable.
        if (CLI::Option *factory_db = command->get_option_no_throw("--factory-db"))
            factory_db->group("");
        if (command->get_name() == "forward")
            command->group("");
    }
}

// The first word when it is meant as the command but names none; "" otherwise.
std::string UnknownCommand(const CLI::App &app, int argc, char **argv) {
    // A leading dash means an option, so the first word was not meant as a command. For "upgrad -p
    // com3" the result is "upgrad"; for "--jsn" it is empty.
    if (argc < 2 || argv[1][0] == '-')
        return "";
    // Hidden commands are compared too, so forward is not called unknown in a build that leaves it
    // out of the help.
    for (const CLI::App *command : app.get_subcommands({}))
        if (command->check_name(argv[1]))
            return "";
    return argv[1];
}

// The file's format, by --format or its extension; an address to move it by only where the
// file has addresses.
std::string CheckImageFile(FlashRequest *request) {
    // The extension gives the first answer and --format then overrules it. The order matters for
    // the address check below, which must see the final format: a .hex file with --format bin has
    // no addresses to move.
    request->format = FormatForPath(request->file);
    if (!request->format_key.empty())
        FormatFromKey(request->format_key, &request->format); // CLI11 let only a key through
    if (request->flash_base_text.empty())
        return "";
    if (const std::string reason = ParseFlashBase(request->flash_base_text, &request->flash_base);
        !reason.empty())
        return reason;
    if (request->format == ImageFormat::Binary)
        return "--flash-base 只用于 Intel HEX 和 S-record 文件：二进制映像没有地址（" +
               request->file + "）";
    return "";
}

// The checks of the values CLI11 takes as plain text.
std::string CheckValues(FlashRequest *request, bool needs_block_size) {
    // Stops at the first wrong value and returns its reason. Values converted before that point
    // are already written to the request, so the request is only fit for use when the result is
    // empty.
    std::string reason;
    // An empty -b would otherwise look like no -b at all and quietly run at the default rate. The
    // caller must set baud_given before this call, since the text alone cannot tell the two apart.
    if (request->baud_given && request->baud_text.empty())
        return "波特率无效：-b 的值为空";
    // Without a text the converter is not called, and request->baud keeps the value it came with.
    // The deadline below works the same way.
    if (!request->baud_text.empty() &&
        !(reason = ParseBaud(request->baud_text, &request->baud)).empty())
        return reason;
    if (!request->deadline_text.empty() &&
        !(reason = ParseDeadline(request->deadline_text, &request->deadline_s)).empty())
        return reason;
    if (!request->model.empty() &&
        !(reason = BlockSizeForModel(request->model, &request->block_size)).empty())
        return reason;
    // Must be noted before the default is filled in below, after which a chosen size and a default
    // one look the same. With verify and neither --model nor --block, this becomes true and
    // block_size becomes DEFAULT_BLOCK_SIZE.
    request->any_block_size = request->block_size == 0;
    if (needs_block_size && request->block_size == 0)
        return "需要 --model 或 --block 之一：设备型号决定块大小";
    if (request->block_size == 0)
        request->block_size = DEFAULT_BLOCK_SIZE;
    if (!(reason = CheckImageFile(request)).empty())
        return reason;
    return RepeatedPort(request->ports);
}

// The station's own values: where its page is served.
std::string CheckStationValues(const FlashRequest &request) {
    // Parsed only to learn whether it is valid: the address is thrown away and the request keeps
    // the text.
    HttpAddress address;
    return request.http.empty() ? "" : ParseHttpAddress(request.http, &address);
}

// Unattended production: devices upgraded as they appear at the named slots, each attempt
// recorded.
CLI::App *AddStationCommand(CLI::App &app, FlashRequest *request) {
    // Called for the real command line and again by CheckConfigEntry with a request of its own. An
    // option added here is therefore known to both, while one added elsewhere would be reported as
    // an unknown key when the file's entries are tried. The returned command belongs to app and
    // must not outlive it.
    CLI::App *station = app.add_subcommand(
        "station", "unattended production: upgrades each device that appears at a slot, and "
                   "records every attempt");
    station
        ->add_option("-p,--port", request->ports,
                     std::string("a slot: where devices appear (") + kSlotForms +
                         "); repeat for several")
        ->required()
        ->type_name("SLOT");
    AddImageOptions(station, request, true);
    AddRateOption(station, request);
    station->add_flag("--fast", request->fast,
                      "send each block as soon as the previous one is acknowledged");
    station->add_option("--log", request->log_path, "the journal (default: the user's data folder)")
        ->type_name("FILE");
    station->add_option("--station", request->station, "this station's name in the records "
                                                       "(default: the host name)")
        ->type_name("NAME");
    AddFactoryDbOption(station, request);
    station->add_flag("--json", request->json, "JSON Lines on stdout, people's text on stderr");
    station
        ->add_option("--http", request->http,
                     "serve the line's page, its live events and metrics on PORT of this "
                     "computer, or on ADDR:PORT (0.0.0.0:PORT for the line's screens)")
        ->type_name("[ADDR:]PORT");
    AddConfigOption(app, station, &request->config_file);
    return station;
}

// One entry of a station's config file, read as the file's only one: "" or why the station
// would refuse it (what the rest of the file gives is not missed here). --flash-base is
// judged by the image file and format that `run` has, from the file or the command line.
std::string CheckConfigEntry(const std::string &path, const std::string &entry,
                             const FlashRequest &run) {
    // A request of its own keeps the trial from touching the real one. Only the file and format
    // are borrowed, because whether --flash-base is allowed depends on them: a flash base tried
    // with no file would be judged against the wrong format.
    FlashRequest alone;
    alone.file = run.file;
    alone.format_key = run.format_key;
    CLI::App app;
    CLI::App *station = AddStationCommand(app, &alone);
    // Has to come before the parse, which is when CLI11 reads the config file.
    ReadOnlyEntry(app, entry);
    const char *const words[] = {"qz-flash", "station", "--config", path.c_str()};
    try {
        // RequiredError is expected, since one entry cannot supply the port, the file and the
        // rest, so it is passed over and the checks below still run. It and ConfigError derive
        // from ParseError, so their handlers must stand before the general one.
        app.parse(4, words);
    } catch (const CLI::RequiredError &) {
    } catch (const CLI::ConfigError &) {
        return "未知的键（可用的键：" + ConfigKeys(*station) + "）";
    } catch (const CLI::ParseError &error) {
        return error.what();
    }
    // Repeats what ParseArguments does for the real request, so that an entry giving an empty rate
    // is refused here as well.
    alone.baud_given = station->get_option("--baud")->count() > 0;
    // False, because an entry such as a port says nothing about the block size and must not be
    // blamed for its absence.
    const std::string reason = CheckValues(&alone, false);
    return reason.empty() ? CheckStationValues(alone) : reason;
}

// What `qz-flash` alone says: what the tool is, its commands and where their help is.
std::string Overview(const CLI::App &app) {
    // Takes the description up to its first line break, so the explanation of PORT is left to the
    // full help.
    const std::string description = Description();
    std::string text = description.substr(0, description.find('\n')) +
                       "\n\nUsage: qz-flash COMMAND [OPTIONS]\n\nCommands:\n";
    for (const CLI::App *command : app.get_subcommands({}))
        if (!command->get_group().empty()) // not hidden
            text += "  " + PadTo(command->get_name(), 10) + command->get_description() + "\n";
    return text + "\nA command's options: qz-flash COMMAND --help\n"
                  "Every command's, and the exit statuses: qz-flash --help\n";
}

// The settings a station cannot start without that neither its config file nor the command
// line gave, named as the file names them; "" when none is missing.
std::string MissingStationSettings(const CLI::App &station, const FlashRequest &request) {
    // Option counts include what CLI11 read from the config file, so a setting from either source
    // counts as given. The model and block pair is tested here because the parser requires neither
    // of them; a parse can succeed and still leave this list non-empty.
    std::vector<std::string> keys;
    if (station.get_option("--port")->count() == 0)
        keys.push_back("port");
    if (station.get_option("--model")->count() == 0 && station.get_option("--block")->count() == 0)
        keys.push_back("model 或 block");
    if (station.get_option("FILE")->count() == 0)
        keys.push_back("file");
    if (keys.empty())
        return "";
    std::string named;
    for (const std::string &key : keys)
        named += (named.empty() ? "" : "、") + key;
    return "配置文件 " + request.config_file + " 缺少 " + named +
           "：请编辑该文件，写上这些设置（文件中的示例去掉行首的 # 即生效）";
}

} // namespace

std::string ParseBaud(const std::string &text, uint32_t *baud) {
    if (!ParseBaudRate(text, baud))
        return "波特率无效：\"" + text + "\" 不是有效的波特率（300 或以上的整数）";
    return "";
}

std::string ParseDeadline(const std::string &text, double *seconds) {
    char *end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // make a good number look wrong.
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    // Each test catches something strtod lets pass: an empty text ends at its terminator like a
    // good one, "30s" stops at the s, "1e999" overflows with ERANGE, and "inf" and "nan" are
    // accepted as numbers. Zero and negative limits are refused too. On refusal *seconds is left
    // alone.
    if (text.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(value) || value <= 0)
        return "期限无效：\"" + text + "\" 不是正数秒数";
    *seconds = value;
    return "";
}

std::string BlockSizeForModel(const std::string &model, uint16_t *block_size) {
    // A negative row means that no model has this name; *block_size is then left as it was, and
    // the message lists the names that would work.
    const int row = ModelRowByName(model.c_str());
    if (row < 0)
        return "未知的设备型号：" + model + "（可选：" + ModelNames() + "）";
    *block_size = BlockSizeForModelRow(row);
    return "";
}

// Compares each port with those before it, ignoring case, so "COM3" and "com3" count as the same.
// The message shows the later one as it was typed. An empty list or a single port passes.
std::string RepeatedPort(const std::vector<std::string> &ports) {
    for (size_t i = 0; i < ports.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (strcasecmp(ports[i].c_str(), ports[j].c_str()) == 0)
                return "端口重复：" + ports[i];
    return "";
}

std::string ParseFlashBase(const std::string &text, uint64_t *address) {
    // Hexadecimal after 0x, else decimal: never octal for a leading zero.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    char *end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
    // The first character must be a digit because strtoull skips blanks and accepts a sign,
    // turning "-1" into a huge value. "0x08000000" gives 134217728 and "010" gives 10. A bare "0x"
    // is read as decimal, stops at the x and is refused. Values above 32 bits fail the last test,
    // and those above 64 bits set ERANGE.
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])) || *end != '\0' ||
        errno == ERANGE || value > 0xFFFFFFFFull)
        return "闪存基址无效：\"" + text + "\" 不是 32 位地址（如 0x08000000）";
    *address = value;
    return "";
}

// Returns -1 when the request is ready to run, otherwise the exit status to end with. A non-empty
// help is text that was asked for, or the overview when no command was given; a non-empty message
// says why the input was refused.
static int ParseArguments(int argc, char **argv, FlashRequest *request, std::string *message,
                          std::string *help) {
    if (argc > 0)
        request->program = argv[0];
    CLI::App app(Description(), "qz-flash");
    // Room for the longest option with its value and REQUIRED before two spaces and its
    // description, which is where help2man tells them apart.
    app.get_formatter()->column_width(32);
    // The footer and the formatter's column width are set before any command is added, because
    // CLI11 copies them into a subcommand when it is created.
    app.footer(ExitStatusTable());
    // Exactly one command: the code after the parse takes the front of the parsed list without
    // checking that there is one.
    app.require_subcommand(1, 1);
    app.set_version_flag("--version", std::string("qz-flash ") + ToolVersion());

    CLI::App *list = app.add_subcommand("list", "the ports this tool can use (none is opened)");
    list->add_flag("--json", request->json, "JSON Lines on stdout");

    CLI::App *version = app.add_subcommand("version", "the device's model and version");
    AddPortOption(version, request, false);
    AddRateOption(version, request);
    version->add_flag("--json", request->json, "JSON Lines on stdout, people's text on stderr");

    CLI::App *upgrade =
        app.add_subcommand("upgrade", "the whole upgrade, on every named port at once");
    AddPortOption(upgrade, request, true);
    AddImageOptions(upgrade, request, true);
    AddRateOption(upgrade, request);
    upgrade->add_flag("--fast", request->fast,
                      "send each block as soon as the previous one is acknowledged");
    upgrade
        ->add_option("--deadline", request->deadline_text,
                     "a time limit per device in seconds (default none)")
        ->type_name("S");
    upgrade->add_flag("--fail-fast", request->fail_fast, "stop every port once one has failed");
    upgrade->add_flag("--json", request->json, "JSON Lines on stdout, people's text on stderr");
    AddJournalOptions(upgrade, request);

    CLI::App *verify =
        app.add_subcommand("verify", "the device's CRC16 of its image against the file's");
    AddPortOption(verify, request, false);
    // Verify may go without a model or block size, so this argument matches needs_block_size
    // staying false for it below.
    AddImageOptions(verify, request, false);
    AddRateOption(verify, request);
    verify->add_flag("--json", request->json, "JSON Lines on stdout, people's text on stderr");
    AddJournalOptions(verify, request);

    // The log command fills a part of the request of its own, which CheckLogRequest judges later
    // in place of CheckValues.
    CLI::App *log = AddLogCommand(app, &request->log);

    CLI::App *forward = app.add_subcommand(
        "forward", "send the journal's waiting records to the factory database, then end");
    forward->add_option("--log", request->log_path, "the journal (default: the user's data folder)")
        ->type_name("FILE");
    AddFactoryDbOption(forward, request);
    forward
        ->add_option("--wait", request->forward_wait_s,
                     "how long to keep trying while the server cannot be reached (default 10)")
        ->type_name("S")
        ->check(CLI::PositiveNumber);
    CLI::App *station = AddStationCommand(app, request);
    // Runs after the last command is added, as it walks the commands that exist at that moment.
    if (!kFactoryDbBuiltIn)
        HideFactoryDb(app);
    // Answered before the parse, which would only complain of a missing command. The status is
    // still BadInput, so a script that lost its arguments does not see success.
    if (argc < 2) {
        *help = Overview(app);
        return ToInt(ExitStatus::BadInput);
    }

    try {
        // CLI11 reports help and version requests as exceptions derived from ParseError, so both
        // are caught before the general handler, which would turn them into errors.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &) {
        // Each command inherited the exit-status table from the top's footer.
        CLI::App *asked = app.get_subcommands().empty() ? &app : app.get_subcommands().front();
        *help = asked->help();
        // CLI11 ends the options with a blank line too many when hidden ones follow them.
        for (size_t gap = help->find("\n\n\n"); gap != std::string::npos;
             gap = help->find("\n\n\n", gap))
            help->erase(gap, 1);
        return ToInt(ExitStatus::Success);
    } catch (const CLI::CallForVersion &) {
        *help = app.version() + "\n";
        return ToInt(ExitStatus::Success);
    } catch (const CLI::ParseError &error) {
        *message = error.what();
        // A config file that lacks what a station needs (the package's example, all of it
        // commented) is named with the keys to write there, not the options they stand for.
        if (dynamic_cast<const CLI::RequiredError *>(&error) && station->parsed() &&
            !request->config_file.empty())
            if (std::string missing = MissingStationSettings(*station, *request); !missing.empty())
                *message = missing;
        // Comes last so that it replaces the parser's message: with a mistyped first word,
        // complaints about the words after it would mislead.
        if (const std::string command = UnknownCommand(app, argc, argv); !command.empty())
            *message = "unknown command: " + command + " (commands: " + CommandNames(app) + ")";
        return ToInt(ExitStatus::BadInput);
    }
    // The top's config option is only the station's channel to CLI11.
    if (app.get_config_ptr()->count() > 0 && request->config_file.empty()) {
        *message = "--config 是 station 的选项：qz-flash station --config FILE";
        return ToInt(ExitStatus::BadInput);
    }
    // Without a filter this list holds the parsed commands. Commands that have no rate option,
    // such as list and forward, give null, which the next line reads as not given.
    const CLI::Option *rate = app.get_subcommands().front()->get_option_no_throw("--baud");
    request->baud_given = rate && rate->count() > 0;

    bool needs_block_size = false;
    if (list->parsed()) {
        request->command = FlashCommand::List;
    } else if (version->parsed()) {
        request->command = FlashCommand::Version;
    } else if (log->parsed()) {
        request->command = FlashCommand::Log;
        *message = CheckLogRequest(&request->log);
        // Leaves early: reading the journal needs neither a database nor the port, rate and image
        // checks below.
        return message->empty() ? -1 : ToInt(ExitStatus::BadInput);
    } else if (forward->parsed()) {
        request->command = FlashCommand::Forward;
    } else if (upgrade->parsed()) {
        request->command = FlashCommand::Upgrade;
        needs_block_size = true;
    } else if (station->parsed()) {
        request->command = FlashCommand::Station;
        needs_block_size = true;
        // Port and file are required by the parser, so after a successful parse only the model or
        // block size can be missing. Without a config file the message comes from CheckValues
        // instead, which names the options rather than the file's keys.
        if (!request->config_file.empty())
            *message = MissingStationSettings(*station, *request);
        if (message->empty())
            *message = CheckStationValues(*request);
        if (!message->empty())
            return ToInt(ExitStatus::BadInput);
    } else {
        // Verify is what remains once the others are ruled out. A new command needs its own branch
        // above, or it would run as verify.
        request->command = FlashCommand::Verify;
    }
    // The environment variable is consulted only for these commands, so list, version and log
    // behave the same whether or not it is set.
    const bool records = request->command == FlashCommand::Upgrade ||
                         request->command == FlashCommand::Verify ||
                         request->command == FlashCommand::Forward ||
                         request->command == FlashCommand::Station;
    // An explicit --factory-db wins over the environment. The flag set below records which of the
    // two supplied the value.
    if (records && request->factory_db.empty() && std::getenv("QZ_FACTORY_DB")) {
        request->factory_db = std::getenv("QZ_FACTORY_DB");
        request->factory_db_from_environment = true;
    }
    // Records reach the database through a journal: the default one when none is named.
    if (!request->factory_db.empty() && request->log_path.empty())
        request->log_path = DefaultJournalPath();
    // Forward returns before CheckValues, having no port or image to check. In a build without the
    // database a missing address raises no complaint here and the result is -1.
    if (request->command == FlashCommand::Forward) {
        *message = request->factory_db.empty() && kFactoryDbBuiltIn
                       ? "需要 --factory-db 或环境变量 QZ_FACTORY_DB：上传到哪个工厂数据库"
                       : "";
        return message->empty() ? -1 : ToInt(ExitStatus::BadInput);
    }
    *message = CheckValues(request, needs_block_size);
    return message->empty() ? -1 : ToInt(ExitStatus::BadInput);
}

int ParseCommandLine(int argc, char **argv, FlashRequest *request, std::string *message,
                     std::string *help) {
    // The parse has to come first because it fills in config_file, and it may have done so even
    // when it failed. A filled help text skips the check of the file, so asking for help works
    // with a faulty one.
    const int status = ParseArguments(argc, argv, request, message, help);
    // A wrong entry of the station's config file is named with its line, whatever it caused.
    if (!request->config_file.empty() && help->empty())
        if (std::string fault = FirstWrongEntry(request->config_file,
                                                [request](const std::string &entry) {
                                                    // Each entry is tried with the file and format the
                                                    // full parse ended up with. Two entries that clash
                                                    // only with each other, such as model and block,
                                                    // each pass alone; the full parse's own message and
                                                    // status then stand.
                                                    return CheckConfigEntry(request->config_file,
                                                                            entry, *request);
                                                });
            !fault.empty()) {
            *message = fault;
            // Replaces the status of the full parse even when that one succeeded, so a wrong entry
            // stops the run.
            return ToInt(ExitStatus::BadInput);
        }
    return status;
}

EngineOptions RequestedEngine(const FlashRequest &request) {
    EngineOptions engine;
    // Holds the converted rate only once CheckValues has run; the text in baud_text is not looked
    // at here.
    engine.line_baud = request.baud;
    // Ties the closing resends to the session's retry limit for a block, so a change to that
    // constant changes both.
    engine.closing_resends = UpgradeSession::BLOCK_RETRIES;
    if (request.fast)
        engine.pacing = EngineOptions::Pacing::OnAcknowledgement;
    return engine;
}
