/*
 * Runs Xvfb as a child process and learns its display number through a pipe. The child becomes the
 * server while the parent reads digits up to a newline and builds name_ from them. A positive pid_
 * marks a child that stop() must end.
 */
#include "tools/shot/xvfb.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kshot {

Xvfb::~Xvfb() { stop(); }

bool Xvfb::start(int screenW, int screenH) {
    stop();
    int fds[2];
    if (pipe(fds) != 0) return false;
    std::string screen = std::to_string(screenW) + "x" + std::to_string(screenH) + "x24";
    std::string fd = std::to_string(fds[1]);
    pid_ = fork();
    if (pid_ < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid_ == 0) {
        close(fds[0]);
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
               "-noreset", (char*)nullptr);
        // Reached only if exec failed; the exit closes the pipe, which ends the parent's wait.
        _exit(127);
    }
    // While the parent held this end open, read() could never report end of file for a dead child.
    close(fds[1]);
    // Xvfb writes the display number once it accepts connections.
    std::string num;
    pollfd p{fds[0], POLLIN, 0};
    // Only polls without data count, so 100 silent ones of 200 ms give up after 20 s.
    for (int waited = 0; waited < 20000;) {
        int r = poll(&p, 1, 200);
        if (r > 0) {
            char c;
            ssize_t n = read(fds[0], &c, 1);
            if (n <= 0) break;
            if (c == '\n') break;
            num += c;
        } else {
            waited += 200;
        }
    }
    close(fds[0]);
    if (num.empty()) {
        stop();
        return false;
    }
    name_ = ":" + num;
    return true;
}

void Xvfb::stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int st;
        // Reaps the child, which would otherwise stay a zombie.
        waitpid(pid_, &st, 0);
    }
    pid_ = -1;
    name_.clear();
}

}  // namespace kshot
