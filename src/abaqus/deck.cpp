// The deck reader: physical lines joined into logical lines, then one pass
// over the logical lines with a one-line look-ahead.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <unordered_map>

#include "abaqus/deck.hpp"
#include "abaqus/degrees.hpp"
#include "abaqus/element_types.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"

namespace qvo_abaqus {

using qvo_core::Material;
using qvo_core::Quantity;
using qvo_core::Unit;
using qvo_core::text::ascii_upper;
using qvo_core::text::LineCursor;
using qvo_core::text::parse_f32;
using qvo_core::text::parse_f64;
using qvo_core::utf8::trim_white_space;

namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool contains(std::string_view text, std::string_view word) {
  return text.find(word) != std::string_view::npos;
}

// The keyword's name: the text before its first comma, trimmed, so that
// "NODE , NSET=N" is a NODE keyword as "NODE, NSET=N" is.
std::string_view keyword_name(std::string_view keyword) {
  return trim_white_space(keyword.substr(0, keyword.find(',')));
}

bool names_output(std::string_view keyword) {
  return contains(keyword, "OUTPUT") || contains(keyword, "PRINT") || contains(keyword, "FILE");
}

// A name of "NODE" or "ELEMENT" followed by anything but a blank, and no
// output request anywhere in the text (parameters included).
bool is_block_keyword(std::string_view keyword, std::string_view word) {
  const std::string_view name = keyword_name(keyword);
  if (!starts_with(name, word)) return false;
  if (name.size() > word.size() && name[word.size()] == ' ') return false;
  return !names_output(keyword);
}

bool is_node_keyword(std::string_view keyword) {
  return is_block_keyword(keyword, "NODE");
}

bool is_element_keyword(std::string_view keyword) {
  return is_block_keyword(keyword, "ELEMENT");
}

// The keyword text: the line without its "*", trimmed and upper-cased; a
// comma that ends it opens no parameter.
std::string keyword_text(std::string_view line) {
  std::string_view text = trim_white_space(line.substr(1));
  while (!text.empty() && text.back() == ',') {
    text = trim_white_space(text.substr(0, text.size() - 1));
  }
  return ascii_upper(text);
}

// Parameters written without a value, by the keyword that takes them.
constexpr std::pair<std::string_view, std::string_view> kBareParameters[] = {
    {"NSET", "GENERATE"},
    {"NSET", "UNSORTED"},
    {"NSET", "INTERNAL"},
    {"ELSET", "GENERATE"},
    {"ELSET", "UNSORTED"},
    {"ELSET", "INTERNAL"},
    {"STEP", "NLGEOM"},
    {"STEP", "PERTURBATION"},
    {"STATIC", "DIRECT"},
    {"DYNAMIC", "DIRECT"},
    {"DYNAMIC", "EXPLICIT"},
    {"HEAT TRANSFER", "STEADY STATE"},
    {"HEAT TRANSFER", "DIRECT"},
    {"COUPLED TEMPERATURE-DISPLACEMENT", "STEADY STATE"},
    {"COUPLED TEMPERATURE-DISPLACEMENT", "DIRECT"},
    {"UNCOUPLED TEMPERATURE-DISPLACEMENT", "STEADY STATE"},
    {"UNCOUPLED TEMPERATURE-DISPLACEMENT", "DIRECT"},
    {"BOUNDARY", "FIXED"},
    {"BOUNDARY", "SUBMODEL"},
    {"BOUNDARY", "USER"},
    {"RESTART", "WRITE"},
    {"RESTART", "READ"},
    {"NODE FILE", "LAST ITERATIONS"},
    {"NODE FILE", "CONTACT ELEMENTS"},
    {"EL FILE", "LAST ITERATIONS"},
    {"CONTACT PAIR", "SMALL SLIDING"},
};

std::string field_before_comma(std::string_view text) {
  return ascii_upper(trim_white_space(text.substr(0, text.find(','))));
}

// A line after a keyword line that ends in a comma continues it when it reads
// as parameters: every field holds "=" or is a bare parameter the keyword
// takes (an empty one is the comma ending the line). CalculiX writes
// "*BOUNDARY," right above its data, which stays data, even where a node set
// is named like a parameter ("FIXED, 1, 3").
bool reads_as_parameters(std::string_view keyword_line, std::string_view line) {
  const std::string keyword = field_before_comma(keyword_line.substr(1));
  auto is_parameter = [&](const std::string& field) {
    if (field.find('=') != std::string::npos) return true;
    return std::any_of(std::begin(kBareParameters), std::end(kBareParameters),
                       [&](const auto& p) { return p.first == keyword && p.second == field; });
  };
  bool any = false;
  for (std::size_t begin = 0; begin <= line.size();) {
    const std::size_t comma = std::min(line.find(',', begin), line.size());
    const std::string field = field_before_comma(line.substr(begin, comma - begin));
    if (!field.empty()) {
      if (!is_parameter(field)) return false;
      any = true;
    }
    begin = comma + 1;
  }
  return any;
}

bool parse_id(std::string_view text, uint32_t& out) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > std::numeric_limits<uint32_t>::max()) return false;
  }
  out = static_cast<uint32_t>(value);
  return true;
}

uint32_t id_or_zero(std::string_view text) {
  uint32_t value = 0;
  return parse_id(text, value) ? value : 0;
}

double f64_or_zero(std::string_view text) {
  double value = 0.0;
  return parse_f64(text, value) ? value : 0.0;
}

void tokenize_into(std::string_view line, std::vector<std::string_view>& fields) {
  fields.clear();
  while (true) {
    const std::size_t comma = line.find(',');
    std::string_view piece = trim_white_space(line.substr(0, comma));
    if (!piece.empty()) fields.push_back(piece);
    if (comma == std::string_view::npos) return;
    line.remove_prefix(comma + 1);
  }
}

// The fields tokenize_into would give, counted.
std::size_t field_count(std::string_view line) {
  std::size_t count = 0;
  while (true) {
    const std::size_t comma = line.find(',');
    if (!trim_white_space(line.substr(0, comma)).empty()) ++count;
    if (comma == std::string_view::npos) return count;
    line.remove_prefix(comma + 1);
  }
}

struct LogicalLine {
  std::string_view text;
  bool keyword = false;
  std::string keyword_text;  // only for keyword lines
};

// The logical lines of a deck. A line ending in a comma continues on the
// next line only when it is a keyword line followed by more parameters, or
// element data (one element's node list runs over several lines); node, set
// and load lines written with a trailing comma stand alone. An element of a
// known type continues only while it has fewer node ids than its type holds:
// CalculiX ends every complete element line in a comma. A line starting with
// "*" always starts a new logical line, so a keyword is never swallowed by
// the data before it.
class LogicalLines {
 public:
  explicit LogicalLines(std::string_view text) : physical_(text) {}

  // The next logical line, kept until advance(); nullptr at the end.
  const LogicalLine* peek() {
    if (!has_current_) has_current_ = fill();
    return has_current_ ? &current_ : nullptr;
  }
  void advance() { has_current_ = false; }

 private:
  // The next line that is not blank or a comment, cut at "**" and trimmed.
  bool next_physical(std::string_view& out) {
    if (has_held_) {
      has_held_ = false;
      out = held_;
      return true;
    }
    std::string_view line;
    while (physical_.next(line)) {
      line = trim_white_space(line);
      if (line.empty() || starts_with(line, "**")) continue;
      line = trim_white_space(line.substr(0, line.find("**")));
      if (line.empty()) continue;
      out = line;
      return true;
    }
    return false;
  }

  static constexpr std::size_t kNoLimit = SIZE_MAX;

  bool fill() {
    std::string_view first;
    if (!next_physical(first)) return false;
    const bool keyword = first.front() == '*';
    current_.keyword = keyword;
    current_.text = first;
    if (first.back() == ',' && keyword) {
      current_.text = join_parameters(first);
    } else if (first.back() == ',' && element_data_) {
      current_.text = join_from(first, element_fields_);
    }
    if (keyword) {
      current_.keyword_text = keyword_text(current_.text);
      element_data_ = is_element_keyword(current_.keyword_text);
      if (element_data_) element_fields_ = element_fields(current_.keyword_text);
    }
    return true;
  }

  // The element id and the node ids of one element of the keyword's type;
  // no limit for a type the importer does not know.
  static std::size_t element_fields(std::string_view keyword) {
    const std::string type = parse_parameter(keyword, "TYPE").value_or("");
    uint32_t nodes = element_type(type).nodes;
    if (nodes == 0) nodes = written_node_count(type);
    return nodes == 0 ? kNoLimit : std::size_t{nodes} + 1;
  }

  // A keyword line and the lines after it that read as its parameters, while
  // each ends in a comma.
  std::string_view join_parameters(std::string_view first) {
    std::string_view more;
    if (!next_physical(more)) return first;
    if (more.front() == '*' || !reads_as_parameters(first, more)) {
      hold(more);
      return first;
    }
    joined_.assign(first);
    joined_.append(more);
    while (joined_.back() == ',' && next_physical(more)) {
      if (more.front() == '*' || !reads_as_parameters(joined_, more)) {
        hold(more);
        break;
      }
      joined_.append(more);
    }
    return joined_;
  }

  void hold(std::string_view line) {
    held_ = line;
    has_held_ = true;
  }

  // `first` and the lines after it, while each ends in a comma and the line
  // so far has fewer than `limit` fields. The fields of lines joined after a
  // comma add up, so each line is counted once.
  std::string_view join_from(std::string_view first, std::size_t limit) {
    std::size_t fields = field_count(first);
    if (fields >= limit) return first;
    joined_.assign(first);
    std::string_view more;
    while (next_physical(more)) {
      if (more.front() == '*') {
        hold(more);
        break;
      }
      joined_.append(more);
      fields += field_count(more);
      if (more.back() != ',' || fields >= limit) break;
    }
    return joined_;
  }

  LineCursor physical_;
  LogicalLine current_;
  bool has_current_ = false;
  std::string joined_;
  std::string_view held_;
  bool has_held_ = false;
  bool element_data_ = false;
  std::size_t element_fields_ = kNoLimit;
};

bool is_ignored_step_keyword(std::string_view kw) {
  static constexpr std::string_view kExact[] = {
      "OUTPUT",        "EL PRINT",       "NODE PRINT",     "NODE OUTPUT",
      "ENERGY OUTPUT", "ELEMENT OUTPUT", "RESTART, WRITE",
  };
  static constexpr std::string_view kPrefixes[] = {
      "OUTPUT", "FILE FORMAT", "CONTACT", "CONTROLS", "NODE FILE", "EL FILE",
  };
  for (std::string_view exact : kExact) {
    if (kw == exact) return true;
  }
  for (std::string_view prefix : kPrefixes) {
    if (starts_with(kw, prefix)) return true;
  }
  return false;
}

bool is_displacement_dof(uint32_t dof) {
  return dof >= 1 && dof <= 6;
}

uint64_t pinned_dofs(const std::vector<BoundaryRecord>& records) {
  uint64_t sum = 0;
  for (const auto& r : records) {
    // A range written backwards pins nothing.
    if (r.last_dof >= r.first_dof) sum += uint64_t{r.last_dof} - r.first_dof + 1;
  }
  return sum;
}

enum class NodeSystem { cartesian, cylindrical, spherical };

bool parse_number(std::string_view text, float& out) {
  return parse_f32(text, out);
}

bool parse_number(std::string_view text, double& out) {
  return parse_f64(text, out);
}

// Node coordinates written in a polar system, in Cartesian terms: a
// cylindrical (r, theta, z) or a spherical (r, theta, phi), theta about z
// from x and phi up from the x-y plane, both in degrees.
std::array<float, 3> cartesian(NodeSystem system, const std::array<double, 3>& written) {
  const double r = written[0];
  const SinCos theta = sin_cos_degrees(written[1]);
  double planar = r, z = written[2];
  if (system == NodeSystem::spherical) {
    const SinCos phi = sin_cos_degrees(written[2]);
    planar = r * phi.cos;
    z = r * phi.sin;
  }
  using qvo_core::text::nearest_f32;
  return {nearest_f32(planar * theta.cos), nearest_f32(planar * theta.sin), nearest_f32(z)};
}

// The keywords of the model and of its steps, by name: any of them ends a
// material block, every other keyword is taken for a material option.
bool ends_material_block(std::string_view keyword) {
  static constexpr std::string_view kNames[] = {
      "AMPLITUDE",
      "ASSEMBLY",
      "BOUNDARY",
      "BUCKLE",
      "CFLUX",
      "CLEARANCE",
      "CLOAD",
      "CONNECTOR BEHAVIOR",
      "CONTROLS",
      "COUPLED TEMPERATURE-DISPLACEMENT",
      "COUPLING",
      "CYCLIC SYMMETRY MODEL",
      "DASHPOT",
      "DFLUX",
      "DISTRIBUTING",
      "DISTRIBUTING COUPLING",
      "DISTRIBUTION",
      "DISTRIBUTION TABLE",
      "DLOAD",
      "DSLOAD",
      "DYNAMIC",
      "ELCOPY",
      "ELEMENT",
      "ELGEN",
      "ELSET",
      "EMBEDDED ELEMENT",
      "EQUATION",
      "FILM",
      "FILTER",
      "FREQUENCY",
      "GAP",
      "HEADING",
      "HEAT TRANSFER",
      "INCLUDE",
      "INITIAL CONDITIONS",
      "INSTANCE",
      "KINEMATIC",
      "KINEMATIC COUPLING",
      "MASS",
      "MATERIAL",
      "MODAL DAMPING",
      "MONITOR",
      "MPC",
      "NCOPY",
      "NFILL",
      "NGEN",
      "NMAP",
      "NODAL THICKNESS",
      "NODE",
      "NORMAL",
      "NSET",
      "ORIENTATION",
      "PARAMETER",
      "PART",
      "PHYSICAL CONSTANTS",
      "PREPRINT",
      "RADIATE",
      "RELEASE",
      "RESTART",
      "RIGID BODY",
      "ROTARY INERTIA",
      "SELECT EIGENMODES",
      "SPRING",
      "STATIC",
      "STEADY STATE DYNAMICS",
      "STEP",
      "SUBMODEL",
      "SURFACE",
      "SURFACE BEHAVIOR",
      "SURFACE INTERACTION",
      "SYSTEM",
      "TEMPERATURE",
      "TIE",
      "TRANSFORM",
      "UNCOUPLED TEMPERATURE-DISPLACEMENT",
      "VISCO",
  };
  const std::string_view name = keyword_name(keyword);
  // Sections, contact definitions, the ends of blocks and output requests
  // (NODE PRINT, EL FILE, ENERGY OUTPUT, ...) are all model or step keywords.
  for (std::string_view suffix : {"SECTION", "OUTPUT", "PRINT", "FILE", "FORMAT"}) {
    if (name.ends_with(suffix)) return true;
  }
  if (starts_with(name, "END ") || starts_with(name, "CONTACT")) return true;
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

class DeckReader {
 public:
  explicit DeckReader(std::string_view text) : lines_(text) {}

  AbaqusDeck read() {
    if (lines_.peek() == nullptr) throw AbaqusError::parse("empty input");
    std::string kw;
    while (next_keyword(kw)) read_top_level(kw);
    settle_nodes(deck_);
    for (PartBlock& block : deck_.part_blocks) settle_nodes(block);
    return std::move(deck_);
  }

 private:
  // The next line when it is a data line, tokenized into fields_.
  bool next_data() {
    const LogicalLine* line = lines_.peek();
    if (line == nullptr || line->keyword) return false;
    data_line_ = line->text;
    tokenize_into(data_line_, fields_);
    lines_.advance();
    return true;
  }

  // The text of the next keyword line, passing over the data lines that no
  // keyword reads; false at the end.
  bool next_keyword(std::string& kw) {
    while (const LogicalLine* line = lines_.peek()) {
      const bool keyword = line->keyword;
      if (keyword) {
        kw = line->keyword_text;
        keyword_line_.assign(line->text);
      }
      lines_.advance();
      if (keyword) return true;
    }
    return false;
  }

  void skip_data() {
    while (next_data()) {
    }
  }

  void note_unknown(const std::string& kw, bool in_step) {
    deck_.findings.emplace_back(UnknownKeyword{kw, in_step});
  }

  void read_top_level(const std::string& kw) {
    if (kw == "HEADING" || kw == "PREPRINT") {
      skip_data();
    } else if (is_node_keyword(kw)) {
      read_nodes(kw);
    } else if (is_element_keyword(kw)) {
      read_elements(kw);
    } else if (starts_with(kw, "MATERIAL")) {
      read_material(kw);
    } else if (starts_with(kw, "SOLID SECTION")) {
      read_section(kw);
    } else if (kw == "STEP") {
      read_step();
    } else if (!read_assembly_keyword(kw)) {
      note_unknown(kw, false);
      skip_data();
    }
  }

  // The keywords that lay a model out in parts and place them; false for
  // any other. A part block runs to END PART; an ASSEMBLY, which no part
  // holds, also ends one left open.
  bool read_assembly_keyword(const std::string& kw) {
    const std::string_view name = keyword_name(kw);
    if (name == "PART") {
      close_instance();
      PartBlock& block = deck_.part_blocks.emplace_back();
      block.name = std::string(parameter_as_written(keyword_line_, "NAME").value_or("UNNAMED"));
      scope_ = &block;
    } else if (name == "END PART" || name == "ASSEMBLY") {
      close_instance();
      scope_ = &deck_;
    } else if (name == "INSTANCE") {
      read_instance(kw);
      return true;
    } else if (name == "END INSTANCE" || name == "END ASSEMBLY") {
      close_instance();
    } else {
      return false;
    }
    skip_data();
    return true;
  }

  // Its first data line translates the part, its second rotates it.
  void read_instance(const std::string& kw) {
    close_instance();
    open_instance_ = deck_.instances.size();
    PartInstance& instance = deck_.instances.emplace_back();
    instance.name = std::string(parameter_as_written(keyword_line_, "NAME").value_or(""));
    instance.part = parse_parameter(kw, "PART").value_or("");
    if (next_data()) {
      for (std::size_t i = 0; i < 3 && i < fields_.size(); ++i) {
        instance.translation[i] = f64_or_zero(fields_[i]);
      }
    }
    if (next_data()) {
      for (std::size_t i = 0; i < 7 && i < fields_.size(); ++i) {
        const double value = f64_or_zero(fields_[i]);
        if (i < 3) instance.axis_from[i] = value;
        if (i >= 3 && i < 6) instance.axis_to[i - 3] = value;
        if (i == 6) instance.angle = value;
      }
    }
    skip_data();
  }

  void close_instance() {
    if (open_instance_ == kNoInstance) return;
    open_instance_ = kNoInstance;
    scope_ = &deck_;
  }

  // Where nodes, elements and sections go. Those inside an *Instance are
  // that instance's own mesh (Abaqus/CAE writes an independent instance's
  // mesh so, numbered from 1 like a part's): a block of its own, made when
  // the first of them comes.
  DeckMesh& scope() {
    if (open_instance_ == kNoInstance) return *scope_;
    PartInstance& instance = deck_.instances[open_instance_];
    if (instance.own_block == PartInstance::kNoBlock) {
      instance.own_block = deck_.part_blocks.size();
      PartBlock& block = deck_.part_blocks.emplace_back();
      block.name = instance.name;
      block.of_instance = true;
      scope_ = &block;
    }
    return *scope_;
  }

  // Data lines in another file are not read; any written here still are.
  void note_external_data(const std::string& kw) {
    if (parse_parameter(kw, "INPUT")) deck_.findings.emplace_back(ExternalData{kw});
  }

  void read_nodes(const std::string& kw) {
    note_external_data(kw);
    const std::optional<std::string> system = parse_parameter(kw, "SYSTEM");
    const NodeSystem frame = system == "C"   ? NodeSystem::cylindrical
                             : system == "S" ? NodeSystem::spherical
                                             : NodeSystem::cartesian;
    std::vector<AbaqusNode>& nodes = scope().nodes;
    // Coordinates left out are 0, as the format has it: a line holding only
    // its id is a node at the origin.
    while (next_data()) {
      if (fields_.empty()) continue;
      AbaqusNode node;
      if (!parse_id(fields_[0], node.id)) {
        throw AbaqusError::parse("bad node id: " + qvo_core::text::quote(fields_[0]));
      }
      if (frame == NodeSystem::cartesian) {
        read_coordinates(node.xyz);
      } else {
        std::array<double, 3> written{};
        read_coordinates(written);
        node.xyz = cartesian(frame, written);
      }
      nodes.push_back(node);
    }
  }

  template <class T>
  void read_coordinates(std::array<T, 3>& out) {
    static constexpr const char* kAxisMessages[] = {"bad x: ", "bad y: ", "bad z: "};
    for (std::size_t axis = 0; axis < 3 && axis + 1 < fields_.size(); ++axis) {
      if (!parse_number(fields_[axis + 1], out[axis])) {
        throw AbaqusError::parse(kAxisMessages[axis] + qvo_core::text::quote(fields_[axis + 1]));
      }
    }
  }

  uint32_t type_index(std::string type) {
    auto [it, fresh] =
        type_indices_.try_emplace(type, static_cast<uint32_t>(deck_.element_types.size()));
    if (fresh) deck_.element_types.push_back(std::move(type));
    return it->second;
  }

  void read_elements(const std::string& kw) {
    note_external_data(kw);
    const uint32_t type = type_index(parse_parameter(kw, "TYPE").value_or(""));
    DeckMesh& mesh = scope();
    while (next_data()) {
      if (fields_.size() < 2) continue;
      uint32_t id = 0;
      if (!parse_id(fields_[0], id)) {
        throw AbaqusError::parse("bad elem id: " + qvo_core::text::quote(fields_[0]));
      }
      AbaqusElement element{type, static_cast<uint32_t>(fields_.size() - 1),
                            mesh.element_nodes.size()};
      for (std::size_t i = 1; i < fields_.size(); ++i) {
        uint32_t node = 0;
        if (!parse_id(fields_[i], node)) {
          throw AbaqusError::parse("bad node id in element: " + qvo_core::text::quote(data_line_));
        }
        mesh.element_nodes.push_back(node);
      }
      mesh.elements.push_back(element);
    }
  }

  // A property keyword of a material block: one of the three the material
  // holds (at least seven characters, starting with the property's name), or
  // any other keyword but those of the model and its steps, which end the
  // block. Abaqus and CalculiX know far more material options than the
  // material holds (CONCRETE, DRUCKER PRAGER, ...); each is passed over and
  // the block goes on to the properties after it.
  std::optional<std::string> next_property() {
    const LogicalLine* line = lines_.peek();
    if (line == nullptr || !line->keyword) return std::nullopt;
    const std::string& kw = line->keyword_text;
    if (!is_held_property(kw) && ends_material_block(kw)) return std::nullopt;
    std::string out = kw;
    lines_.advance();
    return out;
  }

  static bool is_held_property(std::string_view kw) {
    return kw.size() >= 7 &&
           (starts_with(kw, "ELASTIC") || starts_with(kw, "DENSITY") || starts_with(kw, "PLASTIC"));
  }

  void read_material(const std::string& kw) {
    std::string name = parse_parameter(kw, "NAME").value_or("UNNAMED");
    auto it = deck_.materials.find(name);
    if (it == deck_.materials.end()) {
      Material fresh;
      fresh.name = name;
      it = deck_.materials.emplace(std::move(name), std::move(fresh)).first;
    }
    Material& material = it->second;
    while (std::optional<std::string> property = next_property()) {
      if (starts_with(*property, "ELASTIC")) {
        read_elastic(*property, material);
      } else if (starts_with(*property, "DENSITY")) {
        if (next_data() && !fields_.empty()) {
          material.density = Quantity{f64_or_zero(fields_[0]), Unit::kg_m3};
        }
        skip_other_temperatures("DENSITY", material);
      } else if (starts_with(*property, "PLASTIC")) {
        skip_data();
        deck_.findings.emplace_back(PlasticBehavior{});
      } else {
        skip_data();
        deck_.findings.emplace_back(OtherProperty{*property, material.name});
      }
    }
  }

  // Only isotropic constants fit the material's modulus and ratio. Another
  // type's constants (nine over two lines for ENGINEERING CONSTANTS) are
  // passed over whole, so the block goes on at the keyword after them.
  void read_elastic(const std::string& property, Material& material) {
    // CalculiX documents the isotropic type as ISO, Abaqus as ISOTROPIC.
    const std::optional<std::string> type = parse_parameter(property, "TYPE");
    if (type && *type != "ISOTROPIC" && *type != "ISO") {
      skip_data();
      deck_.findings.emplace_back(OtherElasticity{*type});
      return;
    }
    if (next_data() && fields_.size() >= 2) {
      material.elastic_modulus = Quantity{f64_or_zero(fields_[0]), Unit::MPa};
      material.poisson_ratio = f64_or_zero(fields_[1]);
    }
    skip_other_temperatures("ELASTIC", material);
  }

  // Data lines after a property's first are its values at other
  // temperatures: the first row stays, the rest are passed over and said so,
  // and the block goes on after them.
  void skip_other_temperatures(const char* property, const Material& material) {
    uint64_t rows = 0;
    while (next_data()) ++rows;
    if (rows != 0) deck_.findings.emplace_back(TemperatureTable{property, material.name, rows + 1});
  }

  void read_section(const std::string& kw) {
    std::optional<std::string> set = parse_parameter(kw, "ELSET");
    std::optional<std::string> material = parse_parameter(kw, "MATERIAL");
    if (set && material) scope().sections.insert_or_assign(std::move(*set), std::move(*material));
  }

  void read_step() {
    step_type_.clear();
    boundary_lines_dropped_ = 0;
    deck_.boundaries.clear();
    deck_.cloads.clear();
    deck_.dloads.clear();
    std::string kw;
    while (next_keyword(kw) && kw != "END STEP") read_step_keyword(kw);
    close_step();
  }

  void read_step_keyword(const std::string& kw) {
    if (starts_with(kw, "STATIC")) {
      step_type_ = "static";
      skip_data();
    } else if (starts_with(kw, "DYNAMIC")) {
      step_type_ = "dynamic";
      skip_data();
    } else if (starts_with(kw, "BOUNDARY")) {
      read_boundaries();
    } else if (starts_with(kw, "CLOAD")) {
      read_cloads();
    } else if (starts_with(kw, "DLOAD")) {
      read_dloads();
    } else if (starts_with(kw, "NSET") || starts_with(kw, "ELSET") || is_ignored_step_keyword(kw)) {
      skip_data();
    } else {
      note_unknown(kw, true);
      skip_data();
    }
  }

  // A record pins displacements or rotations (DOFs 1 to 6) of one node; a
  // line naming a node set, a boundary type (ENCASTRE) or another DOF (11,
  // an electric potential) is counted instead.
  void read_boundaries() {
    while (next_data()) {
      if (fields_.size() < 2) continue;
      BoundaryRecord r;
      const bool names_node = parse_id(fields_[0], r.node_id);
      r.first_dof = id_or_zero(fields_[1]);
      r.last_dof = r.first_dof;
      if (fields_.size() >= 3) parse_id(fields_[2], r.last_dof);
      if (fields_.size() >= 4) r.value = f64_or_zero(fields_[3]);
      if (names_node && is_displacement_dof(r.first_dof) && is_displacement_dof(r.last_dof)) {
        deck_.boundaries.push_back(r);
      } else {
        ++boundary_lines_dropped_;
      }
    }
  }

  void read_cloads() {
    while (next_data()) {
      if (fields_.size() < 3) continue;
      deck_.cloads.push_back(
          {id_or_zero(fields_[0]), id_or_zero(fields_[1]), f64_or_zero(fields_[2])});
    }
  }

  void read_dloads() {
    while (next_data()) {
      if (fields_.size() < 3) continue;
      deck_.dloads.push_back(
          {id_or_zero(fields_[0]), ascii_upper(fields_[1]), f64_or_zero(fields_[2])});
    }
  }

  void close_step() {
    deck_.findings.emplace_back(StepSummary{step_type_, deck_.boundaries.size(),
                                            pinned_dofs(deck_.boundaries), deck_.cloads.size(),
                                            boundary_lines_dropped_});
  }

  // Ascending ids, each once with its last definition.
  static void settle_nodes(DeckMesh& mesh) {
    auto& nodes = mesh.nodes;
    const auto by_id = [](const AbaqusNode& a, const AbaqusNode& b) { return a.id < b.id; };
    const auto strictly_ascending = [](const AbaqusNode& a, const AbaqusNode& b) {
      return a.id >= b.id;
    };
    if (std::adjacent_find(nodes.begin(), nodes.end(), strictly_ascending) == nodes.end()) return;
    std::stable_sort(nodes.begin(), nodes.end(), by_id);
    std::size_t kept = 0;
    bool in_run = false;  // an earlier definition of this id was passed over
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const bool redefined = i + 1 < nodes.size() && nodes[i + 1].id == nodes[i].id;
      if (redefined && !in_run) ++mesh.repeated_node_ids;
      in_run = redefined;
      if (!redefined) nodes[kept++] = nodes[i];
    }
    nodes.resize(kept);
  }

  LogicalLines lines_;
  AbaqusDeck deck_;
  DeckMesh* scope_ = &deck_;  // the deck's own, or the open part block's
  static constexpr std::size_t kNoInstance = SIZE_MAX;
  std::size_t open_instance_ = kNoInstance;  // into deck_.instances
  std::string keyword_line_;                 // the last keyword line as written
  std::vector<std::string_view> fields_;
  std::string_view data_line_;
  std::string step_type_;
  uint64_t boundary_lines_dropped_ = 0;
  std::unordered_map<std::string, uint32_t> type_indices_;
};

}  // namespace

std::vector<std::string_view> tokenize(std::string_view line) {
  std::vector<std::string_view> fields;
  tokenize_into(line, fields);
  return fields;
}

std::optional<std::string_view> parameter_as_written(std::string_view line, std::string_view key) {
  const std::string upper_key = ascii_upper(key);
  while (true) {
    const std::size_t comma = line.find(',');
    std::string_view piece = trim_white_space(line.substr(0, comma));
    const std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) {
      if (ascii_upper(piece) == upper_key) return piece.substr(piece.size());
    } else if (ascii_upper(trim_white_space(piece.substr(0, eq))) == upper_key) {
      return trim_white_space(piece.substr(eq + 1));
    }
    if (comma == std::string_view::npos) return std::nullopt;
    line.remove_prefix(comma + 1);
  }
}

std::optional<std::string> parse_parameter(std::string_view line, std::string_view key) {
  const std::optional<std::string_view> value = parameter_as_written(line, key);
  if (!value) return std::nullopt;
  return ascii_upper(*value);
}

AbaqusDeck read_deck(std::string_view text) {
  // Some Windows editors start a UTF-8 file with a byte-order mark, which is
  // no part of its first line.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (starts_with(text, kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  return DeckReader(text).read();
}

}  // namespace qvo_abaqus
