#include "tools/flash/station/page/page_routes.h"

#include "tools/flash/station/page/page_html.h"
#include "tools/flash/station/page/page_json.h"
#include "tools/flash/station/page/page_metrics.h"

#include <algorithm>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// This run of the station, in the feed's event ids: a feed taken up again after a restart
// starts over with the whole state.
std::string RunToken(const PageFacts &facts) {
    return std::to_string(
        std::chrono::duration_cast<std::chrono::milliseconds>(facts.started.time_since_epoch())
            .count());
}

// The feed of one client: the whole state first, then what changed since it was last sent.
// Each piece carries the state's version as its id, so that a client that comes back
// (Last-Event-ID) gets only what changed while it was away. The whole state goes again
// whenever the slots were laid out after what the client has: a page that came before the
// station was ready has no tiles to change. When the page closes, what is left (the station's
// end) goes before the feed ends.
class PageFeed : public EventStream {
public:
    PageFeed(std::shared_ptr<PageState> state, FeedPace pace, const std::string &last_event_id)
        : state_(std::move(state)), pace_(pace), run_(RunToken(state_->Read().facts)) {
        state_->FeedOpened();
        const std::string prefix = run_ + ".";
        if (last_event_id.rfind(prefix, 0) == 0 && last_event_id.size() > prefix.size() &&
            last_event_id.find_first_not_of("0123456789", prefix.size()) == std::string::npos) {
            seen_ = std::stoull(last_event_id.substr(prefix.size()));
            begun_ = seen_ <= state_->Read().version;
        }
    }
    ~PageFeed() override { End(); }

    bool Next(std::string *piece) override {
        if (ended_)
            return false;
        if (!begun_) {
            begun_ = true;
            *piece = Whole();
            return true;
        }
        std::this_thread::sleep_until(sent_ + pace_.gap);
        const bool open = state_->WaitForChange(seen_, Clock::now() + pace_.keep_alive);
        const PageSnapshot changes = state_->ReadSince(seen_);
        if (changes.slots_version > seen_) {
            *piece = Whole();
            return true;
        }
        if (changes.version == seen_) {
            if (!open) {
                End();
                return false;
            }
            *piece = ":\n\n";
            return true;
        }
        *piece = "id: " + run_ + "." + std::to_string(changes.version) + "\n";
        if (changes.header_version > seen_)
            *piece += FeedEvent("station", JsonText(StationJson(changes)));
        for (const SlotTile &tile : changes.slots)
            *piece += FeedEvent("slot", JsonText(TileJson(tile)));
        seen_ = changes.version;
        sent_ = Clock::now();
        return true;
    }

private:
    std::string Id() const { return "id: " + run_ + "." + std::to_string(seen_) + "\n"; }
    // The whole state, with the browser's delay for a cut feed (a second).
    std::string Whole() {
        const PageSnapshot whole = state_->Read();
        seen_ = whole.version;
        sent_ = Clock::now();
        return "retry: 1000\n" + Id() + FeedEvent("state", JsonText(PageJson(whole)));
    }
    void End() {
        if (!ended_)
            state_->FeedEnded();
        ended_ = true;
    }

    std::shared_ptr<PageState> state_;
    FeedPace pace_;
    const std::string run_;
    bool begun_ = false, ended_ = false;
    uint64_t seen_ = 0;
    Clock::time_point sent_;
};

HttpResponse Text(int status, const std::string &text) {
    HttpResponse response;
    response.status = status;
    response.body = text + "\n";
    return response;
}

} // namespace

std::string FeedEvent(const char *name, const std::string &data) {
    return std::string("event: ") + name + "\ndata: " + data + "\n\n";
}

HttpResponse HttpRoutes::Refusal(int status) {
    switch (status) {
    case 503:
        return Text(503, "服务繁忙：同时连接的客户端已达上限，请稍后再试");
    case 403:
        return Text(403, "此页面只对本机开放（--http 端口）；其他电脑请用 --http 0.0.0.0:端口");
    case 413:
    case 414:
    case 431:
        return Text(status, "请求过大");
    default:
        return Text(400, "请求无效");
    }
}

HttpResponse PageRoutes::Serve(const HttpRequest &request) {
    if (request.method != "GET" && request.method != "HEAD") {
        HttpResponse refused = Text(405, "只支持 GET 和 HEAD：此页面只读");
        refused.headers.emplace_back("Allow", "GET, HEAD");
        return refused;
    }
    // Nothing here takes a body: it is refused unread, and the connection closed with it.
    if (request.has_body) {
        HttpResponse refused = Refusal(413);
        refused.headers.emplace_back("Connection", "close");
        return refused;
    }
    HttpResponse response;
    response.headers.emplace_back("Cache-Control", "no-store");
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    if (request.path == "/") {
        response.content_type = "text/html; charset=utf-8";
        response.body = PageHtml();
        // Nothing but the page's own inline style and script, and its own feed.
        response.headers.emplace_back("Content-Security-Policy",
                                      "default-src 'none'; style-src 'unsafe-inline'; "
                                      "script-src 'unsafe-inline'; connect-src 'self'");
    } else if (request.path == "/events") {
        response.content_type = "text/event-stream";
        FeedPace pace = pace_;
        if (request.one_piece)
            pace.keep_alive = std::min(pace.keep_alive, std::chrono::milliseconds(500));
        response.stream = std::make_shared<PageFeed>(state_, pace, request.last_event_id);
    } else if (request.path == "/api/state") {
        response.content_type = "application/json";
        response.body = JsonText(PageJson(state_->Read())) + "\n";
    } else if (request.path == "/metrics") {
        response.content_type = "text/plain; version=0.0.4; charset=utf-8";
        response.body = MetricsText(state_->Read());
    } else {
        return Text(404, "找不到该页面：" + std::string("/、/events、/api/state、/metrics"));
    }
    return response;
}
