/*
 * Runs a headless Chromium for the tests through chromedriver's WebDriver interface, JSON over
 * HTTP on loopback. The constructor starts the driver, waits until it answers and opens the one
 * session whose id the later commands carry in their path. Commands go through Call, which turns a
 * missing or unreadable answer into an object with "error", so the methods judge success by the
 * shape of the value they get back. The destructor undoes this in reverse: the session first, then
 * the driver.
 */
#include "tests/flash/station/page/web_driver.h"

#include "tests/flash/station/page/http_client.h"

#include <nettle/base64.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace flash_test {

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

std::vector<uint8_t> FromBase64(const std::string &text) {
    // The macro gives an upper bound and the decoder then sets the real length: "QUI=" reserves 3
    // bytes and yields 2. Bad characters or a cut-off end give an empty vector.
    std::vector<uint8_t> bytes(BASE64_DECODE_LENGTH(text.size()));
    base64_decode_ctx context;
    base64_decode_init(&context);
    size_t length = bytes.size();
    if (!base64_decode_update(&context, &length, bytes.data(), text.size(), text.c_str()) ||
        !base64_decode_final(&context))
        return {};
    bytes.resize(length);
    return bytes;
}

} // namespace

int FreePort() {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    // Port 0 in the address lets the kernel choose, and getsockname tells what it chose. The port
    // is held only until the probe closes, so it is for use at once; 0 means that none was found.
    if (bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(probe);
    return port;
}

WebBrowser::WebBrowser(const std::string &folder, int width, int height) {
    const int port = FreePort();
    driver_ = std::make_unique<FlashProcess>(
        "/usr/bin/chromedriver",
        std::vector<std::string>{"--port=" + std::to_string(port), "--log-level=OFF"});
    driver_url_ = "http://127.0.0.1:" + std::to_string(port);
    // The driver takes a moment to listen.
    const auto until = std::chrono::steady_clock::now() + 30s;
    // Any HTTP status counts as listening; 0 is no answer. When the time runs out the code goes
    // on, and the failed session request below puts the reason into error_.
    while (Fetch(driver_url_ + "/status").status == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(100ms);
    const json arguments = {"--headless",
                            "--no-sandbox",
                            "--disable-gpu",
                            "--disable-quic",
                            "--no-first-run",
                            "--disable-background-networking",
                            "--disable-component-update",
                            "--disable-sync",
                            "--hide-scrollbars",
                            "--lang=zh-CN",
                            "--user-data-dir=" + folder + "/chromium-profile",
                            "--window-size=" + std::to_string(width) + "," +
                                std::to_string(height)};
    const json created = Call(
        "POST", "/session",
        {{"capabilities",
          {{"alwaysMatch",
            {{"goog:chromeOptions", {{"binary", "/usr/bin/chromium"}, {"args", arguments}}}}}}}});
    // On failure session_ stays empty, by which the destructor knows that there is no session to
    // delete.
    if (created.contains("sessionId"))
        session_ = created["sessionId"];
    else
        error_ = "no browser: " + created.dump();
}

WebBrowser::~WebBrowser() {
    // Deleting the session makes the driver close the browser, so it has to happen while the
    // driver still runs.
    if (!session_.empty())
        Call("DELETE", "/session/" + session_);
    driver_->Signal(SIGTERM);
    driver_->Finish(10s);
}

json WebBrowser::Call(const std::string &method, const std::string &path, const json &body) {
    const HttpAnswer result =
        Fetch(driver_url_ + path, method, method == "POST" ? body.dump() : "", 60s);
    if (result.status == 0)
        return {{"error", "the driver did not answer " + path}};
    // Parsing without exceptions marks bad JSON as discarded. WebDriver reports its own failures
    // as a "value" object that also has an "error" key, so one check covers both kinds.
    const json answer = json::parse(result.body, nullptr, false);
    if (answer.is_discarded() || !answer.contains("value"))
        return {{"error", result.body}};
    return answer["value"];
}

bool WebBrowser::Open(const std::string &url) {
    // WebDriver answers a successful navigation with a null value; a failure is an object and so
    // gives false.
    return Call("POST", "/session/" + session_ + "/url", {{"url", url}}).is_null();
}

json WebBrowser::Run(const std::string &script) {
    // The script is run as a function body, so it needs a `return` to hand back a value; without
    // one the result is null.
    return Call("POST", "/session/" + session_ + "/execute/sync",
                {{"script", script}, {"args", json::array()}});
}

bool WebBrowser::WaitFor(const std::string &script, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    do {
        // The script runs at least once, even with a limit of zero. Only a JSON true ends the
        // wait: a script that throws yields an error object and is tried again, as is one
        // returning 1.
        if (Run(script) == json(true))
            return true;
        std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

std::vector<uint8_t> WebBrowser::Screenshot() {
    const json shot = Call("GET", "/session/" + session_ + "/screenshot");
    // A screenshot comes as a base64 string, a failure as an object, which becomes an empty
    // vector.
    return shot.is_string() ? FromBase64(shot.get<std::string>()) : std::vector<uint8_t>{};
}

bool WebBrowser::Resize(int width, int height) {
    return !Call("POST", "/session/" + session_ + "/window/rect",
                 {{"width", width}, {"height", height}})
                .contains("error");
}

bool WebBrowser::ResizeViewport(int width, int height) {
    // The window's frame is what it adds to the page, measured before each try: a window
    // made narrower than the browser allows keeps its least width, and the frame measured
    // then is wrong for the next size.
    const std::string sized = "return innerWidth === " + std::to_string(width) +
                              " && innerHeight === " + std::to_string(height) + ";";
    for (int tries = 0; tries < 3; ++tries) {
        // The window command sets the outer size. With outerWidth 1016 and innerWidth 1000 the
        // frame is 16, so a page 800 wide needs a window of 816. A failed script gives no array
        // and ends the attempt.
        const json frame = Run("return [outerWidth - innerWidth, outerHeight - innerHeight];");
        if (!frame.is_array() || !Resize(width + frame[0].get<int>(), height + frame[1].get<int>()))
            return false;
        if (WaitFor(sized, std::chrono::seconds(2)))
            return true;
    }
    return false;
}

} // namespace flash_test
