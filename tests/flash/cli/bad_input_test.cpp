// Bad input is refused before any port is opened: exit 2, one line saying why, and the
// device named on the same command line never sees a byte.
#include "tests/core/record_lines.h"
#include "tests/flash/flash_process.h"
#include "tests/flash/gang_fixture.h"

#include <fstream>
#include <ostream>

#include <sys/stat.h>
#include <unistd.h>
#include <thread>

namespace flash_test {
namespace {

using namespace std::chrono_literals;
using namespace image_files_test;

// Runs the real program once for each row of bad arguments and expects a refusal with that row's
// reason. The test adds a device, writes all the sample files into its folder, swaps the
// placeholders for real names and paths, and passes the result to one shared check. The files are
// made for every row, whether it uses them or not, so a row can name any of them without set-up of
// its own.
struct BadInput {
    const char *name;
    // In the arguments: "{FILE}" is a good firmware file, "{DEV}" the device's COM name,
    // "{PATH}" its device path, "{FOLDER}" the test's folder.
    std::vector<std::string> arguments;
    const char *reason; // in the one line on stderr
    // Left out by the other rows, which run as the user running the tests.
    bool unprivileged = false; // run as "nobody", for whom root's files are closed
};

// Named in test listings by its row's name.
void PrintTo(const BadInput &row, std::ostream *out) {
    *out << row.name;
}

// Some rows sit right at a limit: 299 is one below the lowest rate, 65536 one above the highest
// TCP port, 0x100000000 one above the highest 32-bit address. The row with that address names
// cut.hex, which has a fault of its own, so the address must be refused before the file's content
// is. Keep a new row down to one fault unless it is meant to fix such an order.
const BadInput kCases[] = {
    {"MissingFile",
     {"upgrade", "-p", "{DEV}", "--model", "QZ-Kite", "{FOLDER}/none.bin"},
     "文件不存在"},
    {"EmptyFile",
     {"upgrade", "-p", "{DEV}", "--model", "QZ-Kite", "{FOLDER}/empty.bin"},
     "文件为空"},
    {"FolderForAFile",
     {"upgrade", "-p", "{DEV}", "--model", "QZ-Kite", "{FOLDER}"},
     "不是普通文件"},
    {"FifoForAFile",
     {"upgrade", "-p", "{DEV}", "--model", "QZ-Kite", "{FOLDER}/fifo"},
     "不是普通文件"},
    {"FileOf128Blocks",
     {"upgrade", "-p", "{DEV}", "--model", "QZ-Kite", "{FOLDER}/long.bin"},
     "文件长度超出范围"},
    {"FileOf128BlocksOnVerify", {"verify", "-p", "{DEV}", "{FOLDER}/long.bin"}, "文件长度超出范围"},
    {"UnknownModel",
     {"upgrade", "-p", "{DEV}", "--model", "QZ-Sparrow", "{FILE}"},
     "未知的设备型号：QZ-Sparrow"},
    {"NoModelNorBlock", {"upgrade", "-p", "{DEV}", "{FILE}"}, "--model 或 --block"},
    {"BlockSizeNotOffered", {"upgrade", "-p", "{DEV}", "--block", "512", "{FILE}"}, "512"},
    {"RateNotANumber",
     {"upgrade", "-p", "{DEV}", "--model", "QZ-Kite", "-b", "fast", "{FILE}"},
     "波特率无效"},
    {"RateZero",
     {"upgrade", "-p", "{DEV}", "--model", "QZ-Kite", "-b", "0", "{FILE}"},
     "波特率无效"},
    {"RateNegative",
     {"upgrade", "-p", "{DEV}", "--model", "QZ-Kite", "-b=-9600", "{FILE}"},
     "波特率无效"},
    {"RateBelow300",
     {"upgrade", "-p", "{DEV}", "--model", "QZ-Kite", "-b", "299", "{FILE}"},
     "300 或以上的整数"},
    {"RateWithAFraction",
     {"upgrade", "-p", "{DEV}", "--model", "QZ-Kite", "-b", "9600.5", "{FILE}"},
     "波特率无效"},
    {"DeadlineNotPositive",
     {"upgrade", "-p", "{DEV}", "--model", "QZ-Kite", "--deadline", "0", "{FILE}"},
     "期限无效"},
    {"PortNamedTwice",
     {"upgrade", "-p", "{DEV}", "-p", "{DEV}", "--model", "QZ-Kite", "{FILE}"},
     "端口重复"},
    {"PortNamedTwiceByPath",
     {"upgrade", "-p", "{DEV}", "-p", "{PATH}", "--model", "QZ-Kite", "{FILE}"},
     "端口重复"},
    {"PortOfNoKnownForm",
     {"upgrade", "-p", "ttyUSB0", "--model", "QZ-Kite", "{FILE}"},
     "无法识别的端口"},
    {"PortNumberTooLarge",
     {"upgrade", "-p", "COM1025", "--model", "QZ-Kite", "{FILE}"},
     "端口号超出范围"},
    {"UsbPatternMalformed",
     {"upgrade", "-p", "usb:xyz", "--model", "QZ-Kite", "{FILE}"},
     "端口格式错误"},
    {"UnknownCommand",
     {"bogus", "-p", "{DEV}", "{FILE}"},
     "unknown command: bogus (commands: list, version, upgrade, verify, log, forward, station)"},
    {"RateEmpty",
     {"upgrade", "-p", "{DEV}", "--model", "QZ-Kite", "-b", "", "{FILE}"},
     "波特率无效"},
    {"UnreadableFile",
     {"upgrade", "-p", "{DEV}", "--model", "QZ-Kite", "{FOLDER}/locked.bin"},
     "locked.bin（Permission denied）",
     true},
    {"UnknownOption",
     {"upgrade", "-p", "{DEV}", "--model", "QZ-Kite", "--turbo", "{FILE}"},
     "--turbo"},
    {"FormatNotKnown",
     {"upgrade", "-p", "{DEV}", "--model", "QZ-Kite", "--format", "hex", "{FILE}"},
     "--format"},
    {"FlashBaseForARawImage",
     {"upgrade", "-p", "{DEV}", "--model", "QZ-Kite", "--flash-base", "0x08000000", "{FILE}"},
     "--flash-base 只用于 Intel HEX 和 S-record 文件"},
    {"FlashBaseNotAnAddress",
     {"upgrade", "-p", "{DEV}", "--model", "QZ-Kite", "--flash-base", "0x100000000",
      "{FOLDER}/cut.hex"},
     "闪存基址无效：\"0x100000000\""},
    {"HexWithABadChecksum",
     {"upgrade", "-p", "{DEV}", "--model", "QZ-Kite", "{FOLDER}/bad.hex"},
     "bad.hex 第2行：校验和错误"},
    {"HexCutShort",
     {"upgrade", "-p", "{DEV}", "--model", "QZ-Kite", "{FOLDER}/cut.hex"},
     "cut.hex 第2行：文件在此结束，缺少文件结束记录"},
    {"S19BelowTheFlash",
     {"upgrade", "-p", "{DEV}", "--model", "QZ-Kite", "{FOLDER}/low.s19"},
     "第1行：数据从地址 0x00000000 开始，而设备的闪存从 0x00008000 开始（文件若按另一个闪存地址"
     "链接，请用 --flash-base"},
    {"S19PastTheLimitOnVerify", {"verify", "-p", "{DEV}", "{FOLDER}/long.s19"}, "超出长度上限"},
    {"PagePortOutOfRange",
     {"station", "-p", "{DEV}", "--model", "QZ-Kite", "--http", "65536", "{FILE}"},
     "--http 无效：\"65536\""},
    {"PageAddressByName",
     {"station", "-p", "{DEV}", "--model", "QZ-Kite", "--http", "localhost:8080", "{FILE}"},
     "--http 无效"},
    {"PageAddressNotOne",
     {"station", "-p", "{DEV}", "--model", "QZ-Kite", "--http", "10.0.0.256:8080", "{FILE}"},
     "--http 无效"},
};

class RefusedInput : public GangFixture, public ::testing::WithParamInterface<BadInput> {};

TEST_P(RefusedInput, ExitsWith2BeforeAnyPortIsOpened) {
    const BadInput &c = GetParam();
    // Must come before Com(0) and Device(0) below, which name this device.
    AddDevice();
    const std::string file = WriteFirmware("firmware.bin", 4000);
    WriteFirmware("empty.bin", 0);
    // 131072 bytes, 128 blocks of 1024. The verify row gives neither model nor block size and is
    // still refused for the length.
    WriteFirmware("long.bin", 128 * 1024);
    // Nothing ever writes to the fifo, so a plain blocking open for reading would hang. The
    // program has to look at the file type first.
    ASSERT_EQ(mkfifo((Folder() + "/fifo").c_str(), 0600), 0);
    std::string bad = IhexData(0x8000, {1, 2}) + IhexData(0x8002, {3}) + IhexEnd();
    bad[bad.find('\n') + 9] ^= 1; // line 2's data no longer agrees with its checksum
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the program reads it. The same goes for the three files below.
    std::ofstream(Folder() + "/bad.hex") << bad;
    std::ofstream(Folder() + "/cut.hex") << IhexData(0x8000, {1, 2}) + IhexData(0x8002, {3});
    // Address 0 lies below 0x8000, where the expected message says the flash begins.
    std::ofstream(Folder() + "/low.s19") << Srec(1, 0x0000, {1}) + Srec(9, 0);
    // Two data bytes only, but 0x28000 - 0x8000 = 0x20000, so the image would span 131073 bytes.
    // The limit has to apply to the address range, not to the amount of data. S3 records carry
    // 32-bit addresses; 0x28000 does not fit the 16 bits of an S1.
    std::ofstream(Folder() + "/long.s19") << Srec(3, 0x8000, {1}) + Srec(3, 0x28000, {2}) + Srec(7, 0);
    // The folder is open to everyone, the file to no one.
    ASSERT_EQ(chmod(Folder().c_str(), 0755), 0);
    // The folder must let other users through, or the unprivileged run could fail on the folder
    // instead of on this file.
    ASSERT_EQ(chmod(WriteFirmware("locked.bin", 4000).c_str(), 0), 0);

    std::vector<std::string> arguments;
    // A copy, because put edits the word in place and the table is const.
    for (std::string word : c.arguments) {
        // Replaces the first match only, which is enough while no argument holds the same
        // placeholder twice.
        const auto put = [&](const std::string &key, const std::string &value) {
            if (const size_t at = word.find(key); at != std::string::npos)
                word.replace(at, key.size(), value);
        };
        put("{FILE}", file);
        put("{DEV}", Com(0));
        put("{PATH}", Device(0).SlavePath());
        put("{FOLDER}", Folder());
        arguments.push_back(word);
    }
    FlashRun run;
    // Root reads a file whatever its mode, so under root this row has to drop to another user. An
    // ordinary user is already shut out by mode 0, even as the owner, and could not switch users
    // anyway.
    if (c.unprivileged && geteuid() == 0) {
        arguments.insert(arguments.begin(), {"--reuid=nobody", "--regid=nogroup",
                                             "--clear-groups", FlashProgram()});
        // setpriv replaces itself with the program, so the exit status and stderr are the
        // program's own.
        run = FlashProcess("/usr/bin/setpriv", arguments).Finish();
    } else {
        run = RunFlash(arguments);
    }
    ExpectRefused(run, c.reason);
}

INSTANTIATE_TEST_SUITE_P(Inputs, RefusedInput, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BadInput> &info) {
                             // GoogleTest builds the test's name from this, so row names must be
                             // unique and free of spaces and punctuation.
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace flash_test
