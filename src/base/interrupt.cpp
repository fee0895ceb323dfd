#include "base/interrupt.hpp"

namespace qvo_core {

namespace {

InterruptHook installed_hook = nullptr;

}  // namespace

void set_interrupt_hook(InterruptHook hook) {
  installed_hook = hook;
}

void check_interrupt() {
  if (installed_hook != nullptr && installed_hook()) throw Interrupted();
}

}  // namespace qvo_core
