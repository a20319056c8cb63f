// The tool writes nothing to disk and keeps no settings between runs. Its whole working life
// (the port list, a file chosen in Qt's real file dialog, the port opened, an upgrade, the
// port closed) runs in a process whose home and XDG folders are a fresh folder of this test;
// afterwards that folder holds exactly what the test put there.
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char **environ;

namespace {

namespace fs = std::filesystem;

// Every file, link and folder below `root`, by its path from there.
std::set<std::string> Listing(const fs::path &root) {
    std::set<std::string> paths;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
        paths.insert(fs::relative(it->path(), root).string());
    return paths;
}

// This process's environment with the home and XDG folders set to the given ones.
std::vector<std::string> EnvironmentWith(const std::vector<std::pair<std::string, std::string>> &set) {
    std::vector<std::string> variables;
    for (char **entry = environ; *entry; ++entry) {
        const std::string variable = *entry;
        const std::string name = variable.substr(0, variable.find('='));
        bool replaced = false;
        for (const auto &[set_name, value] : set)
            replaced = replaced || name == set_name;
        if (!replaced)
            variables.push_back(variable);
    }
    for (const auto &[name, value] : set)
        variables.push_back(name + "=" + value);
    return variables;
}

// Runs the program to its end (two minutes at most); its exit status, -1 when it did not end.
int RunToItsEnd(const std::vector<std::string> &arguments, const std::vector<std::string> &environment) {
    std::vector<char *> argv, envp;
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    for (const std::string &variable : environment)
        envp.push_back(const_cast<char *>(variable.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(NothingWritten, TheUsersFoldersHoldOnlyWhatWasThereBefore) {
    const fs::path home = qz_test::NewTempFolder("qz-home");
    const fs::path files = qz_test::NewTempFolder("qz-firmware");
    ASSERT_FALSE(home.empty());
    ASSERT_FALSE(files.empty());
    // The port folder, where the test's own device links itself, is the user's doing.
    fs::create_directories(home / ".config/qz-firmware-upgrade/ports");
    fs::create_directories(home / "run");
    fs::permissions(home / "run", fs::perms::owner_all, fs::perm_options::replace);
    const fs::path image = files / "固件.bin";
    std::ofstream(image, std::ios::binary) << std::string(5000, '\x5a');
    const std::set<std::string> before = Listing(home);

    const int status = RunToItsEnd({WINDOW_HOME_DRIVER, "--image", image.string()},
                           EnvironmentWith({{"HOME", home.string()},
                                            {"XDG_CONFIG_HOME", (home / ".config").string()},
                                            {"XDG_DATA_HOME", (home / ".local/share").string()},
                                            {"XDG_CACHE_HOME", (home / ".cache").string()},
                                            {"XDG_STATE_HOME", (home / ".local/state").string()},
                                            {"XDG_RUNTIME_DIR", (home / "run").string()},
                                            {"QT_QPA_PLATFORM", "offscreen"}}));

    EXPECT_EQ(status, 0) << "the tool's working life did not run to its end";
    const std::set<std::string> after = Listing(home);
    std::vector<std::string> appeared;
    for (const std::string &path : after)
        if (!before.count(path))
            appeared.push_back(path);
    EXPECT_TRUE(appeared.empty()) << "written into the user's folders: " << testing::PrintToString(appeared);
    EXPECT_EQ(Listing(files), std::set<std::string>{"固件.bin"});
    fs::remove_all(home);
    fs::remove_all(files);
}

} // namespace
