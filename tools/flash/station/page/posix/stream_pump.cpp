/*
 * Passes pieces from a blocking stream to the server's thread through a single slot, piece_,
 * guarded by mutex_. Pump() fills the slot and wakes the connection; Take() drains it, and
 * suspends the connection when it finds nothing. End() and Release() stop the exchange from the
 * server's side.
 */
#include "tools/flash/station/page/posix/stream_pump.h"

#include <microhttpd.h>

#include <algorithm>
#include <cstring>

namespace {

// The most the server asks for at once; a piece larger goes in several.
constexpr size_t kBlock = 4096;

} // namespace

StreamPump::StreamPump(MHD_Connection *connection, int socket, std::shared_ptr<EventStream> stream)
    : connection_(connection), socket_(socket), stream_(std::move(stream)) {}

StreamPump::~StreamPump() {
    if (thread_.joinable())
        thread_.join();
}

MHD_Response *StreamPump::Response(std::shared_ptr<StreamPump> pump) {
    // The callbacks carry a plain pointer, so a shared_ptr on the heap goes through them;
    // Release() deletes it, or this method when no response was made.
    auto *held = new std::shared_ptr<StreamPump>(std::move(pump));
    MHD_Response *response =
        MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, kBlock, Read, held, Release);
    if (!response)
        delete held;
    return response;
}

ssize_t StreamPump::Read(void *pump, uint64_t, char *buffer, size_t room) {
    return (*static_cast<std::shared_ptr<StreamPump> *>(pump))->Take(buffer, room);
}

void StreamPump::Release(void *pump) {
    auto *held = static_cast<std::shared_ptr<StreamPump> *>(pump);
    {
        std::lock_guard<std::mutex> lock((*held)->mutex_);
        (*held)->released_ = true;
        (*held)->resting_ = false;
    }
    (*held)->taken_.notify_all();
    // Deleted after the lock's scope: this may be the last reference, and the mutex goes with the
    // pump.
    delete held;
}

ssize_t StreamPump::Take(char *buffer, size_t room) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Begun with the first read: a HEAD request, whose body is never read, starts none.
    if (!thread_.joinable() && !stopping_)
        thread_ = std::thread([this] { Pump(); });
    if (!piece_.empty()) {
        // With room for 4096, a piece of 10000 bytes goes as 4096, 4096 and 1808; only the last
        // read lets Pump() ask again.
        const size_t n = std::min(room, piece_.size());
        std::memcpy(buffer, piece_.data(), n);
        piece_.erase(0, n);
        if (piece_.empty())
            taken_.notify_all();
        return static_cast<ssize_t>(n);
    }
    if (ended_ || stopping_)
        return MHD_CONTENT_READER_END_OF_STREAM;
    // Still under the lock that found piece_ empty, so Pump() cannot store a piece and miss the
    // suspended connection.
    resting_ = true;
    MHD_suspend_connection(connection_);
    return 0;
}

void StreamPump::Pump() {
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            taken_.wait(lock, [this] { return piece_.empty() || released_ || stopping_; });
            if (released_ || stopping_)
                break;
        }
        std::string piece;
        // Called without the lock, so that Take() and End() never wait for the stream.
        const bool more = stream_->Next(&piece);
        std::lock_guard<std::mutex> lock(mutex_);
        if (more)
            piece_ = std::move(piece);
        else
            ended_ = true;
        Wake();
        if (!more || released_)
            break;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    returned_ = true;
}

void StreamPump::Wake() {
    if (resting_ && !released_) {
        resting_ = false;
        MHD_resume_connection(connection_);
    }
}

void StreamPump::End() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        Wake();
    }
    taken_.notify_all();
}

bool StreamPump::Done() {
    std::lock_guard<std::mutex> lock(mutex_);
    // A pump never read has no thread to set returned_; its release is enough.
    return released_ && (returned_ || !thread_.joinable());
}
