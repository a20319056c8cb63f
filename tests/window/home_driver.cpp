// The tool's whole working life in a process of its own, for the test that looks at what it
// leaves in the user's folders: the simulated device linked as COM100 in the port folder, the
// window choosing its file through Qt's real file dialog (answered as a user answers it, no
// hook), the port opened, an upgrade run to its success, the port closed, the window gone.
//
//   window_home_driver --image FILE
//
// Prints "upgraded" and exits 0 when every step happened; 1 otherwise, saying which.
#include "app/window_image.h"
#include "platform/win32/posix/linux_extras.h"
#include "tools/demo/window_driver.h"
#include "tools/devsim/simulated_device.h"

#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using namespace std::chrono_literals;

constexpr int kCom = 100;
const char kSuccess[] = "固件程序升级成功！";

int Fail(const char *what) {
    std::printf("window_home_driver: %s\n", what);
    return 1;
}

// Answers the file dialog once it is up: the file typed into it, then "Open".
void AnswerFileDialogWith(const QString &path) {
    auto *answer = new QTimer(qApp);
    QObject::connect(answer, &QTimer::timeout, [answer, path] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        dialog->selectFile(path);
        QMetaObject::invokeMethod(dialog, "accept"); // its "Open" button
        answer->deleteLater();
    });
    answer->start(20);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3 || std::strcmp(argv[1], "--image") != 0)
        return Fail("usage: window_home_driver --image FILE");
    const std::string image = argv[2];
    QApplication app(argc, argv);

    devsim::SimulatedDevice device;
    if (!device.LinkAsCom(kCom, win32_linux::PortDirectory()) || !device.Start())
        return Fail("the simulated device did not start");
    {
        qz_demo::WindowDriver driver;
        if (!driver.Create() || !driver.SelectPort(kCom) || !driver.OpenPort())
            return Fail("the port did not open");
        AnswerFileDialogWith(QString::fromStdString(image));
        driver.Click(IDC_BTN_CHOOSE_FILE);
        if (WindowImage.length == 0)
            return Fail("no file was chosen in the file dialog");
        driver.Click(IDC_BTN_START);
        if (!driver.WaitForStatus(kSuccess, 60s))
            return Fail("the upgrade did not succeed");
        driver.Click(IDOK);
    }
    device.Stop();
    std::puts("upgraded");
    return 0;
}
