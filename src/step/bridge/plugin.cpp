// The bridge plugin's entry: the OpenCASCADE reading with every failure
// turned into a status, so nothing but the result crosses into the caller.
#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <string_view>

#include "step/bridge/occt_reader.hpp"
#include "step/bridge/plugin_abi.hpp"

namespace {

// Copies at most capacity - 1 bytes and always ends with a NUL, so a capacity of 4 turns "refused"
// into "ref"; a capacity of 0 leaves the buffer untouched.
void copy_message(std::string_view text, char* message, std::size_t capacity) {
  if (capacity == 0) return;
  const std::size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(message, text.data(), n);
  message[n] = '\0';
}

}  // namespace

// Every exception is caught here and turned into a BridgeStatus, because exceptions do not cross
// into the loader.
extern "C" __attribute__((visibility("default"))) int qvo_occt_bridge_import(
    const char* text, std::size_t text_size, const char* base_name, std::size_t base_name_size,
    qvo_step::bridge_fallback::BridgeResult* result, char* message, std::size_t message_capacity) {
  using namespace qvo_step::bridge_fallback;
  try {
    *result = read_with_occt({text, text_size}, {base_name, base_name_size});
    return kBridgeDone;
  } catch (const qvo_step::StepError& e) {
    copy_message(e.detail(), message, message_capacity);
    return kBridgeRefused;
  } catch (const std::bad_alloc&) {
    // Out of memory leaves `message` unwritten, since building a text could fail too.
    return kBridgeOutOfMemory;
  } catch (const std::exception& e) {
    copy_message(e.what(), message, message_capacity);
  } catch (...) {
    copy_message("unknown failure", message, message_capacity);
  }
  // Reached only from the last two handlers, after they have written their text.
  return kBridgeFault;
}
