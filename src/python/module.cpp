// The extension module `qvo`: binds Python arguments to the driver's
// functions and turns their failures into Python exceptions. Written against
// the limited API so that one abi3 build serves every interpreter from 3.9.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cxxabi.h>

#include <array>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/interrupt.hpp"
#include "base/text.hpp"
#include "driver/driver.hpp"

namespace {

// ---------------------------------------------------------------------------
// Parameters and the argument binder

enum class Absent { required, none_or_missing, default_text };

struct Param {
  const char* name;
  // Keyword-only parameters are optional; positional-or-keyword ones are
  // required.
  bool keyword_only = false;
  Absent when_absent = Absent::required;
  const char* default_text = nullptr;
};

struct Signature {
  const char* function;  // "convert()", as the messages name it
  std::vector<Param> params;

  std::size_t positional_count() const {
    std::size_t n = 0;
    for (const auto& p : params) n += p.keyword_only ? 0 : 1;
    return n;
  }
};

// An owned reference that is released at scope exit.
class Ref {
 public:
  Ref() = default;
  explicit Ref(PyObject* object) : object_(object) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() { Py_XDECREF(object_); }
  PyObject* get() const { return object_; }
  PyObject* release() {
    PyObject* o = object_;
    object_ = nullptr;
    return o;
  }

 private:
  PyObject* object_ = nullptr;
};

// Sets TypeError with the formatted text; always returns false so callers
// can `return type_error(...)`.
template <class... Args>
bool type_error(const char* format, Args... args) {
  Ref text(PyUnicode_FromFormat(format, args...));
  if (text.get() != nullptr) PyErr_SetObject(PyExc_TypeError, text.get());
  return false;
}

bool bind_positional(const Signature& sig, PyObject* args, std::vector<PyObject*>& slots) {
  const Py_ssize_t given = PyTuple_Size(args);
  if (given < 0) return false;
  const std::size_t positional = sig.positional_count();
  if (static_cast<std::size_t>(given) > positional) {
    return type_error("%s takes %zu positional arguments but %zd %s given", sig.function,
                      positional, given, given == 1 ? "was" : "were");
  }
  for (Py_ssize_t i = 0; i < given; ++i) slots[i] = PyTuple_GetItem(args, i);
  return true;
}

std::size_t param_index(const Signature& sig, PyObject* key) {
  std::size_t index = 0;
  while (index < sig.params.size() &&
         !(PyUnicode_Check(key) &&
           PyUnicode_CompareWithASCIIString(key, sig.params[index].name) == 0)) {
    ++index;
  }
  return index;
}

// Keywords in the order the caller gave them.
bool bind_keywords(const Signature& sig, PyObject* kwargs, std::vector<PyObject*>& slots) {
  Py_ssize_t pos = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(kwargs, &pos, &key, &value)) {
    const std::size_t index = param_index(sig, key);
    if (index == sig.params.size()) {
      return type_error("%s got an unexpected keyword argument '%S'", sig.function, key);
    }
    if (slots[index] != nullptr) {
      return type_error("%s got multiple values for argument '%s'", sig.function,
                        sig.params[index].name);
    }
    slots[index] = value;
  }
  return true;
}

// 'a', 'a' and 'b', or 'a', 'b', and 'c'.
std::string quoted_list(const std::vector<const char*>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += names.size() == 2 ? " and " : (i + 1 == names.size() ? ", and " : ", ");
    text += '\'';
    text += names[i];
    text += '\'';
  }
  return text;
}

bool check_required(const Signature& sig, const std::vector<PyObject*>& slots) {
  std::vector<const char*> missing;
  for (std::size_t i = 0; i < sig.params.size(); ++i) {
    if (slots[i] == nullptr && sig.params[i].when_absent == Absent::required) {
      missing.push_back(sig.params[i].name);
    }
  }
  if (missing.empty()) return true;
  return type_error("%s missing %zu required positional %s: %s", sig.function, missing.size(),
                    missing.size() == 1 ? "argument" : "arguments", quoted_list(missing).c_str());
}

// Fills `slots` (borrowed references, one per parameter) by Python's rules.
// Errors, in order: too many positional arguments, then each keyword in the
// caller's order (unknown or already filled), then missing required ones.
bool bind_arguments(const Signature& sig, PyObject* args, PyObject* kwargs,
                    std::vector<PyObject*>& slots) {
  slots.assign(sig.params.size(), nullptr);
  if (!bind_positional(sig, args, slots)) return false;
  if (kwargs != nullptr && !bind_keywords(sig, kwargs, slots)) return false;
  return check_required(sig, slots);
}

// The UTF-8 text of a `str` (or subclass); TypeError for any other value,
// the interpreter's UnicodeEncodeError for text that is not encodable.
bool to_text(const Param& param, PyObject* value, std::string& out) {
  if (!PyUnicode_Check(value)) {
    Ref type(PyObject_Type(value));
    Ref qualname(type.get() ? PyObject_GetAttrString(type.get(), "__qualname__") : nullptr);
    if (qualname.get() == nullptr) return false;
    return type_error("argument '%s': '%S' object cannot be converted to 'str'", param.name,
                      qualname.get());
  }
  Ref bytes(PyUnicode_AsUTF8String(value));
  if (bytes.get() == nullptr) return false;
  const char* data = PyBytes_AsString(bytes.get());
  const Py_ssize_t size = PyBytes_Size(bytes.get());
  if (data == nullptr || size < 0) return false;
  out.assign(data, static_cast<std::size_t>(size));
  return true;
}

// Converts the bound values in parameter order, stopping at the first
// failure. An absent optional stays std::nullopt, or takes its default.
bool convert_arguments(const Signature& sig, const std::vector<PyObject*>& slots,
                       std::vector<std::optional<std::string>>& texts) {
  texts.assign(sig.params.size(), std::nullopt);
  for (std::size_t i = 0; i < sig.params.size(); ++i) {
    const Param& param = sig.params[i];
    PyObject* value = slots[i];
    if (value == nullptr) {
      if (param.when_absent == Absent::default_text) texts[i] = param.default_text;
      continue;
    }
    if (value == Py_None && param.when_absent == Absent::none_or_missing) continue;
    std::string text;
    if (!to_text(param, value, text)) return false;
    texts[i] = std::move(text);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Results and failures

// Texts are UTF-8 by construction; a stray invalid byte (say, from a foreign
// file's name field) becomes U+FFFD instead of turning a result or an error
// message into a UnicodeDecodeError.
PyObject* make_str(const std::string& text) {
  return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
}

// Every failure leaves as one line of at most 400 characters. The
// components quote their input, so their messages already are such lines and
// pass unchanged; a text that another library (the operating system, Arrow,
// OpenCASCADE) put into one is held to it here.
void raise_with_text(PyObject* type, const std::string& text) {
  Ref message(make_str(qvo_core::text::message_line(text)));
  if (message.get() != nullptr) PyErr_SetObject(type, message.get());
}

// Long calls ask this between stages and every few megabytes: a pending
// signal (Ctrl-C) runs its Python handler, and if that raised, the call stops
// before committing any output.
bool python_signal_pending() {
  return PyErr_CheckSignals() != 0;
}

// While a call only waits for the STEP reader's process, the interpreter
// lock is let go, so that the caller's other threads run meanwhile; it is
// taken back before any signal is looked at.
void* release_interpreter() {
  return PyEval_SaveThread();
}

// A thread that asks for the lock while the interpreter finalises is ended
// here by pthread_exit. Its forced unwinding runs the call's destructors (the
// reader is killed and reaped) and passes every catch below; nothing on its
// way may swallow it or be noexcept, or the process would abort at exit.
void take_interpreter_back(void* state) {
  PyEval_RestoreThread(static_cast<PyThreadState*>(state));
}

// Runs a body, returning its result as a new `str` or NULL with the
// exception set. No C++ exception ever leaves this function.
template <class Body>
PyObject* run_guarded(Body&& body) {
  try {
    return make_str(body());
  } catch (const qvo_core::Interrupted&) {
    // The signal's handler already raised its exception (KeyboardInterrupt).
    if (PyErr_Occurred() == nullptr) PyErr_SetNone(PyExc_KeyboardInterrupt);
  } catch (const qvo_core::Error& e) {
    raise_with_text(PyExc_ValueError, e.text());
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    raise_with_text(PyExc_RuntimeError, std::string("internal error: ") + e.what());
  } catch (const abi::__forced_unwind&) {
    throw;  // the thread is being ended (see take_interpreter_back)
  } catch (...) {
    PyErr_SetString(PyExc_RuntimeError, "internal error: unknown exception");
  }
  return nullptr;
}

// Binds, converts, then runs `body` with the texts; nothing is read or
// written before the arguments are all accepted.
template <class Body>
PyObject* call(const Signature& sig, PyObject* args, PyObject* kwargs, Body&& body) {
  try {
    std::vector<PyObject*> slots;
    std::vector<std::optional<std::string>> texts;
    if (!bind_arguments(sig, args, kwargs, slots)) return nullptr;
    if (!convert_arguments(sig, slots, texts)) return nullptr;
    return run_guarded([&] { return body(texts); });
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const abi::__forced_unwind&) {
    throw;
  } catch (...) {
    PyErr_SetString(PyExc_RuntimeError, "internal error while binding arguments");
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// The seven functions

using Texts = std::vector<std::optional<std::string>>;

const Signature kConvert{"convert()",
                         {{"input"},
                          {"output"},
                          {"fidelity_report", true, Absent::none_or_missing},
                          {"format_from", true, Absent::none_or_missing},
                          {"format_to", true, Absent::none_or_missing}}};
const Signature kLoadJson{"load_json()", {{"path"}}};
const Signature kValidate{"validate()", {{"path"}, {"profile"}}};
const Signature kDiff{"diff()", {{"a"}, {"b"}}};
const Signature kContentHash{"content_hash()", {{"path"}}};
const Signature kSaveDocument{"save_document()", {{"json"}, {"path"}}};
const Signature kInfo{"info()", {{"path"}, {"format", true, Absent::default_text, "text"}}};

PyObject* py_convert(PyObject*, PyObject* args, PyObject* kwargs) {
  return call(kConvert, args, kwargs,
              [](const Texts& t) { return qvo::convert(*t[0], *t[1], t[2], t[3], t[4]); });
}

PyObject* py_load_json(PyObject*, PyObject* args, PyObject* kwargs) {
  return call(kLoadJson, args, kwargs, [](const Texts& t) { return qvo::load_json(*t[0]); });
}

PyObject* py_validate(PyObject*, PyObject* args, PyObject* kwargs) {
  return call(kValidate, args, kwargs, [](const Texts& t) { return qvo::validate(*t[0], *t[1]); });
}

PyObject* py_diff(PyObject*, PyObject* args, PyObject* kwargs) {
  return call(kDiff, args, kwargs, [](const Texts& t) { return qvo::diff(*t[0], *t[1]); });
}

PyObject* py_content_hash(PyObject*, PyObject* args, PyObject* kwargs) {
  return call(kContentHash, args, kwargs, [](const Texts& t) { return qvo::content_hash(*t[0]); });
}

PyObject* py_save_document(PyObject*, PyObject* args, PyObject* kwargs) {
  return call(kSaveDocument, args, kwargs,
              [](const Texts& t) { return qvo::save_document(*t[0], *t[1]); });
}

PyObject* py_info(PyObject*, PyObject* args, PyObject* kwargs) {
  return call(kInfo, args, kwargs, [](const Texts& t) { return qvo::info(*t[0], *t[1]); });
}

template <PyObject* (*F)(PyObject*, PyObject*, PyObject*)>
constexpr PyCFunction as_cfunction() {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(F));
}

constexpr int kFlags = METH_VARARGS | METH_KEYWORDS;

// Each docstring is the text signature CPython reads (the line before
// "\n--\n\n") and the one-line help that the type stubs give the same function.
PyMethodDef kFunctions[] = {
    {"convert", as_cfunction<py_convert>(), kFlags,
     "convert(input, output, *, fidelity_report=None, format_from=None, format_to=None)\n--\n\n"
     "Convert a file into another format; returns the fidelity reports as a JSON array."},
    {"load_json", as_cfunction<py_load_json>(), kFlags,
     "load_json(path)\n--\n\n"
     "Load a .qvo or .qvob document and return it as compact JSON."},
    {"validate", as_cfunction<py_validate>(), kFlags,
     "validate(path, profile)\n--\n\n"
     "Check a document against a profile (mech, cfd, fea, strict); returns the findings as JSON."},
    {"diff", as_cfunction<py_diff>(), kFlags,
     "diff(a, b)\n--\n\n"
     "Compare two documents; returns the difference report as JSON."},
    {"content_hash", as_cfunction<py_content_hash>(), kFlags,
     "content_hash(path)\n--\n\n"
     "Return the content hash stored in a document file."},
    {"save_document", as_cfunction<py_save_document>(), kFlags,
     "save_document(json, path)\n--\n\n"
     "Save document JSON as a .qvo or .qvob file; returns the content hash it holds."},
    {"info", as_cfunction<py_info>(), kFlags,
     "info(path, *, format=\"text\")\n--\n\n"
     "Summarise a document as text, or return its indented JSON when format is \"json\"."},
};

// ---------------------------------------------------------------------------
// Module initialisation

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT,
    "qvo",  // m_name
    // m_doc, the module line of the type stubs
    "Engineering-geometry interchange: documents, conversions and their fidelity reports.",
    0,        // m_size
    nullptr,  // m_methods
    nullptr,  // m_slots
    nullptr,  // m_traverse
    nullptr,  // m_clear
    nullptr,  // m_free
};

constexpr const char* kVersion = QVO_VERSION;

// The module's __all__ list as a new reference, made on first use.
PyObject* exported_names(PyObject* module) {
  PyObject* all = PyObject_GetAttrString(module, "__all__");
  if (all != nullptr || !PyErr_ExceptionMatches(PyExc_AttributeError)) return all;
  PyErr_Clear();
  Ref list(PyList_New(0));
  if (list.get() == nullptr || PyObject_SetAttrString(module, "__all__", list.get()) < 0) {
    return nullptr;
  }
  return list.release();
}

// Appends `name` to __all__, then sets the attribute.
bool add_exported(PyObject* module, PyObject* name, PyObject* value) {
  Ref all(exported_names(module));
  return all.get() != nullptr && PyList_Append(all.get(), name) == 0 &&
         PyObject_SetAttr(module, name, value) == 0;
}

bool add_function(PyObject* module, PyObject* module_name, PyMethodDef* def) {
  Ref function(PyCMethod_New(def, module, module_name, nullptr));
  if (function.get() == nullptr) return false;
  Ref name(PyObject_GetAttrString(function.get(), "__name__"));
  return name.get() != nullptr && add_exported(module, name.get(), function.get());
}

PyObject* create_module() {
  Ref module(PyModule_Create2(&kModule, PYTHON_API_VERSION));
  if (module.get() == nullptr) return nullptr;
  Ref module_name(PyModule_GetNameObject(module.get()));
  if (module_name.get() == nullptr) return nullptr;
  for (PyMethodDef& def : kFunctions) {
    if (!add_function(module.get(), module_name.get(), &def)) return nullptr;
  }
  Ref version_name(PyUnicode_FromString("__version__"));
  Ref version(PyUnicode_FromString(kVersion));
  if (version_name.get() == nullptr || version.get() == nullptr ||
      !add_exported(module.get(), version_name.get(), version.get())) {
    return nullptr;
  }
  return module.release();
}

// The module is made once per process and handed out again on re-import.
PyObject* g_module = nullptr;
int64_t g_interpreter = -1;

}  // namespace

PyMODINIT_FUNC PyInit_qvo(void) {
  const int64_t interpreter = PyInterpreterState_GetID(PyInterpreterState_Get());
  if (interpreter < 0) return nullptr;
  if (g_module != nullptr) {
    if (interpreter != g_interpreter) {
      PyErr_SetString(PyExc_ImportError, "qvo can be imported in only one interpreter per process");
      return nullptr;
    }
    Py_INCREF(g_module);
    return g_module;
  }
  PyObject* module = create_module();
  if (module == nullptr) return nullptr;
  qvo_core::set_interrupt_hook(python_signal_pending);
  qvo_core::set_wait_hooks(release_interpreter, take_interpreter_back);
  Py_INCREF(module);  // kept for the life of the process
  g_module = module;
  g_interpreter = interpreter;
  return module;
}
