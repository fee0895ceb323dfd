// What ends asynchronously (a process, a file, a thread) is awaited with a
// bound, never looked at the instant it should have ended: a busy machine
// may take a moment.
#pragma once

#include <chrono>
#include <thread>

namespace qvo_test {

// Whether `holds()` comes true within `within`.
template <class F>
bool eventually(F&& holds, std::chrono::milliseconds within = std::chrono::seconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (!holds()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace qvo_test
