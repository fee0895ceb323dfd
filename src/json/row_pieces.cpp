/*
 * Formats a large array of rows as text in fixed-size pieces on several threads, while the calling
 * thread hands the pieces to a consumer in order. A Pipeline owns a ring of reusable slots,
 * 2×threads in number. Under one mutex, each thread takes the next piece number, formats it into
 * the slot at piece modulo ring size, and marks that slot ready. The caller waits for each piece
 * in turn, formats other pieces itself while it waits, and then consumes the piece. Consuming
 * frees the slot and advances next_out_, which caps how far formatting can run ahead. Any
 * exception stops all work, and run rethrows the first one after joining every helper.
 */
#include "json/row_pieces.hpp"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qvo_json::row_pieces {

namespace {

// Upper bound on threads_for's answer, whatever the core count.
constexpr unsigned kMostThreads = 5;

// The cores the scheduler lets this process use (a pinned benchmark or a
// container has fewer than the machine).
unsigned usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // If the affinity query fails, only the calling thread formats.
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

// A piece's text; the buffer keeps its size from piece to piece.
struct Slot {
  std::unique_ptr<char[]> bytes;
  std::size_t capacity = 0;
  std::size_t length = 0;
  bool ready = false;
};

// The pieces of one call: which is formatted next, which goes out next, and
// a ring of slots that bounds how far formatting runs ahead.
template <class T>
class Pipeline {
 public:
  // Piece count rounds up: 20000 rows give 3 pieces, and 0 rows give none, so hand_over returns at
  // once.
  Pipeline(const T* values, std::size_t width, std::size_t rows, const number_rows::Layout& layout,
           bool continues, unsigned threads)
      : values_(values),
        width_(width),
        rows_(rows),
        layout_(layout),
        continues_(continues),
        pieces_((rows + kRowsPerPiece - 1) / kRowsPerPiece),
        slots_(2 * threads) {}

  void run(unsigned threads, const std::function<void(std::string_view)>& consume) {
    std::vector<std::thread> helpers;
    try {
      // If starting a thread throws, fail sets the stop flag so the helpers already started leave
      // their loops.
      for (unsigned t = 1; t < threads; ++t) helpers.emplace_back([this] { help(); });
      hand_over(consume);
    } catch (...) {
      fail(std::current_exception());
    }
    // Needed even on success: otherwise helpers still waiting on changed_ would never wake, and
    // join would block.
    stop();
    for (std::thread& h : helpers) h.join();
    // Rethrown only after every helper has joined, so no thread still uses this object.
    if (error_) std::rethrow_exception(error_);
  }

 private:
  // Takes the next piece to format, if the ring has room for it.
  bool take(std::size_t& piece) {
    // With 4 slots and next_out_ at 2, piece 6 waits until piece 2 is consumed, because both use
    // slot 2.
    if (stopped_ || next_piece_ >= pieces_ || next_piece_ >= next_out_ + slots_.size())
      return false;
    piece = next_piece_++;
    return true;
  }

  void format(std::size_t piece) {
    Slot& slot = slots_[piece % slots_.size()];
    const std::size_t first = piece * kRowsPerPiece;
    // The last piece may be short: with 20000 rows, piece 2 starts at row 16384 and holds 3616
    // rows.
    const std::size_t count = std::min(kRowsPerPiece, rows_ - first);
    const std::size_t room = number_rows::room<T>(layout_, width_, count);
    // The buffer only ever grows; later pieces in this slot reuse it.
    if (slot.capacity < room) {
      slot.bytes.reset(new char[room]);
      slot.capacity = room;
    }
    char* end = number_rows::write(slot.bytes.get(), values_ + first * width_, width_, count,
                                   layout_, continues_ || piece != 0);
    slot.length = static_cast<std::size_t>(end - slot.bytes.get());
  }

  void formatted(std::size_t piece) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      slots_[piece % slots_.size()].ready = true;
    }
    changed_.notify_all();
  }

  void help() {
    try {
      for (;;) {
        std::size_t piece = 0;
        {
          std::unique_lock<std::mutex> hold(lock_);
          bool have = false;
          // take runs only while work remains, so have stays false once work is stopped or every
          // piece is taken, and the helper exits.
          changed_.wait(hold,
                        [&] { return stopped_ || next_piece_ >= pieces_ || (have = take(piece)); });
          if (!have) return;
        }
        format(piece);
        formatted(piece);
      }
    } catch (...) {
      fail(std::current_exception());
    }
  }

  // The calling thread: each piece in order to `consume`, formatting pieces
  // itself while the next one is not ready.
  void hand_over(const std::function<void(std::string_view)>& consume) {
    for (std::size_t piece = 0; piece < pieces_; ++piece) {
      Slot& slot = slots_[piece % slots_.size()];
      for (;;) {
        std::unique_lock<std::mutex> hold(lock_);
        if (stopped_) return;
        if (slot.ready) break;
        std::size_t other;
        // Rather than idle while the next piece is pending, the caller formats any piece the ring
        // has room for.
        if (take(other)) {
          hold.unlock();
          format(other);
          formatted(other);
          continue;
        }
        changed_.wait(hold);
      }
      // consume runs without the lock held, so the helpers keep formatting meanwhile.
      consume(std::string_view(slot.bytes.get(), slot.length));
      {
        std::lock_guard<std::mutex> hold(lock_);
        slot.ready = false;
        // Advancing next_out_ frees this slot for the piece one ring later; the notify wakes
        // helpers blocked in take.
        next_out_ = piece + 1;
      }
      changed_.notify_all();
    }
  }

  void fail(std::exception_ptr e) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Only the first exception is kept; later ones are dropped.
      if (!error_) error_ = e;
      stopped_ = true;
    }
    changed_.notify_all();
  }

  void stop() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stopped_ = true;
    }
    changed_.notify_all();
  }

  const T* values_;
  std::size_t width_;
  std::size_t rows_;
  number_rows::Layout layout_;
  bool continues_;
  std::size_t pieces_;
  std::vector<Slot> slots_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::size_t next_piece_ = 0;
  std::size_t next_out_ = 0;
  bool stopped_ = false;
  std::exception_ptr error_;
};

template <class T>
void write_pieces(const T* values, std::size_t width, std::size_t rows,
                  const number_rows::Layout& layout, bool continues, unsigned threads,
                  const std::function<void(std::string_view)>& consume) {
  Pipeline<T>(values, width, rows, layout, continues, std::max(threads, 1u))
      .run(std::max(threads, 1u), consume);
}

}  // namespace

unsigned threads_for(std::size_t rows) {
  // Computed once, on the first call.
  static const unsigned cores = std::min(usable_cores(), kMostThreads);
  const std::size_t pieces = rows / kRowsPerPiece;
  // Fewer than 4 full pieces (32768 rows) use one thread. For example, 100000 rows give 12 pieces,
  // so the answer is min(cores, 6).
  if (pieces < 4) return 1;
  return static_cast<unsigned>(std::min<std::size_t>(cores, pieces / 2));
}

void write(const float* values, std::size_t width, std::size_t rows,
           const number_rows::Layout& layout, bool continues, unsigned threads,
           const std::function<void(std::string_view)>& consume) {
  write_pieces(values, width, rows, layout, continues, threads, consume);
}

void write(const uint32_t* values, std::size_t width, std::size_t rows,
           const number_rows::Layout& layout, bool continues, unsigned threads,
           const std::function<void(std::string_view)>& consume) {
  write_pieces(values, width, rows, layout, continues, threads, consume);
}

}  // namespace qvo_json::row_pieces
