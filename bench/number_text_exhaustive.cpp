// Every one of the 2^32 bit patterns of a 32-bit float through the writer,
// one number at a time and as rows of two (the vectorized path where the
// processor has it), compared with the standard library's shortest digits
// laid out by the same rules (tests/json/number_text_reference.hpp); and
// every 32-bit integer, one at a time and as rows of two, compared with
// std::to_chars.
// Minutes of CPU time, so it runs here rather than in CI; the CI test covers
// the edge values.
//
//   number_text_exhaustive [threads]
//
// Prints the first mismatches and the count; the exit status is 1 if any.
#include <atomic>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "json/json_writer.hpp"
#include "json/number_rows.hpp"
#include "json/number_text_reference.hpp"

namespace {

constexpr uint64_t kPatterns = uint64_t{1} << 32;
constexpr uint64_t kBlock = uint64_t{1} << 20;

std::atomic<uint64_t> next_block{0};
std::atomic<uint64_t> mismatches{0};
std::mutex print_lock;

void report(uint64_t bits, const char* path, const std::string& ours, const std::string& want) {
  if (mismatches.fetch_add(1) >= 20) return;
  std::lock_guard<std::mutex> hold(print_lock);
  std::printf("%08llx (%s): wrote %s, shortest digits give %s\n",
              static_cast<unsigned long long>(bits), path, ours.c_str(), want.c_str());
}

// Rows of two from the block's values, and the same text from the reference.
void check_rows(uint64_t first, const std::vector<float>& values, const std::string& want) {
  constexpr qvo_json::number_rows::Layout kCompact{"[", ",", "]", ","};
  std::string rows(qvo_json::number_rows::room<float>(kCompact, 2, values.size() / 2), '\0');
  char* end = qvo_json::number_rows::write(rows.data(), values.data(), 2, values.size() / 2,
                                           kCompact, false);
  rows.resize(static_cast<std::size_t>(end - rows.data()));
  if (rows == want) return;
  // Find the first row that differs, for the message.
  std::size_t at = 0;
  while (at < rows.size() && at < want.size() && rows[at] == want[at]) ++at;
  const std::size_t row_start = want.rfind('[', at);
  const std::size_t row_end = want.find(']', at);
  report(first, "rows", rows.substr(row_start, 48),
         want.substr(row_start, row_end - row_start + 1));
}

// The block's bit patterns as integers, one at a time.
void check_integers(uint64_t first) {
  char ours[qvo_json::kNumberScratch];
  char want[16];
  for (uint64_t i = 0; i < kBlock; ++i) {
    const auto v = static_cast<uint32_t>(first + i);
    const std::string got(ours, qvo_json::format_u32(v, ours));
    const std::string expected(want, std::to_chars(want, want + sizeof want, v).ptr);
    if (got != expected) report(first + i, "integer", got, expected);
  }
}

// The block's bit patterns as integers, in rows of two.
void check_integer_rows(uint64_t first) {
  constexpr qvo_json::number_rows::Layout kCompact{"[", ",", "]", ","};
  std::vector<uint32_t> values(kBlock);
  std::string want;
  for (uint64_t i = 0; i < kBlock; ++i) {
    values[i] = static_cast<uint32_t>(first + i);
    char text[16];
    const auto res = std::to_chars(text, text + sizeof text, values[i]);
    want += i % 2 == 0 ? (i == 0 ? "[" : ",[") : ",";
    want.append(text, res.ptr);
    if (i % 2 == 1) want += ']';
  }
  std::string rows(qvo_json::number_rows::room<uint32_t>(kCompact, 2, kBlock / 2), '\0');
  char* end =
      qvo_json::number_rows::write(rows.data(), values.data(), 2, kBlock / 2, kCompact, false);
  rows.resize(static_cast<std::size_t>(end - rows.data()));
  if (rows != want) report(first, "integer rows", rows.substr(0, 48), want.substr(0, 48));
}

void check_blocks() {
  char text[qvo_json::kNumberScratch];
  std::vector<float> values(kBlock);
  std::string rows_want;
  for (;;) {
    const uint64_t first = next_block.fetch_add(kBlock);
    if (first >= kPatterns) return;
    rows_want.clear();
    for (uint64_t bits = first; bits < first + kBlock; ++bits) {
      const float value = std::bit_cast<float>(static_cast<uint32_t>(bits));
      values[bits - first] = value;
      const std::string ours(text, qvo_json::format_f32(value, text));
      const std::string want = qvo_json::reference::f32_text(value);
      if (ours != want) report(bits, "one", ours, want);
      const bool row_start = (bits - first) % 2 == 0;
      if (row_start) rows_want += bits == first ? "[" : ",[";
      rows_want += want;
      rows_want += row_start ? "," : "]";
    }
    check_rows(first, values, rows_want);
    check_integers(first);
    check_integer_rows(first);
    if ((first + kBlock) % (uint64_t{1} << 28) == 0) {
      std::lock_guard<std::mutex> hold(print_lock);
      std::fprintf(stderr, "%3llu/16 of the patterns handed out\n",
                   static_cast<unsigned long long>((first + kBlock) >> 28));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned threads =
      argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : std::thread::hardware_concurrency();
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) workers.emplace_back(check_blocks);
  for (auto& w : workers) w.join();
  std::printf("vector path for rows: %s\n",
              qvo_json::number_rows::vector_path_available() ? "yes" : "not on this processor");
  std::printf("%llu mismatches over %llu 32-bit patterns\n",
              static_cast<unsigned long long>(mismatches.load()),
              static_cast<unsigned long long>(kPatterns));
  return mismatches.load() == 0 ? 0 : 1;
}
