/*
 * Blocking loopback TCP, with HTTP known only as far as picking a status and a body out of
 * received text, next to readers of Linux's /proc. Send and Receive share the one descriptor that
 * the constructor opens and the destructor closes. The two halves meet in HoldsConnection: the
 * client's own port finds the server's row in /proc/net/tcp, and that row's inode is then looked
 * for among the process's descriptors.
 */
#include "tests/flash/station/page/raw_client.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace flash_test {

RawClient::RawClient(int port, int receive_buffer) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    // Must come before connect: TCP settles the window scale in the handshake, so a small buffer
    // set later would not take full effect.
    if (receive_buffer > 0)
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    // A listener that stopped taking connections leaves them waiting: not for ever here.
    const timeval limit{5, 0};
    // On Linux the send timeout bounds connect as well as each blocked send, so a connect that
    // gets no answer leaves connected_ false after about five seconds.
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
}

RawClient::~RawClient() {
    ::close(fd_);
}

int RawClient::local_port() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length);
    return ntohs(address.sin_port);
}

bool RawClient::Send(const std::string &bytes) {
    for (size_t sent = 0; sent < bytes.size();) {
        // One call may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a closed
        // connection an error here instead of a SIGPIPE that would end the test process.
        const ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false; // the server may close before taking it all
        sent += static_cast<size_t>(n);
    }
    return true;
}

std::string RawClient::Receive(std::chrono::milliseconds limit, const std::string &until_text) {
    std::string text;
    const auto until = std::chrono::steady_clock::now() + limit;
    // The search covers all the text so far, so a marker split over two reads is still found. What
    // came in the same read after the marker is returned too.
    while (std::chrono::steady_clock::now() < until &&
           (until_text.empty() || text.find(until_text) == std::string::npos)) {
        pollfd ready{fd_, POLLIN, 0};
        if (poll(&ready, 1, 50) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

bool RawClient::ClosedByServer() {
    // Pending bytes are read and dropped, because the end of the stream lies behind them: call
    // Receive first if they matter. Nothing waits here, so false only means not closed yet.
    for (;;) {
        pollfd ready{fd_, POLLIN, 0};
        if (poll(&ready, 1, 0) <= 0)
            return false;
        char buffer[4096];
        if (recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT) <= 0)
            return true;
    }
}

int StatusOf(const std::string &response) {
    // The prefix is 9 characters long, so "HTTP/1.1 404 Not Found" gives 404. Text that does not
    // start with it, empty text included, gives 0.
    return response.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(response.c_str() + 9) : 0;
}

std::string BodyOf(const std::string &response) {
    const size_t end = response.find("\r\n\r\n");
    return end == std::string::npos ? "" : response.substr(end + 4);
}

long StatusKb(pid_t pid, const std::string &field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::atol(line.c_str() + field.size() + 1);
    return -1;
}

void ResetPeakMemory(pid_t pid) {
    std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
}

namespace {

// The socket inodes of the process's descriptors ("socket:[123]"), and how many it has.
std::vector<std::string> Descriptors(pid_t pid) {
    std::vector<std::string> links;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR *dir = opendir(folder.c_str());
    if (!dir)
        return links;
    while (const dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        char target[256] = {};
        // readlink writes no terminator, so its result sets the length. A descriptor that closes
        // meanwhile still adds an empty entry and is counted by OpenDescriptors.
        const ssize_t n =
            readlink((folder + "/" + entry->d_name).c_str(), target, sizeof target - 1);
        links.emplace_back(target, n > 0 ? static_cast<size_t>(n) : 0);
    }
    closedir(dir);
    return links;
}

// The inode of the server's end of the connection from `client_port` to `port`, "" if none.
std::string ServerEnd(int port, int client_port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line); // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
            timeout >> inode;
        // Addresses are hexadecimal, as in "0100007F:1F90", whose port is 0x1F90, that is 8080.
        const auto port_of = [](const std::string &address) {
            return std::stoi(address.substr(address.find(':') + 1), nullptr, 16);
        };
        // Both ends of a loopback connection have a row with the ports swapped; the local port
        // tells the server's. Inode 0 is a row without a socket of a process, such as one in
        // TIME_WAIT.
        if (port_of(local) == port && port_of(remote) == client_port && inode != "0")
            return inode;
    }
    return "";
}

} // namespace

size_t OpenDescriptors(pid_t pid) {
    return Descriptors(pid).size();
}

bool HoldsConnection(pid_t pid, int port, const RawClient &client) {
    const std::string inode = ServerEnd(port, client.local_port());
    if (inode.empty())
        return false;
    for (const std::string &link : Descriptors(pid))
        if (link == "socket:[" + inode + "]")
            return true;
    return false;
}

} // namespace flash_test
