/*
 * Builds the retry command as a list of words first, then quotes each word by itself and joins
 * them with spaces, so that a space inside a path cannot split it.
 */
#include "tools/flash/cli/retry_command.h"

std::string RetryCommand(const FlashRequest &request, const std::vector<std::string> &ports) {
    std::vector<std::string> words = {request.program, "upgrade"};
    for (const std::string &port : ports) {
        words.push_back("-p");
        words.push_back(port);
    }
    // The command names either the model or the block size, never both; the size is written only
    // when no model was given.
    if (!request.model.empty()) {
        words.push_back("--model");
        words.push_back(request.model);
    } else {
        words.push_back("--block");
        words.push_back(std::to_string(request.block_size));
    }
    words.push_back("-b");
    words.push_back(std::to_string(request.baud));
    if (request.fast)
        words.push_back("--fast");
    // Left out when empty, since an empty value would become a quoted empty argument.
    if (!request.deadline_text.empty()) {
        words.push_back("--deadline");
        words.push_back(request.deadline_text);
    }
    if (request.fail_fast)
        words.push_back("--fail-fast");
    if (request.json)
        words.push_back("--json");
    // The file read as it was, and the retry goes on the same record.
    for (const auto &[option, value] :
         {std::pair<const char *, const std::string &>("--format", request.format_key),
          {"--flash-base", request.flash_base_text},
          {"--log", request.log_path},
          {"--station", request.station}})
        if (!value.empty()) {
            words.push_back(option);
            words.push_back(value);
        }
    // This must come right before the file, after the last option: what follows it is read as
    // positional.
    if (!request.file.empty() && request.file.front() == '-')
        words.push_back("--"); // a file named like an option
    words.push_back(request.file);
    std::string command;
    for (const std::string &word : words)
        command += (command.empty() ? "" : " ") + ShellQuote(word);
    return command;
}
