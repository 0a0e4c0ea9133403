/*
 * Forks and execs a program with its output sent to a log file, then tracks it by pid until it is
 * reaped. The exit status is stored once, in wait(), and the other methods test it before touching
 * the pid, since a reaped pid may belong to another process.
 */
#include "child.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

extern char** environ;
#include <fstream>
#include <sstream>
#include <thread>

namespace livetest {

Child::~Child() { kill(); }

bool Child::start(const std::vector<std::string>& argv, const std::string& logPath,
                  const std::vector<std::pair<std::string, std::string>>& env) {
    logPath_ = logPath;
    status_.reset();
    // Everything the child needs is built before fork: the test is
    // multi-threaded, so the child may only make async-signal-safe calls.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
        const std::string var = *e;
        bool replaced = false;
        // A match at position 0 including the "=", so overriding PATH leaves PATHX=1 alone.
        for (const auto& kv : env) replaced = replaced || var.rfind(kv.first + "=", 0) == 0;
        if (!replaced) vars.push_back(var);
    }
    for (const auto& [k, v] : env) vars.push_back(k + "=" + v);
    std::vector<char*> envp;
    // Taken only once vars is complete: growing the vector could move the strings and leave these
    // pointers dangling.
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    // Emptied before the child runs, so that nothing reads the last run's log.
    const int fd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    pid_ = fork();
    if (pid_ != 0) {
        close(fd);
        return pid_ > 0;
    }
    // A test that crashes or is killed must not leave servers behind.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The duplicates lack close-on-exec, so they survive execve while fd itself closes.
    dup2(fd, 1);
    dup2(fd, 2);
    execve(args[0], args.data(), envp.data());
    // Reached only if execve fails; start() has already returned true in the parent, so the
    // failure shows up as exit status 127.
    _exit(127);
}

bool Child::running() { return pid_ > 0 && !wait(std::chrono::milliseconds(0)); }

void Child::signal(int sig) {
    if (pid_ > 0 && !status_) ::kill(pid_, sig);
}

std::optional<int> Child::wait(std::chrono::milliseconds limit) {
    if (status_ || pid_ <= 0) return status_;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (true) {
        int st = 0;
        pid_t r = waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            // Death by SIGKILL (9) gives 137.
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            return status_;
        }
        // Checked after waitpid, so a zero limit still polls once.
        if (r < 0 || std::chrono::steady_clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void Child::kill() {
    if (pid_ <= 0 || status_) return;
    ::kill(pid_, SIGKILL);
    wait(std::chrono::seconds(10));
}

std::string Child::log() const {
    std::ifstream in(logPath_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace livetest
