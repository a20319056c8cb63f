/*
 * Makes one blocking HTTP request on a fresh libcurl handle and gathers the reply in an
 * HttpAnswer. Append collects body and headers as they arrive, while status and content type are
 * read only after the whole transfer succeeds. A request that times out therefore keeps status 0,
 * even if part of a body came.
 */
#include "tests/flash/station/page/http_client.h"

#include <curl/curl.h>

#include <mutex>

namespace flash_test {
namespace {

// libcurl may call this several times for one reply. Returning any other count than it was given
// would abort the transfer.
size_t Append(char *data, size_t size, size_t count, void *text) {
    static_cast<std::string *>(text)->append(data, size * count);
    return size * count;
}

} // namespace

HttpAnswer Fetch(const std::string &url, const std::string &method, const std::string &body,
                 std::chrono::milliseconds limit) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    HttpAnswer answer;
    CURL *curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Overrides proxy settings from the environment, so requests go straight to the host.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, Append);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer.headers);
    curl_slist *headers = nullptr;
    if (method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (method == "POST") {
        headers = curl_slist_append(headers, "Content-Type: application/json");
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        // libcurl keeps this pointer without copying, so body must outlive the perform call.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    } else if (method != "GET") {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    if (curl_easy_perform(curl) == CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        answer.status = static_cast<int>(status);
        const char *type = nullptr;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
        // The string belongs to the handle, so it is copied before cleanup; it is null without a
        // Content-Type header.
        answer.content_type = type ? type : "";
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return answer;
}

} // namespace flash_test
