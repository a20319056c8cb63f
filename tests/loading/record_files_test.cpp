// Intel HEX and S-record files chosen through the real window: the image their records make,
// the status line, a refusal that names its line and leaves nothing to send, and the real
// file dialog offering the formats.
#include "app/window_image.h"
#include "tests/core/record_lines.h"
#include "tests/loading/image_files.h"
#include "tests/support/window_on_pty.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QTimer>

#include <algorithm>
#include <fstream>

namespace loading_test {
namespace {

using image_files_test::Bytes;
using image_files_test::IhexData;
using image_files_test::IhexEnd;
using image_files_test::IhexLinear;
using image_files_test::Srec;

// Each test begins with the window open and COM12 present but not yet opened, so files can be
// loaded at once and a test that sends must open the port itself.
class RecordFiles : public qz_test::WindowOnPty<> {
protected:
    static constexpr int kCom = 12;

    void SetUp() override {
        WindowOnPty::SetUp();
        ASSERT_FALSE(folder_.path().empty());
        AddPort(kCom);
        OpenWindow();
    }

    // The stream is a temporary that closes at the end of its statement, so the file is complete
    // before its path is returned. Binary mode keeps the line ends as given.
    std::string Write(const std::string &name, const std::string &text) {
        const std::string path = folder_ / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    static Bytes Image() {
        return Bytes(WindowImage.bytes, WindowImage.bytes + WindowImage.length);
    }
    // The whole buffer must be zero, not just the length: bytes of an earlier image left behind
    // would otherwise go unseen.
    static bool NoImage() {
        return WindowImage.length == 0 &&
               std::all_of(WindowImage.bytes, WindowImage.bytes + IMAGE_BUFFER_SIZE,
                           [](uint8_t b) { return b == 0; });
    }

    TempFolder folder_;
};

// The format is the name expected in the status line; the file's extension is what differs between
// cases of the same format.
struct LoadCase {
    const char *name;
    const char *file;
    std::string text;
    const char *format;
};

// Every case describes the same five bytes: 1 and 2 at 0x8000, 3 at 0x8004, and zeros for the gap
// at 0x8002 and 0x8003. The .s19 case gives its records in falling address order, so placement
// must follow the addresses and not the order in the file.
TEST_F(RecordFiles, HexAndSRecordFilesLoadTheImageTheirRecordsMake) {
    const LoadCase cases[] = {
        {"Intel HEX", "fw.hex",
         IhexLinear(0) + IhexData(0x8000, {1, 2}) + IhexData(0x8004, {3}) + IhexEnd(), "Intel HEX"},
        {"Intel HEX, .ihx", "fw.IHX", IhexData(0x8000, {1, 2}) + IhexData(0x8004, {3}) + IhexEnd(),
         "Intel HEX"},
        {"S-record", "fw.s19", Srec(1, 0x8004, {3}) + Srec(1, 0x8000, {1, 2}) + Srec(9, 0),
         "S-record"},
        {"S-record, .srec with a count", "fw.srec",
         Srec(3, 0x8000, {1, 2}) + Srec(3, 0x8004, {3}) + Srec(5, 2), "S-record"},
    };
    for (const LoadCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write(c.file, c.text);

        ChooseFile(path);

        EXPECT_EQ(Image(), (Bytes{1, 2, 0, 0, 3}));
        EXPECT_EQ(Status(), "文件名：" + path + "，" + c.format + " 映像长度：5");
        EXPECT_EQ(StatusTicks, 60);
    }
}

TEST_F(RecordFiles, ABrokenFileIsRefusedWithItsLineAndNothingIsSent) {
    std::string text = IhexData(0x8000, {1, 2, 3}) + IhexData(0x8003, {4}) + IhexEnd();
    text[text.find('\n') + 9] ^= 1; // a data digit of line 2: its checksum no longer agrees
    const std::string path = Write("broken.hex", text);
    // A good image is loaded first, so the empty one expected later must come from the refusal
    // itself.
    ASSERT_TRUE(WriteFile(folder_ / "previous.bin", 700, 9));
    ChooseFile(folder_ / "previous.bin");
    ASSERT_EQ(WindowImage.length, 700u);

    ChooseFile(path);

    EXPECT_TRUE(NoImage()) << "the previous image is gone, and nothing of the broken one stays";
    // Searching backwards from position 0 can match only at the start, so this compares the
    // beginning of the status and lets more text follow.
    EXPECT_EQ(Status().rfind("文件内容有误：" + path + "\r\n第2行：校验和错误", 0), 0u) << Status();
    EXPECT_EQ(StatusTicks, STATUS_KEEP);

    // With the port open, a closed port cannot be the reason that nothing is sent.
    OpenPort(kCom);
    Click(IDC_BTN_START);
    EXPECT_FALSE(window().m_Port.Session().TransferBusy());
    EXPECT_TRUE(TakeSent().empty()) << "a refused file sends nothing";
}

TEST_F(RecordFiles, DataBelowTheDevicesFlashIsRefusedSayingWhere) {
    // The record itself is well formed; it is refused for its address alone, 0x0000 being below
    // the flash start at 0x8000.
    const std::string path = Write("low.s19", Srec(1, 0x0000, {1, 2}) + Srec(9, 0));

    ChooseFile(path);

    EXPECT_TRUE(NoImage());
    EXPECT_EQ(Status(),
              "文件内容有误：" + path +
                  "\r\n第1行：数据从地址 0x00000000 开始，而设备的闪存从 0x00008000 开始");
}

TEST_F(RecordFiles, ARawImageNamedAnythingElseStaysRaw) {
    // Starts like a record, but its name says it is an image.
    const std::string text = IhexData(0x8000, {1}) + IhexEnd();
    const std::string path = Write("fw.bin", text);

    ChooseFile(path);

    // The image is the file's own characters, not the single data byte that the record would give.
    EXPECT_EQ(Image(), Bytes(text.begin(), text.end()));
    EXPECT_EQ(Status(), "文件名：" + path + "，文件长度：" + std::to_string(text.size()));
}

// The real dialog, not the tests' answer: what it offers, and a file chosen in it.
TEST_F(RecordFiles, TheFileDialogOffersTheFormatsWithTheBinaryAndAllFiles) {
    const std::string path = Write("fw.hex", IhexData(0x8000, {7, 8}) + IhexEnd());
    // Without the hook the button brings up the real dialog.
    AfxSetFileDialogHook(nullptr);
    QStringList filters;
    QElapsedTimer waited;
    waited.start();
    QTimer look;
    // The click below does not return while the modal dialog is up, so this timer, started
    // beforehand, does its work from the dialog's own event loop. It looks every 20 ms until the
    // dialog is the active modal widget.
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            if (waited.elapsed() > 20000)
                look.stop(); // the test fails below, never hangs
            return;
        }
        look.stop();
        filters = dialog->nameFilters();
        dialog->selectFile(QString::fromStdString(path));
        // Queued, so the dialog is accepted after this handler has returned and not from inside
        // it.
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
    look.start(20);

    Click(IDC_BTN_CHOOSE_FILE);

    ASSERT_FALSE(filters.isEmpty()) << "no file dialog came up";
    EXPECT_EQ(filters.front().toStdString(),
              "固件文件 (*.bin *.hex *.ihx *.ihex *.s19 *.s28 *.s37 *.srec *.mot *.sx)");
    EXPECT_TRUE(filters.contains("二进制文件 (*.bin)"));
    EXPECT_TRUE(filters.contains("Intel HEX 文件 (*.hex *.ihx *.ihex)"));
    EXPECT_TRUE(filters.contains("S-record 文件 (*.s19 *.s28 *.s37 *.srec *.mot *.sx)"));
    EXPECT_EQ(filters.back().toStdString(), "所有文件 (*)");
    // The two data bytes show that the file chosen in the dialog was also loaded and read as
    // records.
    EXPECT_EQ(Image(), (Bytes{7, 8}));
}

} // namespace
} // namespace loading_test
