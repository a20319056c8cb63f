/*
 * Ties one shared state to the routes the server answers from and to the reports handed to the
 * station.
 */
#include "tools/flash/station/page/station_page.h"

#include "tools/flash/station/page/page_report.h"

StationPage::StationPage(PageFacts facts)
    : state_(std::make_shared<PageState>(std::move(facts))), routes_(state_) {}

std::unique_ptr<StationPage> StationPage::Start(const HttpAddress &address, PageFacts facts,
                                                std::string *error) {
    std::unique_ptr<StationPage> page(new StationPage(std::move(facts)));
    page->server_ = StartHttpServer(address, page->routes_, HttpLimits{}, error);
    if (!page->server_)
        return nullptr;
    return page;
}

StationPage::~StationPage() {
    // Comes before Stop(), which joins threads that may still be waiting in a stream's Next().
    state_->Close();
    if (server_)
        server_->Stop();
}

std::unique_ptr<StationReport> StationPage::Report() const {
    return std::make_unique<PageReport>(state_);
}

std::string StationPage::Url() const {
    return server_->Url();
}
