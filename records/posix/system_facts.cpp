/*
 * Supplies facts about the machine and data for a record: a fresh id, the host's name, a SHA-256
 * as hex text and the local clock's offset from UTC. The functions are independent of each other
 * and keep nothing between calls. The digest and the fallback id share Hex, which writes two
 * lowercase digits a byte, the high half first.
 */
#include "records/system_facts.h"

#include <nettle/sha2.h>

#include <climits>
#include <cstdio>
#include <ctime>
#include <random>
#include <unistd.h>

namespace {

std::string Hex(const uint8_t *bytes, size_t length) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

// Where the kernel's generator is not mounted (a container without /proc).
std::string RandomUuid() {
    std::random_device device;
    uint8_t bytes[16];
    for (uint8_t &byte : bytes)
        byte = static_cast<uint8_t>(device());
    // These two lines mark a version 4 UUID: byte 6 gets a high digit of 4 (0xAB becomes 0x4B),
    // byte 8 the top bits 10 (0xFF becomes 0xBF).
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80);
    const std::string hex = Hex(bytes, sizeof bytes);
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
           hex.substr(16, 4) + "-" + hex.substr(20);
}

} // namespace

std::string NewAttemptId() {
    char text[64] = {};
    if (std::FILE *file = std::fopen("/proc/sys/kernel/random/uuid", "r")) {
        const bool read = std::fgets(text, sizeof text, file) != nullptr;
        std::fclose(file);
        std::string uuid = read ? std::string(text) : "";
        while (!uuid.empty() && (uuid.back() == '\n' || uuid.back() == '\r'))
            uuid.pop_back();
        // 32 digits and 4 hyphens; a failed or short read falls through to RandomUuid.
        if (uuid.size() == 36)
            return uuid;
    }
    return RandomUuid();
}

std::string HostName() {
    // Zeroed and one byte longer than the call is told, so a name cut short still ends in a NUL.
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return "";
    return name;
}

std::string Sha256Hex(const uint8_t *bytes, size_t length) {
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, length, bytes);
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, sizeof digest, digest);
    return Hex(digest, sizeof digest);
}

int64_t LocalOffsetSeconds(int64_t seconds) {
    const time_t at = static_cast<time_t>(seconds);
    struct tm local {};
    // The offset in force at that moment, daylight saving included: UTC+8 gives 28800.
    return localtime_r(&at, &local) ? local.tm_gmtoff : 0;
}
