/*
 * Independent helpers that ask Windows for an identifier, the machine's name, a digest and the
 * local clock's distance from UTC. They share no state and may be called in any order.
 */
#include "records/system_facts.h"

#include "platform/win32/utf16.h"

#include <windows.h>

#include <bcrypt.h>
#include <rpc.h>

#include <cctype>
#include <ctime>

std::string NewAttemptId() {
    UUID uuid{};
    UuidCreate(&uuid);
    RPC_CSTR text = nullptr;
    if (UuidToStringA(&uuid, &text) != RPC_S_OK)
        return "";
    std::string id(reinterpret_cast<const char *>(text));
    // The RPC runtime owns this string, so it is freed only after `id` has its own copy.
    RpcStringFreeA(&text);
    for (char &c : id)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return id;
}

std::string HostName() {
    wchar_t name[256] = {};
    // Counted in characters, not bytes; on success the call changes it to the length without the
    // terminating null.
    DWORD size = sizeof name / sizeof name[0];
    if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size))
        return "";
    return Utf8(std::wstring(name, size));
}

std::string Sha256Hex(const uint8_t *bytes, size_t length) {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0)
        return "";
    UCHAR digest[32] = {};
    const NTSTATUS status =
        BCryptHash(algorithm, nullptr, 0, const_cast<PUCHAR>(bytes), static_cast<ULONG>(length),
                   digest, sizeof digest);
    BCryptCloseAlgorithmProvider(algorithm, 0);
    if (status != 0)
        return "";
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const UCHAR byte : digest) {
        // High half first: byte 0xA7 becomes "a7", and the digest 64 characters.
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

int64_t LocalOffsetSeconds(int64_t seconds) {
    // The local calendar time read back as if it were UTC, less the time itself.
    const __time64_t at = seconds;
    struct tm local {};
    if (_localtime64_s(&local, &at) != 0)
        return 0;
    local.tm_isdst = 0;
    // At UTC+8, 0 reads as 08:00, giving 28800.
    return static_cast<int64_t>(_mkgmtime64(&local)) - seconds;
}
