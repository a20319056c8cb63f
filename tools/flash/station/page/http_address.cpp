/*
 * Parses the --http argument into a host and a port, and writes such an address back as an
 * authority or a URL. Parsing splits the text at its last colon, checks the host by its form alone
 * without looking anything up, then checks the port. The brackets of an IPv6 host are dropped when
 * it is stored and put back when it is written, so host comparisons see the bare address.
 */
#include "tools/flash/station/page/http_address.h"

#include <cctype>

namespace {

bool AllDigits(const std::string &text) {
    // At most five digits, so that std::stoi on the result cannot overflow; the callers check the
    // range.
    if (text.empty() || text.size() > 5)
        return false;
    for (const char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// Four parts 0..255: the address is taken as written, never looked up by name.
bool IsIpv4(const std::string &text) {
    size_t start = 0;
    for (int part = 0; part < 4; ++part) {
        // The last part runs to the end of the text, so a fifth part is refused: "1.2.3.4.5"
        // leaves "4.5", which is not all digits.
        const size_t end = part < 3 ? text.find('.', start) : text.size();
        if (end == std::string::npos)
            return false;
        const std::string digits = text.substr(start, end - start);
        if (digits.empty() || digits.size() > 3 || !AllDigits(digits) || std::stoi(digits) > 255)
            return false;
        start = end + 1;
    }
    return true;
}

// Hexadecimal groups and colons (an embedded IPv4 tail too); the system checks the rest when
// it binds.
bool LooksIpv6(const std::string &text) {
    if (text.find(':') == std::string::npos || text.size() > 45)
        return false;
    for (const char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.')
            return false;
    return true;
}

} // namespace

std::string HttpAddress::Authority() const {
    const std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return shown + ":" + std::to_string(port);
}

std::string HttpAddress::Url() const {
    HttpAddress shown = *this;
    if (shown.Any())
        shown.host = shown.host == "::" ? "::1" : "127.0.0.1";
    return "http://" + shown.Authority() + "/";
}

std::string ParseHttpAddress(const std::string &text, HttpAddress *address) {
    const std::string refusal =
        "--http 无效：\"" + text + "\"（应为 端口 或 地址:端口，例如 8080 或 0.0.0.0:8080）";
    HttpAddress parsed;
    std::string port = text;
    // The last colon, since an IPv6 host has its own: "[::1]:8080" splits into "[::1]" and "8080".
    // Without brackets, "::1:8080" leaves the host "::1", which is no IPv4 address and is refused.
    const size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        std::string host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
            host = host.substr(1, host.size() - 2);
            if (!LooksIpv6(host))
                return refusal;
        } else if (!IsIpv4(host)) {
            return refusal;
        }
        parsed.host = host;
    }
    // AllDigits comes first: std::stoi would throw on empty or non-numeric text. "0" and "65536"
    // pass it and fail the range here.
    if (!AllDigits(port) || std::stoi(port) < 1 || std::stoi(port) > 65535)
        return refusal;
    // The caller's address is written only once everything has passed; after a refusal it is
    // unchanged.
    parsed.port = static_cast<uint16_t>(std::stoi(port));
    *address = parsed;
    return "";
}
