// Speed of the UTF-8 check that every text reader runs over its whole input:
// an ASCII text shaped like a .qvo file, the same with one two-byte letter in
// about every hundred bytes, and Cyrillic text (two-byte letters throughout).
//
//   utf8_bench [--cpu N] [--megabytes M]
#include <sched.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "base/utf8.hpp"

namespace {

using Clock = std::chrono::steady_clock;

std::string qvo_like(std::size_t bytes) {
  std::mt19937_64 rng(5);
  std::string out;
  out.reserve(bytes + 64);
  while (out.size() < bytes) {
    out += "            [\n              ";
    out += std::to_string(static_cast<double>(rng() % 100000) / 1000.0);
    out += ",\n              -";
    out += std::to_string(rng() % 1000000);
    out += "\n            ],\n";
  }
  out.resize(bytes);
  return out;
}

std::string with_letters(std::string text, std::size_t every) {
  for (std::size_t at = every; at + 2 < text.size(); at += every) {
    text[at] = '\xC3';
    text[at + 1] = '\xA9';  // é
  }
  return text;
}

std::string cyrillic(std::size_t bytes) {
  std::string out;
  while (out.size() + 2 <= bytes) out += (out.size() % 14 == 12) ? "  " : "\xD0\xB6";
  return out;
}

void row(const char* name, const std::string& text) {
  double best = 1e300;
  bool valid = false;
  for (int r = 0; r < 9; ++r) {
    const auto start = Clock::now();
    valid = qvo_core::utf8::is_utf8(text);
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::printf("%-34s %6.1f MB  %8.2f GB/s  %s\n", name, text.size() / 1e6, text.size() / best / 1e9,
              valid ? "valid" : "INVALID");
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t megabytes = 64;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--cpu") == 0) {
      cpu_set_t set;
      CPU_ZERO(&set);
      CPU_SET(std::atoi(argv[i + 1]), &set);
      sched_setaffinity(0, sizeof set, &set);
    }
    if (std::strcmp(argv[i], "--megabytes") == 0) megabytes = std::strtoull(argv[i + 1], 0, 10);
  }
  const std::string ascii = qvo_like(megabytes << 20);
  row("ASCII (.qvo text)", ascii);
  row("ASCII with a two-byte letter per 100", with_letters(ascii, 100));
  row("two-byte letters throughout", cyrillic(megabytes << 20));
  return 0;
}
