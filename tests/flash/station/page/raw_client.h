// A client of the station's page on a socket of its own, to send what no well-behaved client
// would, and what the station's process holds, as /proc shows it.
#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>

namespace flash_test {

class RawClient {
public:
    // Connects to 127.0.0.1:`port`. `receive_buffer`: the socket's receive buffer in bytes (0:
    // the system's own), small for a client that reads nothing and should fill up at once.
    explicit RawClient(int port, int receive_buffer = 0);
    ~RawClient();
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    bool connected() const { return connected_; }
    int fd() const { return fd_; }
    // The client's own port, by which the station's end of the connection is found.
    int local_port() const;
    // Sends it all, or as much as the server takes before it closes; whether all went.
    bool Send(const std::string &bytes);
    // What arrives until the server closes, `until_text` has come, or `limit` passes.
    std::string Receive(std::chrono::milliseconds limit, const std::string &until_text = "");
    // Whether the server has closed its end: the end of the stream (or a reset) is waiting,
    // after whatever was sent before it.
    bool ClosedByServer();

private:
    int fd_;
    bool connected_ = false;
};

int StatusOf(const std::string &response);
std::string BodyOf(const std::string &response);

// What the station's process holds now, from /proc: a line of its status in KB ("VmRSS",
// "VmHWM"), its descriptors, whether it still holds the server's end of `client`'s connection
// to `port`.
long StatusKb(pid_t pid, const std::string &field);
// Starts the peak of the resident memory (VmHWM) over from what is resident now.
void ResetPeakMemory(pid_t pid);
size_t OpenDescriptors(pid_t pid);
bool HoldsConnection(pid_t pid, int port, const RawClient &client);

} // namespace flash_test
