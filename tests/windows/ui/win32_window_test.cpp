// The main window on the Win32 back end, through the system's own messages: its port list
// following the ports the drivers announce in the registry, and a firmware file dropped from
// Explorer chosen as "选择文件" chooses it.
#include "app/ComDlgDlg.h"
#include "app/window_image.h"
#include "platform/win32/utf16.h"
#include "tests/windows/ui/file_drop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

// Where the drivers announce the serial ports they run; a test port is one more value there.
const wchar_t kSerialComm[] = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";

// A port a driver announces while it lives, as an adapter plugged in does.
class AnnouncedPort {
public:
    // The number is part of the value name, so ports 42 and 43 announced together are two separate
    // values.
    explicit AnnouncedPort(int com) : value_(L"\\Device\\QzTest" + std::to_wstring(com)) {
        HKEY key = nullptr;
        // The volatile option matters only when the key has to be created, as on a machine without
        // serial ports; an existing key is just opened.
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSerialComm, 0, nullptr, REG_OPTION_VOLATILE,
                            KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
            return;
        const std::wstring name = L"COM" + std::to_wstring(com);
        // The size is in bytes and counts the terminating null: "COM42" gives (5 + 1) * 2 = 12.
        ok_ = RegSetValueExW(key, value_.c_str(), 0, REG_SZ,
                             reinterpret_cast<const BYTE *>(name.c_str()),
                             static_cast<DWORD>((name.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
        RegCloseKey(key);
    }
    ~AnnouncedPort() { Remove(); }
    bool ok() const { return ok_; }
    // The adapter is pulled out: its driver takes the value away.
    void Remove() {
        HKEY key = nullptr;
        // Only a value that was really written is deleted. Clearing ok_ afterwards makes a second
        // call do nothing, so the destructor may follow an explicit Remove.
        if (ok_ && RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSerialComm, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
            RegDeleteValueW(key, value_.c_str());
            RegCloseKey(key);
        }
        ok_ = false;
    }

private:
    std::wstring value_;
    bool ok_ = false;
};

// Each test gets its own dialog, with message boxes and the file dialog answered by hooks so that
// no test waits for a person.
class Win32WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        AfxSetMessageBoxHook([](const char *, const char *, UINT) { return IDOK; });
        AfxSetFileDialogHook([this](std::string &path) {
            // Without an answer the hook returns false and leaves the path as it was.
            if (!file_answer_)
                return false;
            path = *file_answer_;
            return true;
        });
        ASSERT_TRUE(dlg_.Create(IDD_COMDLG_DIALOG));
        dlg_.KillTimer(TIMER_STATUS); // texts keep their counts
    }
    void TearDown() override {
        // The window goes first, while the hooks can still answer a box raised on the way. They
        // must be cleared before the fixture ends, because the file hook holds this.
        dlg_.DestroyWindow();
        AfxSetMessageBoxHook(nullptr);
        AfxSetFileDialogHook(nullptr);
        // The image and the port flag are globals that outlive the window, so they are reset for
        // the next test.
        WindowImage.Clear();
        PortOpen = false;
    }

    std::vector<std::string> Ports() {
        std::vector<std::string> items;
        for (int i = 0; i < dlg_.m_cbPort.GetCount(); ++i) {
            CString item;
            dlg_.m_cbPort.GetLBText(i, item);
            items.push_back(item);
        }
        return items;
    }
    bool Listed(int com) {
        // Items are stored with a trailing CR LF and compared whole, so looking for COM4 does not
        // match "COM42\r\n".
        const std::vector<std::string> items = Ports();
        return std::find(items.begin(), items.end(), "COM" + std::to_string(com) + "\r\n") !=
               items.end();
    }
    // The user opens the port list.
    void DropDown() {
        const HWND list = dlg_.m_cbPort.GetSafeHwnd();
        // Opening the list by message notifies the dialog just as a click does. SendMessageW
        // returns after the handler has run, so the caller can read the items at once.
        SendMessageW(list, CB_SHOWDROPDOWN, TRUE, 0);
        SendMessageW(list, CB_SHOWDROPDOWN, FALSE, 0);
    }
    // The user turns to another window and comes back.
    void Reactivate() {
        const HWND elsewhere = CreateWindowExW(0, L"STATIC", L"elsewhere", WS_POPUP | WS_VISIBLE,
                                               0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
        // Activating a window that is already active changes nothing, so another one has to take
        // the activation before the dialog can get it back.
        SetActiveWindow(elsewhere);
        SetActiveWindow(dlg_.GetSafeHwnd());
        DestroyWindow(elsewhere);
    }
    std::string Status() {
        CString text;
        dlg_.m_editStatus.GetWindowText(text);
        return text;
    }

    CComDlgDlg dlg_;
    std::optional<std::string> file_answer_;
};

TEST_F(Win32WindowTest, ThePortListFollowsThePortsTheDriversAnnounce) {
    // COM42 must not exist beforehand, or finding it later would prove nothing.
    ASSERT_FALSE(Listed(42));
    AnnouncedPort com42(42);
    ASSERT_TRUE(com42.ok()) << "the registry's port map cannot be written";
    EXPECT_FALSE(Listed(42)) << "listed before the list was looked at";

    DropDown();
    EXPECT_TRUE(Listed(42));
    // A failed search gives -1, and selecting -1 returns CB_ERR, so this one check covers both
    // calls.
    ASSERT_NE(dlg_.m_cbPort.SetCurSel(dlg_.m_cbPort.FindStringExact(-1, "COM42\r\n")), CB_ERR);

    AnnouncedPort com43(43);
    // COM42 is selected while COM43 arrives, so the refresh has to add an item without losing the
    // selection.
    Reactivate();
    EXPECT_TRUE(Listed(43));
    CString chosen;
    dlg_.m_cbPort.GetWindowText(chosen);
    EXPECT_EQ(std::string(chosen), "COM42\r\n") << "the chosen port stays chosen";

    com42.Remove();
    DropDown();
    EXPECT_FALSE(Listed(42));
    EXPECT_TRUE(Listed(43));
    dlg_.m_cbPort.GetWindowText(chosen);
    EXPECT_EQ(std::string(chosen), "") << "nothing chosen in the place of a port that went";
}

class Win32WindowDropTest : public Win32WindowTest {
protected:
    void SetUp() override {
        Win32WindowTest::SetUp();
        wchar_t temp[MAX_PATH] = {};
        ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
        // GetTempPathW ends its result with a backslash, so none is added. The process id keeps
        // simultaneous runs apart.
        folder_ = Utf8(temp) + "qz-window-drop-" + std::to_string(GetCurrentProcessId());
        ASSERT_TRUE(CreateDirectoryW(Utf16(folder_).c_str(), nullptr));
    }
    void TearDown() override {
        Win32WindowTest::TearDown();
        // RemoveDirectoryW deletes only an empty folder, so the files go first.
        for (const std::string &file : files_)
            DeleteFileW(Utf16(file).c_str());
        RemoveDirectoryW(Utf16(folder_).c_str());
    }
    std::string File(const std::string &name, size_t size) {
        const std::string path = folder_ + "\\" + name;
        // The share mode is 0, so the handle must be closed before the window can open the file.
        const HANDLE file = CreateFileW(Utf16(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        const std::string bytes(size, '\x5a');
        DWORD written = 0;
        // EXPECT is used because a fatal ASSERT cannot stand in a function that returns a value. A
        // size of 0 writes nothing and leaves an empty file.
        EXPECT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(size), &written, nullptr));
        CloseHandle(file);
        files_.push_back(path);
        return path;
    }
    void ChooseInDialog(const std::string &path) {
        file_answer_ = path;
        // The message is sent, not posted, so the handler has finished with the answer when the
        // next line withdraws it.
        dlg_.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_BTN_CHOOSE_FILE, BN_CLICKED), 0);
        file_answer_.reset();
    }

    std::string folder_;
    std::vector<std::string> files_;
};

TEST_F(Win32WindowDropTest, ADroppedFileIsChosenAsTheFileDialogChoosesIt) {
    const std::string other = File("other.bin", 100);
    // An ordinary size, an empty file, and 131073 bytes, one more than 128 KiB.
    for (size_t size : {size_t{5000}, size_t{0}, size_t{128 * 1024 + 1}}) {
        SCOPED_TRACE("a file of " + std::to_string(size) + " bytes");
        const std::string path = File("固件" + std::to_string(size) + ".bin", size);
        // Both routes start from the same 100-byte image, so even a file that leaves the window's
        // image unchanged gives comparable results.
        ChooseInDialog(other);
        ChooseInDialog(path);
        const std::string by_dialog = Status();
        const size_t length = WindowImage.length;
        // This replaces the dialog's result, so a drop that did nothing would not pass on
        // leftovers.
        ChooseInDialog(other);

        DropFiles(dlg_.GetSafeHwnd(), {path});

        EXPECT_EQ(Status(), by_dialog);
        EXPECT_EQ(WindowImage.length, length);
    }
}

TEST_F(Win32WindowDropTest, SeveralFilesOrAFolderAreRefused) {
    const std::string a = File("a.bin", 300), b = File("b.bin", 400);
    // The three sizes differ, so a length of 100 at the end shows that neither dropped file was
    // loaded.
    ChooseInDialog(File("other.bin", 100));

    DropFiles(dlg_.GetSafeHwnd(), {a, b});
    EXPECT_EQ(Status(), "一次只能拖入一个固件文件！");
    // A single path gets past the check on the number of files, so the refusal must come from its
    // being a folder.
    DropFiles(dlg_.GetSafeHwnd(), {folder_});
    EXPECT_EQ(Status(), "不能拖入文件夹，请拖入一个固件文件！");
    EXPECT_EQ(WindowImage.length, 100u) << "the chosen image stays";
}

} // namespace
