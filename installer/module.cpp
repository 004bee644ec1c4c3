// The installer module: importing it puts the Escalon option into the host's
// strategy selector, and it offers its patching functions to any importer.
#include "deletion.hpp"
#include "file_lock.hpp"
#include "insertion.hpp"
#include "signatures.hpp"
#include "text_file.hpp"

#include <optional>

namespace installer {

namespace {

constexpr const char option[] = "<option value=\"Escalon\">Escalon</option>";
constexpr const char anchor[] = "<option value=\"Keystone\">Keystone</option> ";

// A name as the body's code looks it up: the module's namespace, then the
// built-ins. Only a missing key falls through; an error raised by a key's
// `__eq__` in the namespace goes on.
py::object global(PyObject *namespace_, const char *name) {
    py::str key(name);
    py::object value = py::borrow(PyDict_GetItemWithError(namespace_, key.ptr()));
    if (value)
        return value;
    if (PyErr_Occurred())
        raise_pending();
    return builtin(name);
}

py::object attribute(py::handle owner, const char *name) {
    return checked(PyObject_GetAttrString(owner.ptr(), name));
}

// Whether an earlier import already put the option into the page. The page
// stays locked in `lock`, so that no other importer comes in between this
// check and the insertion. A page that cannot be locked or read counts as
// without it: the insertion then reports why.
bool holds_option(py::handle file_path, std::optional<FileLock> &lock) {
    bool held = false;
    py::object error = caught_exception([&] {
        lock.emplace(file_path);
        py::str element(option);
        for_each(read_lines(lock->page(), file_path),
                 [&](py::handle line) { held = held || contains(line, element); });
    });
    return held && !error;
}

PyMethodDef functions[] = {
    module_function<add_code_after_line_signature>(add_code_after_line),
    module_function<add_code_after_two_lines_signature>(add_code_after_two_lines),
    module_function<add_code_after_three_lines_signature>(add_code_after_three_lines),
    module_function<delete_blocks_from_html_file_signature, delete_blocks_from_html_file_doc>(
        delete_blocks_from_html_file),
    module_function<delete_blocks_from_js_file_signature, delete_blocks_from_js_file_doc>(
        delete_blocks_from_js_file),
    {nullptr, nullptr, 0, nullptr},
};

void run_body(PyObject *module) {
    PyObject *namespace_ = PyModule_GetDict(module);
    bind(namespace_, "os", import(namespace_, "os"));
    bind(namespace_, "sys", import(namespace_, "sys"));
    check_status(PyModule_AddFunctions(module, functions));

    py::str code1(std::string("\n") + std::string(44, ' ') + option + "\n");
    bind(namespace_, "code1", code1);

    // The fallback is worked out even when the bundle's folder is used instead.
    py::object path = attribute(global(namespace_, "os"), "path");
    py::object own_file = call(attribute(path, "abspath"), {global(namespace_, "__file__")});
    py::object fallback = call(attribute(path, "dirname"), {own_file});
    py::object base_path =
        call(builtin("getattr"), {global(namespace_, "sys"), py::str("_MEIPASS"), fallback});
    bind(namespace_, "base_path", base_path);

    path = attribute(global(namespace_, "os"), "path");
    py::object file_path_html = call(attribute(path, "join"), {base_path, py::str("index.html")});
    bind(namespace_, "file_path_html", file_path_html);
    py::object file_path_js = call(attribute(path, "join"), {base_path, py::str("scripts.js")});
    bind(namespace_, "file_path_js", file_path_js);

    // Every process imports the installer anew; the option goes in only once.
    std::optional<FileLock> page_lock;
    if (!holds_option(file_path_html, page_lock))
        call(global(namespace_, "add_code_after_line"), {file_path_html, code1, py::str(anchor)});
    if (page_lock)
        page_lock->unlock();
}

int exec_module(PyObject *module) {
    return guarded_status([&] { run_body(module); });
}

PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void *>(exec_module)},
    {Py_mod_multiple_interpreters, Py_MOD_PER_INTERPRETER_GIL_SUPPORTED},
    {0, nullptr},
};

PyModuleDef definition = {
    PyModuleDef_HEAD_INIT,
    "Add_strategy_Escalon",
    nullptr,
    0,
    nullptr,
    slots,
    nullptr,
    nullptr,
    nullptr,
};

} // namespace

} // namespace installer

PyMODINIT_FUNC PyInit_Add_strategy_Escalon() {
    return PyModuleDef_Init(&installer::definition);
}
