// Which importer reads an input format and which exporter writes an output
// format. Format texts are compared byte for byte, case-sensitively; the
// driver folds an extension to lower case before it asks.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/model.hpp"

namespace qvo {

struct Imported {
  qvo_core::Document document;
  // The system's own formats load without a report.
  std::optional<qvo_core::FidelityReport> report;
};

using Importer = Imported (*)(const std::string& path);
using Exporter = std::optional<qvo_core::FidelityReport> (*)(const qvo_core::Document& doc,
                                                             const std::string& path);

// The importer of `format`; for a format outside the table, the OpenFOAM
// importer when `path` is a case directory; otherwise nullptr.
Importer find_importer(std::string_view format, const std::string& path);

// The exporter of `format`, or nullptr.
Exporter find_exporter(std::string_view format);

}  // namespace qvo
