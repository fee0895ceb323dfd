/*
 * Holds the installed interrupt and wait hooks in file-local pointers; each call asks its hook
 * only when one is set, and otherwise does nothing.
 */
#include "base/interrupt.hpp"

namespace qvo_core {

namespace {

InterruptHook installed_hook = nullptr;
WaitBeginHook wait_begin = nullptr;
WaitEndHook wait_end = nullptr;

}  // namespace

void set_interrupt_hook(InterruptHook hook) {
  installed_hook = hook;
}

void check_interrupt() {
  if (installed_hook != nullptr && installed_hook()) throw Interrupted();
}

void set_wait_hooks(WaitBeginHook begin, WaitEndHook end) {
  wait_begin = begin;
  wait_end = end;
}

void* begin_wait() {
  // Without a begin hook the token is null, and an installed end hook is still called with it.
  return wait_begin != nullptr ? wait_begin() : nullptr;
}

void end_wait(void* token) {
  if (wait_end != nullptr) wait_end(token);
}

}  // namespace qvo_core
