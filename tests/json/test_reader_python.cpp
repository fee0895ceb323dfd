// Which texts are well-formed JSON, judged by the skipping reader and by
// Python's json module (strict, NaN and Infinity refused) on the same
// randomly damaged documents: the two must agree on every one.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "json/json_reader.hpp"

namespace {

constexpr int kSamples = 30000;

// Small documents touching every part of the grammar; mutation turns them
// into near misses of every kind.
const char* const kSeeds[] = {
    R"({"a": [1, -2.5e+3, 0, 0.25E-2, true, false, null], "b": {"c": "x\"\\\/\b\f\n\r\t"}})",
    R"([{"k": "\u00e9\ud83d\ude00\ud800\u0041"}, [], {}, "", -0, 1e999, 123456789012345678901])",
    "[\t1 ,\n2\r, {\"\":[[[\"nested\"]]]} ]",
    R"("plain text")",
    R"({"x":{"y":{"z":[0.0,-0.0,10,1E2]}}})",
    "  -12.0e-0  ",
};

// Bytes that matter to the grammar, plus a few that never may appear.
const char kAlphabet[] = "[]{}:,\"\\ -+.eE0123456789ntrufalsxu/\t\n\r\x01\x7f";

std::string mutate(std::string s, std::mt19937& rng) {
  const int edits = 1 + static_cast<int>(rng() % 3);
  for (int i = 0; i < edits; ++i) {
    const std::size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
    const char c = kAlphabet[rng() % (sizeof kAlphabet - 1)];
    switch (rng() % 3) {
      case 0:
        s.insert(s.begin() + static_cast<std::ptrdiff_t>(at), c);
        break;
      case 1:
        if (at < s.size()) s.erase(at, 1);
        break;
      default:
        if (at < s.size()) s[at] = c;
    }
  }
  return s;
}

bool we_accept(const std::string& text) {
  qvo_json::JsonReader r(text, qvo_json::InputKind::text);
  try {
    r.skip_value();
    r.finish();
  } catch (const qvo_json::JsonReadError&) {
    return false;
  }
  return true;
}

constexpr const char* kPythonJudge = R"(
import json, sys
def refuse(name):
    raise ValueError(name)
out = []
for line in open(sys.argv[1]):
    text = bytes.fromhex(line.strip()).decode("ascii")
    try:
        json.loads(text, parse_constant=refuse)
        out.append("1")
    except (ValueError, RecursionError):
        out.append("0")
print("".join(out))
)";

std::string write_temp(const char* pattern, const std::string& content) {
  std::string path = pattern;
  const int fd = mkstemp(path.data());
  if (fd < 0) return {};
  FILE* f = fdopen(fd, "w");
  std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);
  return path;
}

TEST(ReaderAgainstPython, SameTextsAreWellFormed) {
  std::mt19937 rng(20261215);
  std::vector<std::string> inputs;
  std::string lines;
  static const char kHex[] = "0123456789abcdef";
  for (int i = 0; i < kSamples; ++i) {
    const std::string seed = kSeeds[rng() % (sizeof kSeeds / sizeof kSeeds[0])];
    inputs.push_back(i % 10 == 0 ? seed : mutate(seed, rng));
    for (unsigned char c : inputs.back()) {
      lines += kHex[c >> 4];
      lines += kHex[c & 15];
    }
    lines += '\n';
  }
  const std::string data = write_temp("/tmp/qvo_judge_in_XXXXXX", lines);
  const std::string script = write_temp("/tmp/qvo_judge_py_XXXXXX", kPythonJudge);
  ASSERT_FALSE(data.empty());
  ASSERT_FALSE(script.empty());
  FILE* p = popen(("python3 " + script + " " + data).c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string verdicts;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) verdicts.append(buf, n);
  pclose(p);
  std::remove(data.c_str());
  std::remove(script.c_str());
  ASSERT_GE(verdicts.size(), inputs.size());
  int accepted = 0, mismatches = 0;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const bool ours = we_accept(inputs[i]);
    accepted += ours;
    if (ours != (verdicts[i] == '1') && ++mismatches <= 10)
      ADD_FAILURE() << (ours ? "we accept, Python refuses: " : "we refuse, Python accepts: ")
                    << inputs[i];
  }
  EXPECT_EQ(mismatches, 0);
  // Both verdicts must be well represented for the comparison to mean much.
  EXPECT_GT(accepted, kSamples / 10);
  EXPECT_LT(accepted, kSamples * 9 / 10);
}

}  // namespace
