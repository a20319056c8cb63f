// The page's routes, the same on every system: / (the page), /events (its live feed,
// Server-Sent Events), /api/state (the same state as JSON), /metrics (Prometheus' text
// format). Read-only: GET and HEAD, anything else 405.
#pragma once

#include "tools/flash/station/page/http_server.h"
#include "tools/flash/station/page/page_state.h"

#include <chrono>
#include <memory>

// How the feed paces itself: at most one piece per `gap` (a slot writing acknowledges a
// block every few milliseconds; a screen needs a few frames a second), and a comment after
// `keep_alive` of quiet, so that a proxy or a dead client is noticed.
struct FeedPace {
    std::chrono::milliseconds gap{100};
    std::chrono::milliseconds keep_alive{5000};
};

class PageRoutes : public HttpRoutes {
public:
    explicit PageRoutes(std::shared_ptr<PageState> state, FeedPace pace = {})
        : state_(std::move(state)), pace_(pace) {}
    HttpResponse Serve(const HttpRequest &request) override;

private:
    std::shared_ptr<PageState> state_;
    FeedPace pace_;
};

// One event of the feed: "event: NAME\ndata: JSON\n\n".
std::string FeedEvent(const char *name, const std::string &data);
