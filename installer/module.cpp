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

// `owner.name`
py::object attribute_of(py::handle owner, const char *name) {
    return checked(PyObject_GetAttrString(owner.ptr(), name));
}

// Whether an earlier import already put the option into the page. The page
// stays locked in `lock`, so that no other importer comes in between this
// check and the insertion. A page that cannot be locked or read counts as
// without it, and `error` says why.
bool holds_option(py::handle module, py::handle file_path, std::optional<FileLock> &lock,
                  py::object &error) {
    bool held = false;
    error = caught_exception([&] {
        lock.emplace(file_path);
        py::str element(option);
        for_each(read_lines(module, lock->page(), file_path),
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
    {},
};

void run_body(PyObject *module) {
    ModuleNames::make(module);
    PyObject *namespace_ = PyModule_GetDict(module);
    bind(namespace_, "os", import(namespace_, "os"));
    bind(namespace_, "sys", import(namespace_, "sys"));
    check_status(PyModule_AddFunctions(module, functions));

    py::str code1(std::string("\n") + std::string(44, ' ') + option + "\n");
    bind(namespace_, "code1", code1);

    // The fallback is worked out even when the bundle's folder is used instead.
    py::object path = attribute_of(global(module, py::str("os")), "path");
    py::object own_file =
        call(attribute_of(path, "abspath"), {global(module, py::str("__file__"))});
    py::object fallback = call(attribute_of(path, "dirname"), {own_file});
    py::object base_path =
        call(builtin("getattr"), {global(module, py::str("sys")), py::str("_MEIPASS"), fallback});
    bind(namespace_, "base_path", base_path);

    path = attribute_of(global(module, py::str("os")), "path");
    py::object file_path_html =
        call(attribute_of(path, "join"), {base_path, py::str("index.html")});
    bind(namespace_, "file_path_html", file_path_html);
    py::object file_path_js = call(attribute_of(path, "join"), {base_path, py::str("scripts.js")});
    bind(namespace_, "file_path_js", file_path_js);

    // Every process imports the installer anew; the option goes in only once.
    std::optional<FileLock> page_lock;
    py::object refused;
    const bool held = holds_option(module, file_path_html, page_lock, refused);
    // A page that stayed locked elsewhere for the whole wait is reported as the
    // insertion reports it, without a second wait as long.
    if (!page_lock && refused && PyErr_GivenExceptionMatches(refused.ptr(), PyExc_TimeoutError))
        report_error(refused);
    else if (!held)
        call(global(module, py::str("add_code_after_line")),
             {file_path_html, code1, py::str(anchor)});
    if (page_lock)
        page_lock->unlock();
}

int exec_module(PyObject *module) {
    return guarded_status([&] { run_body(module); });
}

PyModuleDef_Slot slots[] = MODULE_SLOTS(exec_module);

PyModuleDef definition = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "Add_strategy_Escalon",
    .m_size = sizeof(ModuleNames),
    .m_slots = slots,
    .m_clear = ModuleNames::clear,
    .m_free = ModuleNames::free,
};

} // namespace

} // namespace installer

PyMODINIT_FUNC PyInit_Add_strategy_Escalon() {
    return PyModuleDef_Init(&installer::definition);
}
