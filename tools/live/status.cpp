/*
 * Rewrites one stderr line in place: show() draws over the old text and marks the line dirty, and
 * message() and clear() erase it when that mark is set.
 */
#include "status.hpp"

#include <unistd.h>

#include <cstdio>

namespace live {

StatusLine::StatusLine() : tty_(isatty(STDERR_FILENO) == 1) {}

void StatusLine::show(const std::string& text) {
    if (!tty_) return;
    std::fprintf(stderr, "\r%s\033[K", text.c_str());
    std::fflush(stderr);
    dirty_ = true;
}

void StatusLine::message(const std::string& text) {
    clear();
    std::fprintf(stderr, "krt-live: %s\n", text.c_str());
    std::fflush(stderr);
}

void StatusLine::clear() {
    if (!dirty_) return;
    std::fprintf(stderr, "\r\033[K");
    dirty_ = false;
}

}  // namespace live
