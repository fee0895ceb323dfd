// import_bridge through the reader executable, started for every call. The
// module itself never loads OpenCASCADE: where the executable or OpenCASCADE
// is missing, the fallback fails like any refusal and the importer keeps its
// own result. A build that left the reader out says so, rather than name a
// file that was never meant to be there.
#include <dlfcn.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "step/bridge/reader_process.hpp"
#include "step/bridge_fallback.hpp"
#include "step/budget.hpp"
#include "step/reader.hpp"

namespace qvo_step::bridge_fallback {

namespace {

// Beside the library that holds this code (the Python module).
constexpr const char* kReaderPath = "qvo.libs/qvo-occt-bridge";

// Why this build has no reader; empty where it built one.
#ifdef QVO_OCCT_READER_NOT_BUILT
constexpr std::string_view kReaderNotBuilt = QVO_OCCT_READER_NOT_BUILT;
#else
constexpr std::string_view kReaderNotBuilt;
#endif

std::string folder_of_this_library() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&folder_of_this_library), &info) == 0 ||
      info.dli_fname == nullptr) {
    return ".";
  }
  const std::string path = info.dli_fname;
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The installed reader; a build tree's own where none is installed.
std::string reader_executable() {
  std::string installed = folder_of_this_library() + "/" + kReaderPath;
#ifdef QVO_OCCT_BRIDGE_BUILD_PATH
  if (::access(installed.c_str(), X_OK) != 0) return QVO_OCCT_BRIDGE_BUILD_PATH;
#endif
  return installed;
}

}  // namespace

std::pair<std::vector<qvo_core::Part>, qvo_core::FidelityReport> import_bridge(
    std::string_view text, std::string_view base_name) {
  if (!kReaderNotBuilt.empty()) {
    throw StepError::parse(
        std::string("OCCT read: reader not built (").append(kReaderNotBuilt).append(")"));
  }
  ReaderLimits limits = limits_for(text.size());
  // The reader walks the same entities as the importer, under its budget.
  limits.entries = step_entry_limit(extract_section(text, "DATA;").value_or(text));
  Reading reading = read_in_child(reader_executable(), text, base_name, limits);
  return {std::move(reading.parts), bridge_report(reading.counts)};
}

}  // namespace qvo_step::bridge_fallback
