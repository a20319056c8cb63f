// The command line of qz-flash: its four commands and their options, read with CLI11 into a
// FlashRequest, and the checks of every value that need no file and no port.
#pragma once

#include "operations/image_files/image_format.h"
#include "operations/transfer_engine.h"
#include "records/reports/log_report.h"

#include <cstdint>
#include <string>
#include <vector>

enum class FlashCommand { List, Version, Upgrade, Verify, Log, Forward, Station };

struct FlashRequest {
    FlashCommand command = FlashCommand::List;
    std::string program = "qz-flash"; // as the user called it, for the retry command
    std::vector<std::string> ports;   // as the user wrote them
    std::string model;                // as given; "" when --block (or neither) was given
    uint16_t block_size = 0;          // from --model or --block; 0 when neither was given
    bool any_block_size = false;      // neither was given: verify takes either known size
    std::string baud_text;            // as given; "" for the default
    bool baud_given = false;          // -b was given, maybe as ""
    uint32_t baud = 19200;            // the window's default rate
    bool fast = false;
    bool fail_fast = false;
    bool json = false;
    std::string deadline_text; // as given; "" for none
    double deadline_s = 0;     // 0 = none
    std::string file;
    std::string format_key;      // --format as given; "" to go by the file's extension
    ImageFormat format = ImageFormat::Binary; // the file's, from --format or its extension
    std::string flash_base_text; // --flash-base as given; "" for none
    uint64_t flash_base = 0;     // the file's address of the device's address 0
    std::string config_file; // station --config: where the station's options were read from
    std::string log_path; // --log: the journal each attempt is recorded in; "" for none
    std::string station;  // --station; "" for the host name
    LogRequest log;       // the `log` command's
    // --factory-db, else QZ_FACTORY_DB: where upgrade, verify and forward send the journal's
    // records; "" for none.
    std::string factory_db;
    bool factory_db_from_environment = false; // not on the command line, where ps shows it
    double forward_wait_s = 10; // forward --wait
    std::string http; // station --http [ADDR:]PORT: where the page is served; "" for none
};

// Reads the arguments. Returns -1 to go on; otherwise the exit status to end with, after
// --help or --version (0, the text in *help), no argument at all (2, the commands and where
// their help is in *help) or a bad argument (2, with a one-line reason in *message).
int ParseCommandLine(int argc, char **argv, FlashRequest *request, std::string *message,
                     std::string *help);

// The checks one at a time, each "" when the value is good, else the one-line reason.
std::string ParseBaud(const std::string &text, uint32_t *baud);
std::string ParseDeadline(const std::string &text, double *seconds);
std::string BlockSizeForModel(const std::string &model, uint16_t *block_size);
std::string RepeatedPort(const std::vector<std::string> &ports);
std::string ParseFlashBase(const std::string &text, uint64_t *address);

// How the engine runs each upgrade the request asks for: at its baud rate, the closing command
// re-sent as often as a block, paced by acknowledgements with --fast.
EngineOptions RequestedEngine(const FlashRequest &request);
