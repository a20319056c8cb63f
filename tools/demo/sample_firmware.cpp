#include "tools/demo/sample_firmware.h"

#include <cstring>
#include <fstream>

namespace qz_demo {

std::vector<uint8_t> SampleFirmware() {
    std::vector<uint8_t> image(SAMPLE_FIRMWARE_SIZE);
    // A recognisable header, then bytes of a fixed linear congruential sequence: no two
    // blocks alike, so a block stored in the wrong place cannot go unnoticed.
    const char header[] = "QZ-DEMO-FIRMWARE 2.0.0.4";
    std::memcpy(image.data(), header, sizeof header);
    uint32_t state = 0x20040104u;
    for (size_t i = sizeof header; i < image.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        image[i] = static_cast<uint8_t>(state >> 24);
    }
    return image;
}

bool WriteSampleFirmware(const std::string &path) {
    const std::vector<uint8_t> image = SampleFirmware();
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char *>(image.data()),
               static_cast<std::streamsize>(image.size()));
    file.close();
    return static_cast<bool>(file);
}

} // namespace qz_demo
