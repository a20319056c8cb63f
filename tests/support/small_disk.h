// A disk that fills up: a tmpfs of a few pages mounted on a fresh folder for one test, and a
// filler file that takes every byte left on it until it is freed. Mounting needs root (or
// CAP_SYS_ADMIN); where it is not allowed the disk says why and the test skips.
#pragma once

#include <cstddef>
#include <string>

namespace qz_test {

class SmallDisk {
public:
    explicit SmallDisk(size_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    // "" when mounted; else why not, for GTEST_SKIP.
    const std::string &Unavailable() const { return unavailable_; }
    const std::string &Folder() const { return folder_; }
    // Takes every byte still free: any write that needs a new page fails with ENOSPC.
    void Fill();
    // Gives the filler's space back.
    void Free();

private:
    std::string folder_, unavailable_;
};

} // namespace qz_test
