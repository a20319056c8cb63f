// A plain HTTP client for the tests (Debian's libcurl): the page as any client fetches it, and
// the browser's driver.
#pragma once

#include <chrono>
#include <string>

namespace flash_test {

struct HttpAnswer {
    int status = 0; // 0 when nothing answered
    std::string body;
    std::string content_type;
    std::string headers; // as they came, one "Name: value\r\n" each
};

// `method` GET, HEAD, POST (with `body` as JSON) or DELETE; all of the answer within `limit`.
HttpAnswer Fetch(const std::string &url, const std::string &method = "GET",
                 const std::string &body = "",
                 std::chrono::milliseconds limit = std::chrono::seconds(10));

} // namespace flash_test
