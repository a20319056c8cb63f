// Bad input at the edges of an upgrade, with a device on the line: a file that changes
// between the file dialog and the read, and the largest images the tool accepts. A file that
// cannot be taken whole must leave no image behind, say why, and send the device nothing; the
// largest accepted image must reach the device whole, to its last block number.
#include "tests/reliability/bench.h"
#include "tests/support/port_dir.h"

#include "app/window_image.h"
#include "protocol/frames.h"
#include "serial/port_control.h"
#include "tools/demo/window_driver.h"
#include "tools/devsim/simulated_device.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace reliability_test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kCom = 42;
constexpr int kModelRowKite = 8;  // 1024-byte blocks
constexpr int kModelRowEgret = 4; // 2048-byte blocks
const char kSuccess[] = "固件程序升级成功！";

// A device that does not announce itself, so nothing but the tool's own doing reaches the
// status line.
devsim::DeviceOptions Quiet() {
    devsim::DeviceOptions options;
    options.announce_at_start = false;
    return options;
}

class EdgeInput : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ports_.ok());
        ASSERT_TRUE(device_.LinkAsCom(kCom, ports_.ports()));
        ASSERT_TRUE(device_.Start());
        ASSERT_TRUE(driver_.Create());
        ASSERT_TRUE(driver_.SelectPort(kCom));
    }

    void OpenWithModel(int row) {
        driver_.SelectModel(row);
        ASSERT_TRUE(driver_.OpenPort());
    }

    // Chooses the file in the dialog; `meanwhile` runs after the dialog has returned its
    // path and before the tool opens the file, as another program would.
    void ChooseFile(const std::string &path, const std::function<void()> &meanwhile) {
        AfxSetFileDialogHook([&](std::string &chosen) {
            chosen = path;
            meanwhile();
            return true;
        });
        driver_.Click(IDC_BTN_CHOOSE_FILE);
        AfxSetFileDialogHook(nullptr);
    }

    size_t DataBlocksReceived() const {
        size_t count = 0;
        for (const devsim::ReceivedCommand &c : device_.Commands())
            count += c.code == CMD_DATA_BLOCK ? 1 : 0;
        return count;
    }

    bool Upgrade(const Bytes &image, const std::string &path) {
        const size_t first = driver_.StatusHistory().size();
        driver_.ChooseFile(path);
        if (WindowImage.length != image.size())
            return false;
        driver_.Click(IDC_BTN_START);
        return driver_.RunUntil(
            [&] {
                const auto &history = driver_.StatusHistory();
                for (size_t i = first; i < history.size(); ++i)
                    if (history[i].rfind(kSuccess, 0) == 0)
                        return true;
                return false;
            },
            120s);
    }

    qz_test::PortDir ports_;
    devsim::SimulatedDevice device_{Quiet()};
    qz_demo::WindowDriver driver_;
};

struct ChangedFileCase {
    const char *name;
    // Done to the chosen file between the dialog and the read.
    std::function<void(const fs::path &)> change;
    const char *message; // how the status line begins
};

TEST_F(EdgeInput, FileChangedAfterTheDialogSendsTheDeviceNothing) {
    OpenWithModel(kModelRowKite);
    const fs::path folder = ports_.config_home();
    const Bytes good = MakeImage(3000, 1);
    ASSERT_TRUE(WriteFile((folder / "good.bin").string(), good));

    const ChangedFileCase cases[] = {
        {"file removed", [](const fs::path &p) { fs::remove(p); }, "文件读取失败："},
        {"file replaced by a folder",
         [](const fs::path &p) {
             fs::remove(p);
             fs::create_directory(p);
         },
         "文件读取失败："},
        {"file grown one byte past 128 blocks",
         [](const fs::path &p) { fs::resize_file(p, 128 * 1024); }, "文件长度超出范围！"},
    };
    for (const ChangedFileCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A good image first, so that what is lost is seen to be lost.
        driver_.ChooseFile((folder / "good.bin").string());
        ASSERT_EQ(WindowImage.length, good.size());

        const fs::path chosen = folder / (std::string(c.name) + ".bin");
        ASSERT_TRUE(WriteFile(chosen.string(), MakeImage(5000, 2)));
        ChooseFile(chosen.string(), [&] { c.change(chosen); });

        EXPECT_EQ(driver_.Status().rfind(c.message, 0), 0u) << driver_.Status();
        EXPECT_EQ(WindowImage.length, 0u) << "no image, and none of the earlier one either";
        EXPECT_TRUE(PortOpen);
        const size_t blocks_before = DataBlocksReceived();
        driver_.Click(IDC_BTN_START);
        driver_.RunFor(500ms); // 50 transfer ticks: a block would have left on the first
        EXPECT_EQ(DataBlocksReceived(), blocks_before);
        EXPECT_EQ(driver_.Status().rfind(c.message, 0), 0u) << "the reason stays on show";
    }

    // The tool is none the worse: a good file upgrades the device.
    ASSERT_TRUE(Upgrade(good, (folder / "good.bin").string())) << driver_.Status();
    EXPECT_EQ(device_.Image(), WithFill(good, 1024));
}

struct LargestCase {
    const char *name;
    int model_row;
    uint32_t block_size;
};

TEST_F(EdgeInput, LargestAcceptedImageReachesTheDeviceWhole) {
    const LargestCase cases[] = {
        {"1024-byte blocks", kModelRowKite, 1024},
        {"2048-byte blocks", kModelRowEgret, 2048},
    };
    for (const LargestCase &c : cases) {
        SCOPED_TRACE(c.name);
        OpenWithModel(c.model_row);
        const Bytes image = MakeImage(MAX_IMAGE_BLOCKS * c.block_size - 1, c.block_size);
        const std::string path = ports_.config_home() + "/largest.bin";
        ASSERT_TRUE(WriteFile(path, image));
        const size_t commands_before = device_.Commands().size();

        ASSERT_TRUE(Upgrade(image, path)) << driver_.Status();

        EXPECT_EQ(device_.Image(), WithFill(image, c.block_size));
        const std::vector<devsim::ReceivedCommand> commands = device_.Commands();
        uint8_t last_block_number = 0;
        for (size_t i = commands_before; i < commands.size(); ++i)
            if (commands[i].code == CMD_DATA_BLOCK)
                last_block_number = commands[i].block_number;
        EXPECT_EQ(last_block_number, BlockNumberFor(MAX_IMAGE_BLOCKS - 1, c.block_size));
        driver_.Click(IDOK); // closed, so the next row may choose another model
        ASSERT_FALSE(PortOpen);
    }
}

} // namespace
} // namespace reliability_test
