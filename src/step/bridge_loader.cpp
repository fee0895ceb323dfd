// import_bridge through the OpenCASCADE plugin, loaded on first use. The
// module itself then needs no OpenCASCADE library to load: where the plugin
// or OpenCASCADE is missing, the fallback fails like any refusal and the
// importer keeps its own result.
#include <dlfcn.h>

#include <new>
#include <string>

#include "step/bridge/plugin_abi.hpp"
#include "step/bridge_fallback.hpp"

namespace qvo_step::bridge_fallback {

namespace {

constexpr const char* kPluginFile = "occt_bridge.so";
// The folder the installed plugin sits in, beside the library that holds
// this code (the Python module).
constexpr const char* kPluginFolder = "qvo.libs";

std::string folder_of_this_library() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&folder_of_this_library), &info) == 0 ||
      info.dli_fname == nullptr) {
    return {};
  }
  const std::string path = info.dli_fname;
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Beside this library first; a build tree's own plugin otherwise.
void* open_plugin(std::string& failure) {
  const std::string folder = folder_of_this_library();
  std::string tried = folder + "/" + kPluginFolder + "/" + kPluginFile;
  if (void* handle = ::dlopen(tried.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
#ifdef QVO_OCCT_BRIDGE_BUILD_PATH
  if (void* handle = ::dlopen(QVO_OCCT_BRIDGE_BUILD_PATH, RTLD_NOW | RTLD_LOCAL)) return handle;
#endif
  const char* why = ::dlerror();
  failure = why != nullptr ? why : "not found";
  return nullptr;
}

struct Plugin {
  BridgeEntry entry = nullptr;
  std::string failure;
};

const Plugin& plugin() {
  static const Plugin loaded = [] {
    Plugin p;
    if (void* handle = open_plugin(p.failure)) {
      p.entry = reinterpret_cast<BridgeEntry>(::dlsym(handle, kBridgeEntryName));
      if (p.entry == nullptr) p.failure = "no entry point";
    }
    return p;
  }();
  return loaded;
}

}  // namespace

std::pair<std::vector<qvo_core::Part>, qvo_core::FidelityReport> import_bridge(
    std::string_view text, std::string_view base_name) {
  const Plugin& p = plugin();
  if (p.entry == nullptr) throw StepError::parse("OCCT read: reader not available: " + p.failure);
  BridgeResult result;
  char message[4096] = {};
  switch (p.entry(text.data(), text.size(), base_name.data(), base_name.size(), &result, message,
                  sizeof message)) {
    case kBridgeDone:
      return result;
    case kBridgeRefused:
      throw StepError::parse(message);
    case kBridgeOutOfMemory:
      throw std::bad_alloc();
    default:
      throw StepError::parse(std::string("OCCT read: ") + message);
  }
}

}  // namespace qvo_step::bridge_fallback
