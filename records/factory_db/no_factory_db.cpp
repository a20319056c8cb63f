// The Windows build has no libpq (Debian ships none for MinGW): every factory database
// option is refused, and a Linux PC forwards the station's journal instead.
#include "records/factory_db/factory_commands.h"

namespace {

const char kRefusal[] =
    "--factory-db 在 Windows 上不可用（此版本不含 PostgreSQL 客户端库）：请用 --log 记录，"
    "再在 Linux 电脑上运行 qz-flash forward --log FILE --factory-db URL 上传";

} // namespace

std::string CheckFactoryDb(const std::string &) {
    return kRefusal;
}

std::string PasswordInArgumentsWarning(const std::string &) {
    return ""; // the string is refused before
}

void ForwardAfterRun(const std::string &, const std::string &, double) {}

std::unique_ptr<BackgroundForwarding> StartForwarding(const std::string &,
                                                      const std::string &) {
    return nullptr;
}

int RunForward(const std::string &, const std::string &, double) {
    return 2;
}

std::string ReadFactoryRecords(const std::string &, const LogFilter &,
                               std::vector<AttemptRecord> *) {
    return kRefusal;
}
