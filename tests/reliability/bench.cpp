/*
 * Generates repeatable test images, writes and pads them, and reads this process's CPU time and
 * thread count from the system; the helpers share no state.
 */
#include "tests/reliability/bench.h"

#include <dirent.h>
#include <fstream>
#include <sys/resource.h>

namespace reliability_test {

Bytes MakeImage(size_t length, uint32_t seed) {
    Bytes image(length);
    uint32_t state = seed * 2654435761u + 1;
    for (uint8_t &b : image) {
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of a generator modulo 2^32 repeat after short
        // periods.
        b = static_cast<uint8_t>(state >> 24);
    }
    return image;
}

bool WriteFile(const std::string &path, const Bytes &bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<long>(bytes.size()));
    return static_cast<bool>(file);
}

Bytes WithFill(const Bytes &image, uint32_t block_size) {
    Bytes filled = image;
    // Rounds up to whole blocks: 2500 bytes with 1024-byte blocks become 3072, while 2048 stays
    // 2048. block_size must not be zero.
    filled.resize((image.size() + block_size - 1) / block_size * block_size, 0);
    return filled;
}

std::chrono::microseconds ProcessCpuTime() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto us = [](const timeval &t) {
        return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
    };
    return us(usage.ru_utime) + us(usage.ru_stime);
}

int ThreadCount() {
    int count = 0;
    if (DIR *tasks = opendir("/proc/self/task")) {
        // Each thread has one numeric entry here; the test skips "." and "..".
        while (const dirent *entry = readdir(tasks))
            if (entry->d_name[0] != '.')
                ++count;
        closedir(tasks);
    }
    return count;
}

} // namespace reliability_test
