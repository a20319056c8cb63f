// A headless Chromium driven over WebDriver (chromedriver), for tests that read a page as a
// browser shows it: its DOM after its own script ran, and a screenshot.
#pragma once

#include "tests/flash/flash_process.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace flash_test {

class WebBrowser {
public:
    // Starts chromedriver and a headless Chromium with a fresh profile in `folder`, its window
    // `width` x `height` pixels. The machine's network may be closed: nothing of Chromium's
    // own goes out.
    WebBrowser(const std::string &folder, int width, int height);
    // Ends the browser, then the driver.
    ~WebBrowser();
    WebBrowser(const WebBrowser &) = delete;
    WebBrowser &operator=(const WebBrowser &) = delete;

    // "" once the browser runs, else why not.
    const std::string &error() const { return error_; }
    bool Open(const std::string &url);
    // The value the script returns (`return ...;`), run in the page.
    nlohmann::json Run(const std::string &script);
    // Runs `script` every 50 ms until it returns true or `limit` passes; whether it did.
    bool WaitFor(const std::string &script, std::chrono::milliseconds limit);
    std::vector<uint8_t> Screenshot();
    bool Resize(int width, int height);
    // The window resized so that the page itself gets `width` x `height`: a screen showing
    // only the page, as a line's screen does.
    bool ResizeViewport(int width, int height);

private:
    nlohmann::json Call(const std::string &method, const std::string &path,
                        const nlohmann::json &body = nullptr);

    std::unique_ptr<FlashProcess> driver_;
    std::string driver_url_; // http://127.0.0.1:PORT
    std::string session_;
    std::string error_;
};

// A TCP port on 127.0.0.1 that nothing listens on now.
int FreePort();

} // namespace flash_test
