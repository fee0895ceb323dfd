/*
 * Maps a format text to the function that reads or writes it, through two constant tables searched
 * in order by exact text match. The driver gets back a plain function pointer. The system's own
 * formats go through qvo_io and carry no fidelity report, while every other importer's document
 * and report are moved into an Imported. When no import row matches, the path is asked whether it
 * is an OpenFOAM case, so only that fallback touches the file system.
 */
#include "driver/format_table.hpp"

#include <array>

#include "abaqus/abaqus.hpp"
#include "driver/driver.hpp"
#include "fmt/obj.hpp"
#include "fmt/stl.hpp"
#include "gltf/gltf.hpp"
#include "io/io.hpp"
#include "nastran/nastran.hpp"
#include "openfoam/openfoam.hpp"
#include "step/step.hpp"

namespace qvo {

namespace {

// The system's own formats carry no fidelity report, so the second member stays empty.
Imported load_own_format(const std::string& path) {
  return {qvo_io::load(path), std::nullopt};
}

std::optional<qvo_core::FidelityReport> save_own_format(const qvo_core::Document& doc,
                                                        const std::string& path) {
  qvo_io::save(doc, path);
  return std::nullopt;
}

// Every importer returns its document with its report; this makes a row of
// any of them.
template <auto import_fn>
Imported import_row(const std::string& path) {
  // Each instantiation is a separate capture-free function, so its address fits the Importer
  // pointer type the table rows hold.
  auto [doc, report] = import_fn(path);
  return {std::move(doc), std::move(report)};
}

struct ImportRow {
  std::string_view format;
  Importer run;
};

struct ExportRow {
  std::string_view format;
  Exporter run;
};

// "step" and "stp" share one importer, as do "bdf" and "dat"; a format listed twice would resolve
// to its first row.
constexpr std::array kImportRows{
    ImportRow{"qvo", load_own_format},
    ImportRow{"qvob", load_own_format},
    ImportRow{"step", import_row<qvo_step::import_step>},
    ImportRow{"stp", import_row<qvo_step::import_step>},
    ImportRow{"stl", import_row<qvo_fmt::stl::import_stl>},
    ImportRow{"obj", import_row<qvo_fmt::obj::import_obj>},
    ImportRow{"glb", import_row<qvo_gltf::import_gltf>},
    ImportRow{"bdf", import_row<qvo_nastran::import_nastran>},
    ImportRow{"dat", import_row<qvo_nastran::import_nastran>},
    ImportRow{"inp", import_row<qvo_abaqus::import_abaqus>},
};

// Only these five formats can be written; STEP, Nastran, Abaqus and OpenFOAM have no row, so
// find_exporter gives nullptr for them. Capture-free lambdas convert to the Exporter pointer.
constexpr std::array kExportRows{
    ExportRow{"qvo", save_own_format},
    ExportRow{"qvob", save_own_format},
    // STL output is always the binary form.
    ExportRow{"stl",
              [](const qvo_core::Document& doc,
                 const std::string& path) -> std::optional<qvo_core::FidelityReport> {
                return qvo_fmt::stl::export_stl(doc, path, /*ascii=*/false);
              }},
    ExportRow{"obj",
              [](const qvo_core::Document& doc,
                 const std::string& path) -> std::optional<qvo_core::FidelityReport> {
                return qvo_fmt::obj::export_obj(doc, path);
              }},
    ExportRow{"glb",
              [](const qvo_core::Document& doc,
                 const std::string& path) -> std::optional<qvo_core::FidelityReport> {
                return qvo_gltf::export_gltf(doc, path);
              }},
};

}  // namespace

Importer find_importer(std::string_view format, const std::string& path) {
  for (const auto& row : kImportRows) {
    if (row.format == format) return row.run;
  }
  // Only a format outside the table looks at the file system.
  if (qvo_openfoam::is_case(path)) return import_row<qvo_openfoam::import_openfoam>;
  return nullptr;
}

Exporter find_exporter(std::string_view format) {
  for (const auto& row : kExportRows) {
    if (row.format == format) return row.run;
  }
  return nullptr;
}

}  // namespace qvo
