#include "insertion.hpp"

#include "file_lock.hpp"
#include "signatures.hpp"
#include "text_file.hpp"

namespace installer {

namespace {

// How many of the lines after the anchor go ahead of the inserted text; none
// when the file has too few of them. The counts follow the host's interface,
// though its names read otherwise: add_code_after_two_lines counts the anchor
// among its two lines (one goes ahead), add_code_after_three_lines does not
// (three go ahead).
enum class Lead : Py_ssize_t { none = 0, one = 1, three = 3 };

// The walk reads the size anew at each step and makes each line its own before
// testing it: a containment test may run code that reaches the list.
py::list inserted(py::handle module, const py::list &lines, py::handle code_to_add,
                  py::handle target_line, Lead lead, bool &found) {
    const auto ahead = static_cast<Py_ssize_t>(lead);
    py::list new_lines;
    py::str line_break("\n");
    LongLoop loop;
    for (Py_ssize_t i = 0; i < lines.size(); ++i, loop.tick()) {
        py::object line = py::borrow(list_item(lines, i));
        new_lines.append(line.borrow());
        if (!contains(line.borrow(), target_line) || found)
            continue;
        if (lead == Lead::none) {
            if (truth(
                    call_method(line.borrow(), name(module, Name::endswith), {line_break.borrow()})
                        .borrow()))
                new_lines.set(
                    new_lines.size() - 1,
                    call_method(line.borrow(), name(module, Name::rstrip), {line_break.borrow()}));
        } else if (i + ahead < lines.size()) {
            for (Py_ssize_t k = 1; k <= ahead; ++k)
                new_lines.append(py::borrow(list_item(lines, i + k)).borrow());
            i += ahead;
        }
        new_lines.append(code_to_add);
        found = true;
    }
    return new_lines;
}

void insert(py::handle module, py::handle file_path, py::handle code_to_add, py::handle target_line,
            Lead lead) {
    py::object error = caught_exception([&] {
        FileLock lock(file_path);
        py::list lines = read_lines(module, lock.page(), file_path);
        bool found = false;
        py::list new_lines = inserted(module, lines, code_to_add, target_line, lead, found);
        if (found) {
            rewrite_lines(module, lock.page(), file_path, new_lines.borrow());
            lock.unlock();
            drop_lines(new_lines);
            drop_lines(lines);
            return;
        }
        py::str message = checked_as<py::str>(PyUnicode_FromFormat(
            "Target line '%U' not found in file. Code not added.", string_form(target_line).ptr()));
        print(message.borrow());
    });
    // Interrupts and requests to exit are not errors of the patch; they have gone on.
    if (error)
        report_error(error.borrow());
}

PyObject *entry(PyObject *module, const Signature<3> &signature, Lead lead, PyObject *const *args,
                Py_ssize_t nargs, PyObject *kwnames) {
    return guarded([&] {
        const auto arguments = bound(signature, args, nargs, kwnames);
        insert(module, arguments[0], arguments[1], arguments[2], lead);
    });
}

} // namespace

void report_error(py::handle error) {
    py::str message = checked_as<py::str>(
        PyUnicode_FromFormat("An error occurred: %U", string_form(error).ptr()));
    print(message.borrow());
}

PyObject *add_code_after_line(PyObject *module, PyObject *const *args, Py_ssize_t nargs,
                              PyObject *kwnames) {
    return entry(module, add_code_after_line_signature, Lead::none, args, nargs, kwnames);
}

PyObject *add_code_after_two_lines(PyObject *module, PyObject *const *args, Py_ssize_t nargs,
                                   PyObject *kwnames) {
    return entry(module, add_code_after_two_lines_signature, Lead::one, args, nargs, kwnames);
}

PyObject *add_code_after_three_lines(PyObject *module, PyObject *const *args, Py_ssize_t nargs,
                                     PyObject *kwnames) {
    return entry(module, add_code_after_three_lines_signature, Lead::three, args, nargs, kwnames);
}

} // namespace installer
