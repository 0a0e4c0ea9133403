// A first-in first-out queue of fixed capacity held inline: pushing and
// popping never allocate or free, so the audio thread may drain it.
// Not synchronised; its owner guards it.
#pragma once

#include <array>
#include <cstddef>

template <class T, std::size_t N>
struct FixedQueue {
    std::array<T, N> slots{};
    std::size_t head = 0;  // the oldest element
    std::size_t count = 0;

    bool empty() const { return count == 0; }
    std::size_t size() const { return count; }
    static constexpr std::size_t capacity() { return N; }
    // False, dropping e, when the queue is full.
    bool push_back(const T& e) {
        if (count == N) return false;
        slots[(head + count) % N] = e;
        ++count;
        return true;
    }
    const T& front() const { return slots[head]; }
    void pop_front() {
        head = (head + 1) % N;
        --count;
    }
    void clear() { head = count = 0; }
};
