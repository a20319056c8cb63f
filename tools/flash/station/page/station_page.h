// The station's page for the line's screens (--http): its state, the listener that keeps it,
// and the server that shows it. Off unless asked.
#pragma once

#include "tools/flash/station/page/http_address.h"
#include "tools/flash/station/page/http_server.h"
#include "tools/flash/station/page/page_routes.h"
#include "tools/flash/station/page/page_state.h"
#include "tools/flash/station/station_output.h"

#include <memory>
#include <string>

class StationPage {
public:
    // Serves the page on `address`; nullptr with the reason in *error when it cannot.
    static std::unique_ptr<StationPage> Start(const HttpAddress &address, PageFacts facts,
                                              std::string *error);
    // Ends every feed, then the server.
    ~StationPage();

    // The listener to add to the station's outputs.
    std::unique_ptr<StationReport> Report() const;
    // Where the page is: http://127.0.0.1:8080/ (on Windows http://localhost:8080/ for a user
    // who may not register the address itself)
    std::string Url() const;

private:
    explicit StationPage(PageFacts facts);

    std::shared_ptr<PageState> state_;
    PageRoutes routes_;
    std::unique_ptr<HttpServer> server_;
};
