// The conversion driver as a command, for measurements from outside the
// process (/usr/bin/time -v for page faults and peak memory, bench/peers.py
// for the side-by-side table), without the Python module around it:
//
//   qvo_convert <input> <output> [repeats]
//
// With repeats > 1 it prints the best wall-clock seconds of that many runs.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "driver/driver.hpp"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: qvo_convert <input> <output> [repeats]\n");
    return 2;
  }
  const int repeats = argc > 3 ? std::atoi(argv[3]) : 1;
  double best = 1e300;
  try {
    for (int r = 0; r < repeats; ++r) {
      const auto start = std::chrono::steady_clock::now();
      qvo::convert(argv[1], argv[2]);
      best = std::min(
          best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  if (repeats > 1) std::printf("%.6f\n", best);
  return 0;
}
