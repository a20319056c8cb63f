// One event stream on its way to a client through libmicrohttpd. The stream's Next() waits as
// long as it takes, and the server's one thread must never wait: a thread of the pump's own
// asks for each piece, while the connection rests (suspended) until a piece is there. The
// pump asks for the next piece only once the client's connection took the last one, so a
// client that reads nothing holds one piece, and the stream sends the newest state when it
// reads again.
#pragma once

#include "tools/flash/station/page/http_server.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>

struct MHD_Connection;
struct MHD_Response;

class StreamPump {
public:
    StreamPump(MHD_Connection *connection, int socket, std::shared_ptr<EventStream> stream);
    // Joins the pump's thread: its stream must be able to end (Stop() first, and its source
    // closed).
    ~StreamPump();
    StreamPump(const StreamPump &) = delete;
    StreamPump &operator=(const StreamPump &) = delete;

    // The response that carries the stream, the pump held by it until the server lets it go.
    static MHD_Response *Response(std::shared_ptr<StreamPump> pump);
    // The stream ends there (the server stops, or the client hung up): its connection resumes
    // (the server neither closes nor watches a connection at rest) and sends no more.
    void End();
    int socket() const { return socket_; }
    // Its thread has returned and the server let go of its connection.
    bool Done();

private:
    // The server's thread asks for what there is to send.
    static ssize_t Read(void *pump, uint64_t position, char *buffer, size_t room);
    static void Release(void *pump);
    ssize_t Take(char *buffer, size_t room);
    void Pump();
    // Under the lock: a connection at rest goes on.
    void Wake();

    MHD_Connection *const connection_;
    const int socket_;
    const std::shared_ptr<EventStream> stream_;
    std::mutex mutex_;
    std::condition_variable taken_;
    std::string piece_;     // sent as the connection takes it
    bool ended_ = false;    // the stream has no more
    bool stopping_ = false; // no more is sent
    bool resting_ = false;  // the connection is suspended, waiting for a piece
    bool released_ = false; // the server let go of the connection: never touched again
    bool returned_ = false; // the pump's thread has returned
    std::thread thread_;
};
