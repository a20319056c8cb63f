/*
 * Remembers how far a journal has been forwarded, in a small file beside it, and decides whether
 * that place still holds. WriteForwardPlace saves the offset with the journal's identity and an
 * attempt, and ReadForwardPlace reads them back. PlaceInJournal then compares them with the
 * journal as it is now, since an offset means nothing in another file. When in doubt the place
 * falls back to 0: records sent again do no harm, while skipped ones would be lost.
 */
#include "records/factory_db/forward_place.h"

#include "platform/console/terminal.h"
#include "records/factory_db/durable_file.h"
#include "records/factory_db/journal_lines.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <sys/stat.h>

namespace {

// The attempt a journal line holds; "" when it holds no record.
std::string AttemptOf(const std::string &line) {
    // With exceptions off, text that is no JSON parses to a discarded value, which is not an
    // object and so gives "".
    const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
    if (!object.is_object())
        return "";
    const auto attempt = object.find("attempt");
    return attempt != object.end() && attempt->is_string() ? attempt->get<std::string>() : "";
}

bool Digits(const std::string &text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

std::string ForwardPlacePath(const std::string &journal_path) {
    return journal_path + ".forwarded";
}

FileIdentity IdentityOf(const std::string &path) {
    struct stat status {};
    // A file that cannot be examined gets the all-zero identity, which PlaceInJournal takes as no
    // journal.
    if (::stat(path.c_str(), &status) != 0)
        return {};
    return {static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
}

ForwardPlace ReadForwardPlace(const std::string &journal_path) {
    ForwardPlace place;
    std::FILE *in = OpenForReading(ForwardPlacePath(journal_path));
    if (!in)
        return place;
    // One short line; anything longer is no place of ours.
    char line[512];
    const bool read = std::fgets(line, sizeof line, in) != nullptr;
    std::fclose(in);
    std::string text = read ? line : "";
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    if (text.empty())
        return place;
    // Must come before the JSON parse, for which a bare number is valid too. "1234" gives offset
    // 1234 with no identity and no attempt, so PlaceInJournal can only check that a line ends
    // there.
    if (Digits(text)) { // the previous version's: the offset alone
        place.offset = std::strtoull(text.c_str(), nullptr, 10);
        return place;
    }
    const nlohmann::json object = nlohmann::json::parse(text, nullptr, false);
    try {
        place.offset = object.at("offset").get<uint64_t>();
        place.journal = {object.at("device").get<uint64_t>(), object.at("inode").get<uint64_t>()};
        place.attempt = object.at("attempt").get<std::string>();
    } catch (const nlohmann::json::exception &) {
        // A fresh place rather than `place`, whose offset may already be set when a later key
        // turns out missing or of the wrong type.
        return {};
    }
    return place;
}

std::string WriteForwardPlace(const std::string &journal_path, const ForwardPlace &place) {
    return ReplaceWhole(ForwardPlacePath(journal_path),
                        nlohmann::json{{"offset", place.offset},
                                       {"device", place.journal.device},
                                       {"inode", place.journal.inode},
                                       {"attempt", place.attempt}}
                                .dump() +
                            "\n");
}

ForwardPlace PlaceInJournal(const std::string &journal_path, const ForwardPlace &kept,
                            bool *replaced) {
    ForwardPlace now = kept;
    now.journal = IdentityOf(journal_path);
    *replaced = false;
    if (kept.offset == 0 || now.journal == FileIdentity{})
        return now; // nothing passed yet, or no journal yet to pass
    std::string line;
    // The offset has to fall on the end of a line. If an attempt was kept, that line must hold it,
    // and this decides alone: a journal copied elsewhere and back has a new inode but is still the
    // same. Without an attempt, the device and inode decide, if they were kept.
    bool same = LineEndingAt(journal_path, kept.offset, &line);
    if (same && !kept.attempt.empty())
        same = AttemptOf(line) == kept.attempt;
    else if (same && !(kept.journal == FileIdentity{}))
        same = kept.journal == now.journal;
    if (same)
        return now;
    *replaced = true;
    // Another journal is read from its start, under its own identity.
    return {0, now.journal, ""};
}
