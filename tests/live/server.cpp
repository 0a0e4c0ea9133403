/*
 * Runs jackd as a child process and finds out whether it is ready by connecting to it. start()
 * picks a fresh name, launches the server and opens throwaway clients until one gets through;
 * stop() asks it to end and kills it after five seconds.
 */
#include "server.hpp"

#include <jack/jack.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "tests/deadline.hpp"

namespace livetest {

namespace {
// Swallows the library's messages, as failed probes are normal while the server comes up.
void quiet(const char*) {}
}  // namespace

bool Server::start(const std::string& logPath, uint32_t rate, uint32_t frames, uint32_t portMax) {
    static std::atomic<int> serial{0};
    // The process id separates test programs, the serial number the servers within one.
    name_ = "krt-test-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
    std::vector<std::string> argv = {JACKD, "-n", name_};
    if (portMax) argv.insert(argv.end(), {"-p", std::to_string(portMax)});
    // The position of -p matters: before -d it is jackd's port limit, after it the dummy driver's
    // frames per cycle.
    argv.insert(argv.end(), {"-d", "dummy", "-r", std::to_string(rate), "-p", std::to_string(frames)});
    if (!jackd_.start(argv, logPath)) return false;
    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
    const auto end = std::chrono::steady_clock::now() + ktest::deadline(std::chrono::seconds(20));
    while (std::chrono::steady_clock::now() < end && jackd_.running()) {
        jack_status_t st{};
        jack_client_t* probe =
            jack_client_open("probe", JackOptions(JackNoStartServer | JackServerName), &st, name_.c_str());
        if (probe) {
            jack_client_close(probe);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void Server::stop() {
    jackd_.signal(SIGTERM);
    if (!jackd_.wait(std::chrono::seconds(5))) jackd_.kill();
}

}  // namespace livetest
