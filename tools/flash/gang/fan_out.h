// A report that passes every call to each of several reports in turn.
#pragma once

#include <memory>
#include <utility>
#include <vector>

template <typename Report>
class FanOut : public Report {
public:
    void Add(std::unique_ptr<Report> report) { reports_.push_back(std::move(report)); }

protected:
    // Makes `call` on each report, in the order they were added.
    template <typename... Params, typename... Args>
    void Each(void (Report::*call)(Params...), const Args &...args) {
        for (auto &report : reports_)
            ((*report).*call)(args...);
    }

private:
    std::vector<std::unique_ptr<Report>> reports_;
};
