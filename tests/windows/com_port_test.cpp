// The port classes and port discovery over the real Windows calls, on a COM port that Wine
// maps to the simulated device's pseudo-terminal (scripts/wine-tests.sh starts the device
// with --no-announce, so every byte that arrives answers a query of ours). QZ_TEST_COM names
// the device's COM number; QZ_TEST_ABSENT_COM one that nothing is mapped to.
#include "operations/upgrade_session.h"
#include "protocol/frames.h"
#include "serial/port_control.h"
#include "serial/serial_com.h"
#include "tests/windows/event_port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace windows_test {
namespace {

using Clock = std::chrono::steady_clock;

int ComFromEnvironment(const char *name) {
    const char *value = std::getenv(name);
    return value ? std::atoi(value) : 0;
}

int DeviceCom() {
    return ComFromEnvironment("QZ_TEST_COM");
}
int AbsentCom() {
    return ComFromEnvironment("QZ_TEST_ABSENT_COM");
}

template <class Port> void SetLine(Port &port, int com) {
    port.port = com;
    port.dcb.BaudRate = 115200;
    port.dcb.ByteSize = 8;
    port.dcb.Parity = NOPARITY;
    port.dcb.StopBits = ONESTOPBIT;
}

// Hears the device's version reply; its frames go to the port.
class VersionListener : public SessionListener {
public:
    explicit VersionListener(_asyn_com &port) : port_(port) {}
    void SendFrame(const uint8_t *frame, size_t length) override {
        port_.write(reinterpret_cast<const char *>(frame), static_cast<int>(length));
    }
    void OnOutcome(const UpgradeReport &) override {}
    void OnVersion(uint8_t model_code, uint8_t version_byte) override {
        heard = true;
        model = model_code;
        version = version_byte;
    }

    bool heard = false;
    uint8_t model = 0;
    uint8_t version = 0;

private:
    _asyn_com &port_;
};

// A session with an empty image: enough to send a query and parse its reply.
struct Query {
    explicit Query(_asyn_com &port) : listener(port), session(listener, *image) {}
    std::unique_ptr<FirmwareImage> image = std::make_unique<FirmwareImage>();
    VersionListener listener;
    UpgradeSession session;

    // Reads what the port holds until the reply is heard or two seconds pass.
    void ReadReply(_asyn_com &port) {
        const auto give_up = Clock::now() + std::chrono::seconds(2);
        while (!listener.heard && Clock::now() < give_up) {
            char chunk[256];
            const int count = port.read(chunk, sizeof chunk);
            if (count > 0)
                session.Feed(reinterpret_cast<const uint8_t *>(chunk), static_cast<size_t>(count));
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
};

class ComPort : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GT(DeviceCom(), 0) << "QZ_TEST_COM names the device's COM number";
        ASSERT_GT(AbsentCom(), 0) << "QZ_TEST_ABSENT_COM names a COM number with no device";
    }
};

// The names CreateFileA takes for a COM port, and what each finds.
struct NameCase {
    const char *name;
    const char *format; // printf form of the name, %d the COM number
    bool device;        // the device's number, or the absent one
    bool opens;
};

const NameCase kNames[] = {
    {"DeviceNamespace", "\\\\.\\COM%d", true, true},
    {"DeviceNamespaceLowerCase", "\\\\.\\com%d", true, true},
    {"LeadingZero", "\\\\.\\COM0%d", true, false},
    {"AbsentPort", "\\\\.\\COM%d", false, false},
    {"ComZero", "\\\\.\\COM0", true, false},
};

class ComNames : public ComPort, public ::testing::WithParamInterface<NameCase> {};

TEST_P(ComNames, OpenFindsTheDeviceOrSaysFileNotFound) {
    const NameCase &c = GetParam();
    char name[64];
    std::snprintf(name, sizeof name, c.format, c.device ? DeviceCom() : AbsentCom());
    SetLastError(ERROR_SUCCESS);
    HANDLE handle = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED, nullptr);
    const DWORD error = GetLastError();
    if (handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
    EXPECT_EQ(handle != INVALID_HANDLE_VALUE, c.opens) << name;
    if (!c.opens) {
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Names, ComNames, ::testing::ValuesIn(kNames),
                         [](const ::testing::TestParamInfo<NameCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(ComPort, AbsentPortDoesNotOpenAndSaysWhy) {
    _asyn_com port;
    SetLine(port, AbsentCom());
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(port.open());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(port.com_handle, INVALID_HANDLE_VALUE);
}

TEST_F(ComPort, DiscoveryListsTheDeviceAndNotTheAbsentPort) {
    const std::vector<int> ports = ListPorts();
    EXPECT_NE(std::find(ports.begin(), ports.end(), DeviceCom()), ports.end());
    EXPECT_EQ(std::find(ports.begin(), ports.end(), AbsentCom()), ports.end());
}

// A read with nothing queued must return at once without leaving a read behind that would
// take the next reply's bytes into a buffer nobody looks at.
TEST_F(ComPort, EmptyReadLeavesTheNextReplyWhole) {
    _asyn_com port;
    SetLine(port, DeviceCom());
    ASSERT_TRUE(port.open()) << "error " << GetLastError();
    char chunk[64];
    EXPECT_EQ(port.read(chunk, sizeof chunk), 0);
    EXPECT_EQ(chunk[0], '\0');

    Query query(port);
    query.session.SendReadVersion();
    query.ReadReply(port);
    ASSERT_TRUE(query.listener.heard) << "no version reply within two seconds";
    EXPECT_EQ(query.listener.model, 40);
    EXPECT_EQ(query.listener.version, 105);
}

TEST_F(ComPort, ReceiveThreadRunsAndTellsOfTheReply) {
    EventPort port;
    SetLine(port, DeviceCom());
    ASSERT_TRUE(port.open()) << "error " << GetLastError();
    ASSERT_NE(port.thread_handle, nullptr);
    // A thread whose event mask was refused would have ended already.
    DWORD exit_code = 0;
    ASSERT_TRUE(GetExitCodeThread(port.thread_handle, &exit_code));
    EXPECT_EQ(exit_code, STILL_ACTIVE);

    Query query(port);
    query.session.SendReadVersion();
    ASSERT_EQ(WaitForSingleObject(port.data_ready, 2000), WAIT_OBJECT_0)
        << "the receive thread did not tell of the reply";
    query.ReadReply(port);
    EXPECT_TRUE(query.listener.heard);
}

double ProcessCpuSeconds() {
    FILETIME created, ended, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
    const auto seconds = [](const FILETIME &t) {
        return static_cast<double>(static_cast<uint64_t>(t.dwHighDateTime) << 32 |
                                   t.dwLowDateTime) /
               1e7;
    };
    return seconds(kernel) + seconds(user);
}

// A driver may end every wait in failure (Wine does on a pseudo-terminal, whose modem lines
// it cannot read; Windows does once an adapter is pulled out): the receive thread must not
// turn that into a busy loop while the line is quiet.
TEST_F(ComPort, QuietLineCostsTheReceiveThreadLittleTime) {
    EventPort port;
    SetLine(port, DeviceCom());
    ASSERT_TRUE(port.open()) << "error " << GetLastError();
    const double before = ProcessCpuSeconds();
    Sleep(1000);
    const double used = ProcessCpuSeconds() - before;
    RecordProperty("cpu_ms_in_a_quiet_second", static_cast<int>(used * 1000));
    EXPECT_LT(used, 0.2) << "CPU seconds in one quiet second: " << used;
}

TEST_F(ComPort, PortOpensAgainAfterClose) {
    _asyn_com port;
    SetLine(port, DeviceCom());
    ASSERT_TRUE(port.open()) << "error " << GetLastError();
    port.close();
    ASSERT_TRUE(port.open()) << "error " << GetLastError();
    Query query(port);
    query.session.SendReadVersion();
    query.ReadReply(port);
    EXPECT_TRUE(query.listener.heard);
}

} // namespace
} // namespace windows_test
