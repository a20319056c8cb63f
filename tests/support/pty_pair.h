// A real pseudo-terminal pair for tests of anything that talks over a serial line.
//
// The master side plays the device: the test writes the device's bytes into it and reads
// what the tool sent. The slave side is the "serial port": its path (/dev/pts/N) is what
// the code under test opens, usually through a "comN" link made with PortDir.
//
// The pair starts in raw mode (no echo, no line editing), so bytes pass unchanged in both
// directions even before the code under test sets the line up. The fixture keeps its own
// slave descriptor open until close_slave(), so the master never sees a hang-up merely
// because the port under test was closed; close_master() makes the device vanish.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace qz_test {

class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    // False when the pair could not be made (the test should fail at once).
    bool ok() const { return master_ >= 0; }
    int master() const { return master_; }
    const std::string &slave_path() const { return slave_path_; }

    // Writes every byte into the master side (what the device sends); false on failure.
    bool write(std::string_view bytes);
    // Reads from the master side (what the tool sent) until `count` bytes have come or
    // `limit` has passed; returns what came, possibly less than asked for.
    std::string read(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5));
    // Reads whatever the master side holds right now, without waiting.
    std::string read_available();

    // The device disappears: the slave side is hung up, as when a USB adapter is pulled.
    void close_master();
    // Drops the fixture's own hold on the slave side.
    void close_slave();

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slave_path_;
};

} // namespace qz_test
