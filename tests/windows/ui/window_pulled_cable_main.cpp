// qz-window-pulled-cable: the real Win32 window losing its device mid-upgrade, as when the
// cable is pulled. scripts/wine-ui-tests.sh ends the simulated device once this program says
// "running", and brings a new one back under the same COM number once it says "closed".
//
//   qz-window-pulled-cable --com N --image FILE --until FILE
//
// The port list must offer COMn (found without opening it); the image is dropped on the window
// from "Explorer" (WM_DROPFILES); then "打开串口" and "开始升级". Once a block is acknowledged:
// "running". The window must then close the port by itself (within 20 s) and say so: "closed:"
// and its status line. Then the window runs on, port closed, until the file named by --until
// exists (60 s at most), while the device comes back.
// Exit status: 0 when every step happened as it should; 1 otherwise, saying which; 2 usage.
#include "app/ComDlgDlg.h"
#include "app/window_image.h"
#include "platform/win32/utf16.h"
#include "tests/framework/dialog_driver.h"
#include "tests/windows/ui/file_drop.h"
#include "tests/windows/ui/window_clicks.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using dialog_test::PumpUntil;

namespace {

const char kPortLost[] = "串口已断开：设备已被拔出或断电，升级未完成！";

int Fail(const std::string &what) {
    std::printf("FAIL: %s\n", what.c_str());
    return 1;
}

bool FileExists(const std::string &path) {
    return GetFileAttributesW(Utf16(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

} // namespace

int main(int argc, char **argv) {
    int com = 0;
    std::string image, until;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--com")
            com = std::atoi(argv[i + 1]);
        else if (flag == "--image")
            image = argv[i + 1];
        else if (flag == "--until")
            until = argv[i + 1];
    }
    if (com <= 0 || image.empty() || until.empty()) {
        std::fputs("usage: qz-window-pulled-cable --com N --image FILE --until FILE\n", stderr);
        return 2;
    }
    setvbuf(stdout, nullptr, _IONBF, 0);
    AfxSetMessageBoxHook([](const char *text, const char *caption, UINT) {
        std::printf("message box: %s: %s\n", caption, text);
        return IDOK;
    });

    CComDlgDlg dlg;
    if (!dlg.Create(IDD_COMDLG_DIALOG))
        return Fail("the window was not created");
    const std::string item = "COM" + std::to_string(com) + "\r\n";
    if (dlg.m_cbPort.SetCurSel(dlg.m_cbPort.FindStringExact(-1, item.c_str())) == CB_ERR)
        return Fail("the port list does not offer COM" + std::to_string(com));
    DropFiles(dlg.GetSafeHwnd(), {image});
    if (WindowImage.length == 0)
        return Fail("the dropped image did not load: " + StatusLine(dlg));
    Click(dlg, IDOK);
    if (!PumpUntil([] { return PortOpen; }, 10000))
        return Fail("the port did not open");
    Click(dlg, IDC_BTN_START);
    if (!PumpUntil([&dlg] { return StatusLine(dlg).find("数据发送成功") != std::string::npos; },
                   20000))
        return Fail("no block was acknowledged: " + StatusLine(dlg));
    std::puts("running");

    if (!PumpUntil([] { return !PortOpen; }, 20000))
        return Fail("the window kept the lost port: " + StatusLine(dlg));
    const std::string status = StatusLine(dlg);
    std::printf("closed: %s\n", status.c_str());
    CString button;
    dlg.GetDlgItem(IDOK)->GetWindowText(button);
    if (status.rfind(kPortLost, 0) != 0)
        return Fail("the status line does not say the device has gone");
    if (dlg.m_Port.IsOpen() || std::string(button) != "打开串口" ||
        !dlg.m_cbPort.IsWindowEnabled() || !dlg.m_cbBaud.IsWindowEnabled() ||
        !dlg.m_cbModel.IsWindowEnabled())
        return Fail("the port is held, or the window does not offer to open it again");

    if (!PumpUntil([&until] { return FileExists(until); }, 60000))
        return Fail("the script never said the device was back");
    if (PortOpen || dlg.m_Port.IsOpen())
        return Fail("the port opened by itself");
    std::puts("done");
    return 0;
}
