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
        for_each(read_lines(module, lock->page(), file_path).borrow(),
                 [&](py::handle line) { held = held || contains(line, element.borrow()); });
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
    bind(namespace_, "os", import(namespace_, "os").borrow());
    bind(namespace_, "sys", import(namespace_, "sys").borrow());
    check_status(PyModule_AddFunctions(module, functions));

    py::str code1(std::string("\n") + std::string(44, ' ') + option + "\n");
    bind(namespace_, "code1", code1.borrow());

    // The fallback is worked out even when the bundle's folder is used instead.
    py::object path = attribute_of(global(module, py::str("os").borrow()).borrow(), "path");
    py::object own_file = call(attribute_of(path.borrow(), "abspath").borrow(),
                               {global(module, py::str("__file__").borrow()).borrow()});
    py::object fallback =
        call(attribute_of(path.borrow(), "dirname").borrow(), {own_file.borrow()});
    py::object base_path =
        call(builtin("getattr").borrow(), {global(module, py::str("sys").borrow()).borrow(),
                                           py::str("_MEIPASS").borrow(), fallback.borrow()});
    bind(namespace_, "base_path", base_path.borrow());

    path = attribute_of(global(module, py::str("os").borrow()).borrow(), "path");
    py::object file_path_html = call(attribute_of(path.borrow(), "join").borrow(),
                                     {base_path.borrow(), py::str("index.html").borrow()});
    bind(namespace_, "file_path_html", file_path_html.borrow());
    py::object file_path_js = call(attribute_of(path.borrow(), "join").borrow(),
                                   {base_path.borrow(), py::str("scripts.js").borrow()});
    bind(namespace_, "file_path_js", file_path_js.borrow());

    // Every process imports the installer anew; the option goes in only once.
    std::optional<FileLock> page_lock;
    py::object refused;
    const bool held = holds_option(module, file_path_html.borrow(), page_lock, refused);
    // A page that stayed locked elsewhere for the whole wait is reported as the
    // insertion reports it, without a second wait as long.
    if (!page_lock && refused && PyErr_GivenExceptionMatches(refused.ptr(), PyExc_TimeoutError))
        report_error(refused.borrow());
    else if (!held)
        call(global(module, py::str("add_code_after_line").borrow()).borrow(),
             {file_path_html.borrow(), code1.borrow(), py::str(anchor).borrow()});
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
