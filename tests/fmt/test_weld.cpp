// The vertex welder against a plain map: first-appearance indices, bit-exact
// keys, across table growth from a small table to a large mapped one.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <tuple>
#include <vector>

#include "fmt/weld.hpp"

namespace {

using Corner = std::array<uint32_t, 3>;

std::vector<Corner> corners_with_repeats(std::size_t count) {
  std::mt19937_64 rng(count);
  std::vector<Corner> out;
  for (std::size_t i = 0; i < count; ++i) {
    if (!out.empty() && rng() % 3 == 0) {
      out.push_back(out[rng() % out.size()]);
    } else {
      const auto r = [&] { return static_cast<uint32_t>(rng() % 4 == 0 ? rng() % 4 : rng()); };
      out.push_back({r(), r(), r()});
    }
  }
  // Equal numbers with different bits stay apart; equal NaN bits merge.
  const uint32_t nan = std::bit_cast<uint32_t>(std::numeric_limits<float>::quiet_NaN());
  for (const Corner& c : {Corner{0, 0, 0}, Corner{0x80000000u, 0, 0}, Corner{0, 0, 0},
                          Corner{nan, 1, 2}, Corner{nan, 1, 2}}) {
    out.push_back(c);
  }
  return out;
}

TEST(VertexWelder, MatchesAMapThroughTableGrowth) {
  // Start far too small, so the table grows many times, past the size where
  // it is mapped from the kernel instead of allocated.
  for (std::size_t count : {1u, 50u, 300000u}) {
    const std::vector<Corner> corners = corners_with_repeats(count);
    std::vector<std::array<float, 3>> vertices;
    qvo_fmt::VertexWelder welder(vertices, 4);
    std::map<Corner, uint32_t> seen;
    std::vector<Corner> distinct;
    for (const Corner& c : corners) {
      const auto [it, fresh] = seen.emplace(c, static_cast<uint32_t>(distinct.size()));
      if (fresh) distinct.push_back(c);
      welder.prefetch(c.data());
      ASSERT_EQ(welder.add(c.data()), it->second);
    }
    ASSERT_EQ(vertices.size(), distinct.size());
    for (std::size_t i = 0; i < distinct.size(); ++i) {
      ASSERT_EQ(std::memcmp(vertices[i].data(), distinct[i].data(), 12), 0) << i;
    }
  }
}

}  // namespace
