// Report entries of one kind, listed one apiece up to a limit and the rest
// counted for one closing entry, so that a deck repeating an item any number
// of times keeps a report of bounded size.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvo_abaqus {

class ListedEntries {
 public:
  // As many as the GLB importer lists of its extension names.
  static constexpr std::size_t kListed = 32;

  // True when the next entry is to be listed; otherwise it is counted, with
  // the count its own entry would have carried.
  bool list(uint64_t count = 1) {
    if (listed_ < kListed) {
      ++listed_;
      return true;
    }
    ++unlisted_;
    unlisted_count_ += count;
    return false;
  }

  uint64_t unlisted() const { return unlisted_; }
  uint64_t unlisted_count() const { return unlisted_count_; }

 private:
  std::size_t listed_ = 0;
  uint64_t unlisted_ = 0;
  uint64_t unlisted_count_ = 0;
};

}  // namespace qvo_abaqus
