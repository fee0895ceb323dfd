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

// One wait: `begin` on construction, `end` on destruction.
class WaitingScope {
 public:
  WaitingScope();
  ~WaitingScope();
  WaitingScope(const WaitingScope&) = delete;
  WaitingScope& operator=(const WaitingScope&) = delete;

 private:
  void* token_ = nullptr;
};

}  // namespace qvo_core
