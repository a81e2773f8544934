#pragma once
// Counting what a peer received once its side of the line is quiet: under load it may still be
// taking the last frames when the component has moved on.

#include <chrono>
#include <cstddef>
#include <thread>

namespace testsupport {

template <typename Count>
std::size_t countWhenQuiet(Count count) {
    std::size_t seen = count();
    for (int quiet = 0, waited = 0; quiet < 5 && waited < 200; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::size_t now = count();
        quiet = now == seen ? quiet + 1 : 0;
        seen = now;
    }
    return seen;
}

}  // namespace testsupport
