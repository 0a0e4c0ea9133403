// A program run by a test: its output goes to a log file, it dies with the
// test, and the test can signal it and wait for its exit.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace livetest {

class Child {
public:
    Child() = default;
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // argv[0] is the program's path; env adds to (or replaces in) the test's own.
    bool start(const std::vector<std::string>& argv, const std::string& logPath,
               const std::vector<std::pair<std::string, std::string>>& env = {});
    bool running();
    void signal(int sig);
    // The exit status, or nothing if it is still running after the wait;
    // a death by signal gives 128 + the signal.
    std::optional<int> wait(std::chrono::milliseconds limit);
    // SIGKILL and reap, if still running.
    void kill();
    pid_t pid() const { return pid_; }
    std::string log() const;

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::string logPath_;
};

}  // namespace livetest
