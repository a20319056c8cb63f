// qz-window-upgrade: one whole upgrade through the real Win32 window, as a user makes it: the
// port named in the port list, the rate chosen, then "打开串口", "选择文件" and "开始升级"
// clicked by messages posted to the window, each handled by its message map. Message boxes
// and the file dialog are answered by the framework's hooks. Under Wine the COM port is mapped
// to the simulated device's pseudo-terminal; scripts/wine-ui-tests.sh judges the upgrade by
// the image the device saves, not by what this program says.
//
//   qz-window-upgrade --com N --image FILE [--baud-row R] [--seconds S]
//
// Prints the block size the window sends in, the status line's last text and the ending.
// Exit status: 0 the window reported the device upgraded; 1 another ending, or none in time;
// 2 a usage error; 3 the window or the port did not open, or the image did not load.
#include "app/ComDlgDlg.h"
#include "app/window_image.h"
#include "tests/framework/dialog_driver.h"
#include "tests/windows/ui/window_clicks.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using dialog_test::PumpUntil;

namespace {

struct Options {
    int com = 0;
    std::string image;
    int baud_row = 0; // 115200
    int seconds = 60;
};

bool ParseOptions(int argc, char **argv, Options *o) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const char *value = argv[i + 1];
        if (flag == "--com")
            o->com = std::atoi(value);
        else if (flag == "--image")
            o->image = value;
        else if (flag == "--baud-row")
            o->baud_row = std::atoi(value);
        else if (flag == "--seconds")
            o->seconds = std::atoi(value);
        else
            return false;
    }
    return o->com > 0 && !o->image.empty();
}

} // namespace

int main(int argc, char **argv) {
    Options o;
    if (!ParseOptions(argc, argv, &o)) {
        std::fputs("usage: qz-window-upgrade --com N --image FILE [--baud-row R] [--seconds S]\n",
                   stderr);
        return 2;
    }
    AfxSetMessageBoxHook([](const char *text, const char *caption, UINT) {
        std::printf("message box: %s: %s\n", caption, text);
        return IDOK;
    });
    AfxSetFileDialogHook([&o](std::string &path) {
        path = o.image;
        return true;
    });

    CComDlgDlg dlg;
    if (!dlg.Create(IDD_COMDLG_DIALOG)) {
        std::puts("the window was not created");
        return 3;
    }
    const std::string port = "COM" + std::to_string(o.com);
    dlg.m_cbPort.SetWindowText(port.c_str());
    dlg.m_cbBaud.SetCurSel(o.baud_row);

    Click(dlg, IDOK);
    if (!PumpUntil([] { return PortOpen; }, 10000)) {
        std::printf("%s did not open\n", port.c_str());
        return 3;
    }
    Click(dlg, IDC_BTN_CHOOSE_FILE);
    if (!PumpUntil([] { return WindowImage.length > 0; }, 10000)) {
        std::printf("the image did not load: %s\n", StatusLine(dlg).c_str());
        return 3;
    }
    std::printf("block size %u\n", static_cast<unsigned>(WindowImage.block_size));
    Click(dlg, IDC_BTN_START);
    const bool ended = PumpUntil([&dlg] { return dlg.m_bOutcomeReported; }, o.seconds * 1000);
    std::printf("status: %s\n", StatusLine(dlg).c_str());
    Click(dlg, IDOK); // closes the port
    PumpUntil([] { return !PortOpen; }, 5000);
    if (!ended) {
        std::puts("no ending in time");
        return 1;
    }
    const bool upgraded = dlg.m_LastOutcome.outcome == UpgradeOutcome::Upgraded;
    std::printf("ending: %s after %d blocks\n", upgraded ? "upgraded" : "not upgraded",
                dlg.m_LastOutcome.block_count);
    return upgraded ? 0 : 1;
}
