// Where the page is served: --http [ADDR:]PORT. A port alone serves this computer only
// (127.0.0.1); an address (0.0.0.0 for every one, or one of this computer's) shows the page
// to the line's screens.
#pragma once

#include <cstdint>
#include <string>

struct HttpAddress {
    std::string host = "127.0.0.1"; // an IPv4 address, or an IPv6 one without brackets
    uint16_t port = 0;
    bool Loopback() const { return host == "127.0.0.1" || host == "::1"; }
    bool Any() const { return host == "0.0.0.0" || host == "::"; }
    // As a URL's authority: 127.0.0.1:8080, [::1]:8080.
    std::string Authority() const;
    // The page's URL for a browser on this computer: http://127.0.0.1:8080/ (0.0.0.0 is no
    // place to go: the page is shown at this computer's own name for it).
    std::string Url() const;
};

// "" when `text` is [ADDR:]PORT with a numeric address and a port 1..65535, else the reason.
std::string ParseHttpAddress(const std::string &text, HttpAddress *address);
