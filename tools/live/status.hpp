// The one-line status on the terminal, rewritten in place; messages print
// above it. Without a terminal on stderr the status line is left out and
// messages print as plain lines.
#pragma once

#include <string>

namespace live {

class StatusLine {
public:
    StatusLine();
    bool shown() const { return tty_; }
    void show(const std::string& text);
    // One line of its own, prefixed with the program's name.
    void message(const std::string& text);
    void clear();

private:
    bool tty_ = false;
    bool dirty_ = false;
};

}  // namespace live
