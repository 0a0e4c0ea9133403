/*
 * Plays a phrase through a JACK client and records what comes back, frame for frame, while the
 * test thread waits. open() registers the ports and activates the client, wire() connects them,
 * and play() fills the buffers and arms onProcess(), which moves pos_ on each cycle and disarms
 * itself at the end. phrase_ and rec_ are plain vectors with no lock, so armed_ is what hands them
 * over between the threads.
 */
#include "player.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace livetest {

bool Player::open(const std::string& server) {
    jack_status_t st{};
    // JackNoStartServer makes a missing server a failure instead of letting the library launch
    // one; JackServerName is what makes it read the name passed last.
    client_ = jack_client_open("player", JackOptions(JackNoStartServer | JackServerName), &st, server.c_str());
    if (!client_) return false;
    out_ = jack_port_register(client_, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    in_ = jack_port_register(client_, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    // Callbacks have to be set before jack_activate(), which starts the cycles.
    jack_set_process_callback(client_, onProcess, this);
    jack_set_xrun_callback(client_, onXrun, this);
    return out_ && in_ && jack_activate(client_) == 0;
}

void Player::close() {
    if (client_) jack_client_close(client_);
    client_ = nullptr;
}

bool Player::wire(const std::string& client, std::chrono::steady_clock::time_point deadline) {
    const std::string in = client + ":in_1", out = client + ":out_1";
    bool fed = false, heard = false;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!fed) {
            int rc = jack_connect(client_, jack_port_name(out_), in.c_str());
            // EEXIST means the connection is already there, which is as good as making it. Other
            // errors are retried, since the client's ports may not be registered yet.
            fed = rc == 0 || rc == EEXIST;
        }
        if (!heard) {
            int rc = jack_connect(client_, out.c_str(), jack_port_name(in_));
            heard = rc == 0 || rc == EEXIST;
        }
        if (fed && heard) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void Player::play(const std::vector<float>& x, size_t frames) {
    phrase_ = x;
    rec_.assign(std::max(frames, x.size()), 0.0f);
    pos_.store(0);
    // Armed last: a callback that sees true also sees the new buffers and position.
    armed_.store(true);
}

bool Player::waitDone(std::chrono::steady_clock::time_point deadline) const {
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

int Player::onProcess(jack_nframes_t n, void* arg) {
    Player& p = *static_cast<Player*>(arg);
    auto* out = static_cast<float*>(jack_port_get_buffer(p.out_, n));
    auto* in = static_cast<const float*>(jack_port_get_buffer(p.in_, n));
    // Idle cycles and frames past the phrase's end must go out as silence.
    std::memset(out, 0, sizeof(float) * n);
    if (!p.armed_.load()) return 0;
    const size_t pos = p.pos_.load();
    for (jack_nframes_t i = 0; i < n; ++i) {
        const size_t t = pos + i;
        if (t < p.phrase_.size()) out[i] = p.phrase_[t];
        if (t < p.rec_.size()) p.rec_[t] = in[i];
    }
    // Clamped because the last cycle may overshoot: with 72000 samples and 256 frames, 71936 + 256
    // stops at 72000.
    p.pos_.store(std::min(pos + n, p.rec_.size()));
    if (pos + n >= p.rec_.size()) p.armed_.store(false);
    return 0;
}

int Player::onXrun(void* arg) {
    static_cast<Player*>(arg)->xruns_.fetch_add(1);
    return 0;
}

}  // namespace livetest
