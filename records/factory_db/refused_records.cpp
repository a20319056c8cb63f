/*
 * Turns refused records and unreadable journal lines into JSON lines of the side file, appends
 * them there, and rewrites that file after a retry. AppendRefused adds to the file in place under
 * its lock. RefusedRetry reads without the lock and copies what stays into a temporary file beside
 * it: Open, then Next with Keep for each entry that stays, then Commit. Commit takes the lock,
 * checks that the name still leads to the file that was opened, adds what was appended since, and
 * renames the temporary over it. A pass that ends without Commit leaves the side file as it was.
 */
#include "records/factory_db/refused_records.h"

#include "records/factory_db/durable_file.h"
#include "records/factory_db/refused_file.h"
#include "records/utc_time.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens `path` and takes its lock, on the file the name leads to once the lock is held: a
// rewrite may have renamed another file over it, or removed it, while this one waited.
// -1 (errno) when it cannot be opened, or is gone and `flags` do not create it.
int OpenLocked(const std::string &path, int flags) {
    for (;;) {
        const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
        if (fd < 0)
            return -1;
        int locked;
        while ((locked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        struct stat opened {
        }, named{};
        // Device and inode together tell one file from another. When they differ, the lock is on a
        // file that no longer has the name, and bytes written to it would be lost with it, so the
        // loop opens the name again.
        if (locked == 0 && ::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 &&
            opened.st_dev == named.st_dev && opened.st_ino == named.st_ino)
            return fd;
        // Saved first, as close() may set errno anew.
        const int error = errno;
        ::close(fd); // unlocks
        if (locked != 0) {
            errno = error;
            return -1;
        }
    }
}

bool Blank(std::string_view line) {
    return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

RefusedEntry Refused(const std::string &reason) {
    RefusedEntry entry;
    entry.reason = reason;
    entry.refused = UtcIso8601(std::chrono::system_clock::now());
    return entry;
}

} // namespace

RefusedEntry RefusedRecord(const AttemptRecord &record, const std::string &reason) {
    RefusedEntry entry = Refused(reason);
    entry.has_record = true;
    entry.record = record;
    return entry;
}

RefusedEntry UnreadableLine(const SkippedLine &line) {
    // The end counts the newline and the length does not: a line of 10 bytes ending at 31 starts
    // at 31 - 10 - 1 = 20.
    const std::string at = "（在第 " + std::to_string(line.end - line.length - 1) + " 字节处）";
    RefusedEntry entry =
        Refused(line.too_long ? "记录文件中的这一行过长（" + std::to_string(line.length) +
                                    " 字节），无法解读，其内容未另存" + at
                              : "记录文件中的这一行无法解读" + at);
    entry.line = line.text;
    entry.end = line.end;
    return entry;
}

// The dump has no indent and escapes newlines inside texts, so an entry stays on one line, as the
// readers need.
std::string RefusedEntryLine(const RefusedEntry &entry) {
    nlohmann::json object{{"reason", entry.reason}, {"refused", entry.refused}};
    if (entry.has_record) {
        object["record"] = ToJson(entry.record);
    } else {
        object["line"] = entry.line;
        object["end"] = entry.end;
    }
    // A line that could not be read may hold bytes that are no UTF-8: replaced, not thrown at.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

bool ParseRefusedEntry(const std::string &line, RefusedEntry *entry) {
    // With exceptions off, broken JSON gives a discarded value, which is no object and fails the
    // next test.
    const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
    if (!object.is_object() || !object.contains("reason") || !object["reason"].is_string())
        return false;
    // Filled apart from *entry, so that a line refused below leaves the caller's entry untouched.
    RefusedEntry read;
    read.reason = object["reason"];
    read.refused = object.value("refused", "");
    if (object.contains("record")) {
        read.has_record = FromJson(object["record"], &read.record);
        if (!read.has_record)
            return false;
    } else if (object.contains("line") && object["line"].is_string()) {
        read.line = object["line"];
        read.end = object.value("end", uint64_t{0});
    } else {
        return false;
    }
    *entry = read;
    return true;
}

std::string AppendRefused(const std::string &journal, const std::vector<RefusedEntry> &entries) {
    if (entries.empty())
        return "";
    const std::string path = RefusedRecordsPath(journal);
    const bool existed = ::access(path.c_str(), F_OK) == 0;
    // Open for reading too, since the last byte is looked at below.
    const int fd = OpenLocked(path, O_RDWR | O_APPEND | O_CREAT);
    if (fd < 0)
        return SystemReason(path);
    std::string bytes;
    // A last line cut short (a power cut mid-append) first gets its newline.
    struct stat status {};
    // Stays a newline when the file is empty or the byte cannot be read, and then no newline is
    // put in front.
    char last = '\n';
    if (::fstat(fd, &status) == 0 && status.st_size > 0 &&
        ::pread(fd, &last, 1, status.st_size - 1) == 1 && last != '\n')
        bytes = "\n";
    for (const RefusedEntry &entry : entries)
        bytes += RefusedEntryLine(entry);
    // The reason is made before close(), which could change errno.
    const std::string reason = WriteDurably(fd, bytes) ? "" : SystemReason(path);
    ::close(fd);
    if (!existed)
        SyncFolderOf(path);
    return reason;
}

RefusedRetry::~RefusedRetry() {
    Discard();
}

void RefusedRetry::Discard() {
    if (in_)
        std::fclose(in_);
    in_ = nullptr;
    if (out_ >= 0) {
        ::close(out_);
        ::unlink(temporary_.c_str());
    }
    // With both handles reset, a second call does nothing, so the destructor may follow Commit().
    out_ = -1;
}

bool RefusedRetry::Open(const std::string &journal) {
    path_ = RefusedRecordsPath(journal);
    in_ = std::fopen(path_.c_str(), "rbe");
    struct stat status {};
    if (!in_ || ::fstat(::fileno(in_), &status) != 0) {
        Discard();
        return false;
    }
    lines_.From(in_);
    device_ = status.st_dev;
    inode_ = status.st_ino;
    // The pass ends at this size. Bytes beyond it were appended later, and Commit() copies them as
    // they are.
    size_ = static_cast<uint64_t>(status.st_size);
    // A name of its own: another pass, in this process or another, may be under way.
    std::string name = path_ + ".XXXXXX";
    // Made in the side file's own folder, since rename() cannot move a file to another file
    // system.
    out_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (out_ < 0) {
        Discard();
        return false;
    }
    temporary_ = name;
    ::fchmod(out_, 0644);
    return true;
}

bool RefusedRetry::Next(RefusedEntry *entry) {
    bool found = false;
    while (!found && read_ < size_) {
        std::string_view line;
        const LineReader::Got got = lines_.Next(&line);
        const uint64_t start = read_;
        if (got == LineReader::Got::End) {
            // A last line cut short, kept as the whole lines are.
            if (lines_.RestLength() == 0)
                break;
            line = lines_.Rest();
            read_ = size_;
        } else {
            read_ += lines_.Length() + 1;
        }
        // A last line that is too long comes back empty though its length is not 0; that tells it
        // from a short one.
        const bool too_long =
            got == LineReader::Got::TooLong || (got == LineReader::Got::End && line.empty());
        found = !too_long && ParseRefusedEntry(std::string(line), entry);
        // Only the length of such a line is known, so its bytes are fetched again from where it
        // started. Blank lines are the one kind dropped here.
        if (too_long)
            CopyAsItIs(start, got == LineReader::Got::End ? lines_.RestLength() : lines_.Length());
        else if (!found && !Blank(line))
            Write(std::string(line) + "\n"); // not ours to judge: kept as it is
    }
    return found;
}

void RefusedRetry::CopyAsItIs(uint64_t start, uint64_t length) {
    char chunk[1 << 16];
    for (uint64_t copied = 0; copied < length && !write_failed_;) {
        // A line of 150000 bytes goes in steps of 65536, 65536 and 18928.
        const size_t step = static_cast<size_t>(std::min<uint64_t>(length - copied, sizeof chunk));
        // pread() leaves the file position alone, so the line reader, which reads the same
        // descriptor, goes on where it was.
        const ssize_t got = ::pread(::fileno(in_), chunk, step, static_cast<off_t>(start + copied));
        if (got <= 0) {
            write_failed_ = true; // the pass then keeps the file as it was
            break;
        }
        Write(std::string(chunk, static_cast<size_t>(got)));
        copied += static_cast<uint64_t>(got);
    }
    Write("\n");
}

void RefusedRetry::Keep(const RefusedEntry &entry) {
    Write(RefusedEntryLine(entry));
}

void RefusedRetry::Write(const std::string &bytes) {
    // Set even for empty bytes, and it decides in Commit() between renaming and removing; hence
    // the tail is written there only when it has some.
    kept_any_ = true;
    size_t written = 0;
    while (!write_failed_ && written < bytes.size()) {
        const ssize_t n = ::write(out_, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        // Once set, this stays set: later writes do nothing, and Commit() gives up the rewrite.
        write_failed_ = n <= 0;
        written += n > 0 ? static_cast<size_t>(n) : 0;
    }
}

std::string RefusedRetry::Commit() {
    if (out_ < 0)
        return "";
    // What was not read yet stays as it is.
    for (RefusedEntry entry; Next(&entry);)
        Keep(entry);
    // No O_CREAT: a file that another pass removed must not come back empty.
    const int fd = OpenLocked(path_, O_RDWR);
    struct stat status {};
    // The same inode with at least the old size means that the file was only appended to, so the
    // bytes from size_ on are the new ones.
    if (fd < 0 || ::fstat(fd, &status) != 0 || status.st_dev != device_ ||
        status.st_ino != inode_ || static_cast<uint64_t>(status.st_size) < size_) {
        if (fd >= 0)
            ::close(fd);
        Discard(); // removed or rewritten by another meanwhile: that stands
        return "";
    }
    // What others appended since it was opened.
    std::string tail(static_cast<size_t>(status.st_size) - size_, '\0');
    const bool tail_read =
        tail.empty() || ::pread(fd, tail.data(), tail.size(), static_cast<off_t>(size_)) ==
                            static_cast<ssize_t>(tail.size());
    if (!tail.empty())
        Write(tail);
    std::string reason;
    // The temporary must be complete before it takes the name. On a failure here the side file is
    // left alone, with its entries still in it.
    if (!tail_read || write_failed_ || !WriteDurably(out_, ""))
        reason = SystemReason(temporary_);
    else if (!kept_any_ ? ::unlink(path_.c_str()) != 0
                        : ::rename(temporary_.c_str(), path_.c_str()) != 0)
        reason = SystemReason(path_);
    else
        SyncFolderOf(path_);
    ::close(fd);
    Discard();
    return reason;
}
