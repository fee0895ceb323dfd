// Stopping a long call when its caller asks: the embedding layer (the Python
// module) installs a hook that reports a pending signal, and the long loops
// and stage boundaries ask it. A stop happens before any output is committed.
#pragma once

#include <exception>

namespace qvo_core {

// Thrown when the hook asked the call to stop. Not an Error: it carries no
// message, the embedding layer already holds what to report (for Python, the
// KeyboardInterrupt that the signal raised).
class Interrupted : public std::exception {
 public:
  const char* what() const noexcept override { return "interrupted"; }
};

// True when the running call must stop. Runs on the calling thread.
using InterruptHook = bool (*)();

// Installs the hook (nullptr removes it). Without one, nothing ever stops.
void set_interrupt_hook(InterruptHook hook);

// Throws Interrupted when the hook says so. Cheap enough for every few
// megabytes of work.
void check_interrupt();

// While a call only waits for another process, the embedding layer may let
// its own other threads run (for Python, release the interpreter lock):
// `begin` is called before such a wait and returns what `end` is given after
// it. Nothing of the embedding layer is touched in between, and the
// interrupt hook is only ever asked outside a wait.
using WaitBeginHook = void* (*)();
using WaitEndHook = void (*)(void*);

// Installs both hooks (nullptr for both removes them).
void set_wait_hooks(WaitBeginHook begin, WaitEndHook end);

// The two halves of while_waiting.
void* begin_wait();
void end_wait(void* token);

// Runs `wait`, which must not throw, as one wait and returns its result.
// The end hook is called from here and never from a destructor: the
// embedding layer may end the thread inside it (CPython does so to a thread
// that asks for the interpreter while it finalises), and the unwinding that
// ends the thread must meet no frame that cannot throw on its way out.
template <class Wait>
auto while_waiting(Wait&& wait) {
  void* token = begin_wait();
  auto result = wait();
  end_wait(token);
  return result;
}

}  // namespace qvo_core
