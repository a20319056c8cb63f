// The tool's life as its own start-up runs it (the main window as a modal dialog), with a
// script in place of the user: open the port, upgrade, close the port, as often as asked;
// then one more upgrade, and in the middle of it the window's close box with the port
// still open. The process must then end by itself, promptly and cleanly.
//
//   reliability_exit_driver --com N --image FILE --cycles K
//
// Prints one line per step, "closing" just before the close box, and at the end
// "threads: open=A closed=B end=C": the process's threads with the port open, after the
// port was closed by its button, and once the window is gone. Exit status 0 when every
// step happened; the process's own end (leaks, threads) is judged by whoever runs it.
#include "app/ComDlgDlg.h"
#include "platform/framework/qt/afx_qt.h"
#include "serial/port_control.h"
#include "tests/reliability/bench.h"

#include <QApplication>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

const char kSuccess[] = "固件程序升级成功！";

// A thread that has returned may still be listed for a moment while it exits: the count is
// taken once it has come down to `target`, or after a generous wait if it never does.
int SettledThreadCount(int target) {
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    int count = reliability_test::ThreadCount();
    while (count > target && Clock::now() < deadline) {
        QThread::msleep(5);
        count = reliability_test::ThreadCount();
    }
    return count;
}
const char kSecondBlock[] = "第2块数据发送成功！";
constexpr auto kStepLimit = std::chrono::seconds(60);

enum class Step { Open, Upgrade, WaitSuccess, WaitSecondBlock, Done };

class Script {
public:
    Script(CComDlgDlg &dlg, int com, std::string image, int cycles)
        : dlg_(dlg), com_(com), image_(std::move(image)), cycles_(cycles) {}

    void Tick() {
        if (step_ == Step::Done)
            return;
        if (Clock::now() - step_started_ > kStepLimit)
            return Fail("a step did not finish in time");
        switch (step_) {
        case Step::Open:
            if (!SelectPort())
                return Fail("the port list does not offer the device");
            threads_before_open_ = reliability_test::ThreadCount();
            Click(IDOK);
            if (!PortOpen)
                return Fail("the port did not open");
            threads_open_ = reliability_test::ThreadCount();
            return Next(Step::Upgrade);
        case Step::Upgrade:
            AfxSetFileDialogHook([this](std::string &path) {
                path = image_;
                return true;
            });
            Click(IDC_BTN_CHOOSE_FILE);
            AfxSetFileDialogHook(nullptr);
            Click(IDC_BTN_START);
            ++cycle_;
            return Next(cycle_ < cycles_ + 1 ? Step::WaitSuccess : Step::WaitSecondBlock);
        case Step::WaitSuccess:
            if (Status().rfind(kSuccess, 0) != 0)
                return;
            Say("upgrade " + std::to_string(cycle_) + " succeeded");
            Click(IDOK);
            if (PortOpen)
                return Fail("the port did not close");
            threads_closed_ = SettledThreadCount(threads_before_open_);
            return Next(Step::Open);
        case Step::WaitSecondBlock:
            if (Status().rfind(kSecondBlock, 0) != 0)
                return;
            Say("closing");
            Next(Step::Done);
            AfxWidgetFromHandle(dlg_.GetSafeHwnd())->close(); // the close box
            return;
        case Step::Done:
            return;
        }
    }

    bool ok() const { return ok_; }
    int threads_open() const { return threads_open_; }
    int threads_closed() const { return threads_closed_; }

private:
    void Next(Step step) {
        step_ = step;
        step_started_ = Clock::now();
    }
    void Fail(const char *why) {
        Say(std::string("FAILED: ") + why + "; status: " + Status());
        ok_ = false;
        step_ = Step::Done;
        dlg_.EndDialog(IDCANCEL);
    }
    static void Say(const std::string &line) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
    void Click(int id) { dlg_.SendMessage(WM_COMMAND, static_cast<WPARAM>(id), 0); }
    std::string Status() const {
        CString text;
        dlg_.m_editStatus.GetWindowText(text);
        return text;
    }
    bool SelectPort() {
        const std::string wanted = "COM" + std::to_string(com_) + "\r\n";
        for (int i = 0; i < dlg_.m_cbPort.GetCount(); ++i) {
            CString item;
            dlg_.m_cbPort.GetLBText(i, item);
            if (item == wanted) {
                dlg_.m_cbPort.SetCurSel(i);
                return true;
            }
        }
        return false;
    }

    CComDlgDlg &dlg_;
    const int com_;
    const std::string image_;
    const int cycles_;
    int cycle_ = 0;
    Step step_ = Step::Open;
    Clock::time_point step_started_ = Clock::now();
    bool ok_ = true;
    int threads_before_open_ = 0;
    int threads_open_ = 0;
    int threads_closed_ = 0;
};

} // namespace

int main(int argc, char **argv) {
    int com = 0, cycles = 1;
    std::string image;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--com")
            com = std::atoi(argv[i + 1]);
        else if (flag == "--image")
            image = argv[i + 1];
        else if (flag == "--cycles")
            cycles = std::atoi(argv[i + 1]);
    }
    if (com < 1 || image.empty() || cycles < 1) {
        std::fprintf(stderr, "usage: reliability_exit_driver --com N --image FILE --cycles K\n");
        return 2;
    }

    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    bool ok = false;
    int threads_open = 0, threads_closed = 0;
    {
        CComDlgDlg dlg;
        Script script(dlg, com, image, cycles);
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] { script.Tick(); });
        timer.start(20);
        dlg.DoModal();
        ok = script.ok();
        threads_open = script.threads_open();
        threads_closed = script.threads_closed();
    }
    std::printf("threads: open=%d closed=%d end=%d\n", threads_open, threads_closed,
                SettledThreadCount(threads_closed));
    std::fflush(stdout);
    return ok ? 0 : 1;
}
