#include "deletion.hpp"

#include "file_lock.hpp"
#include "signatures.hpp"
#include "text_file.hpp"

namespace installer {

namespace {

struct Delimiters {
    const char *opening;
    const char *closing;
};

// `any(marker in line for marker in start_markers)`: a fresh pass over a list
// for every line, while an iterator goes on where the last line left it.
bool is_marker_line(py::handle line, py::handle start_markers) {
    py::object markers = checked(PyObject_GetIter(start_markers.ptr()));
    while (PyObject *next = PyIter_Next(markers.ptr())) {
        py::object marker = py::steal(next);
        if (contains(line, marker.borrow()))
            return true;
    }
    if (PyErr_Occurred())
        raise_pending();
    return false;
}

py::list kept(py::handle module, py::handle lines, py::handle start_markers,
              Delimiters delimiters) {
    py::list new_lines;
    bool in_block = false;
    Py_ssize_t open_count = 0;
    py::object walk = checked(PyObject_GetIter(lines.ptr()));
    LongLoop loop;
    while (PyObject *next = PyIter_Next(walk.ptr())) {
        loop.tick();
        py::object line = py::steal(next);
        if (is_marker_line(line.borrow(), start_markers)) {
            in_block = true;
            open_count = 0;
        }
        if (in_block) {
            open_count += count(module, line.borrow(), delimiters.opening);
            open_count -= count(module, line.borrow(), delimiters.closing);
            if (open_count <= 0)
                in_block = false;
        } else {
            new_lines.append(line.borrow());
        }
    }
    if (PyErr_Occurred())
        raise_pending();
    return new_lines;
}

PyObject *entry(PyObject *module, const Signature<2> &signature, Delimiters delimiters,
                PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
    return guarded([&] {
        const auto arguments = bound(signature, args, nargs, kwnames);
        FileLock lock(arguments[0]);
        py::object lines = read_lines(module, lock.page(), arguments[0]);
        py::object new_lines = kept(module, lines.borrow(), arguments[1], delimiters);
        rewrite_lines(module, lock.page(), arguments[0], new_lines.borrow());
        lock.unlock();
        drop_lines(new_lines);
        drop_lines(lines);
    });
}

} // namespace

PyObject *delete_blocks_from_html_file(PyObject *module, PyObject *const *args, Py_ssize_t nargs,
                                       PyObject *kwnames) {
    // The opening is left without its `>`, so that a tag with attributes matches as well.
    return entry(module, delete_blocks_from_html_file_signature, {"<div", "</div>"}, args, nargs,
                 kwnames);
}

PyObject *delete_blocks_from_js_file(PyObject *module, PyObject *const *args, Py_ssize_t nargs,
                                     PyObject *kwnames) {
    return entry(module, delete_blocks_from_js_file_signature, {"{", "}"}, args, nargs, kwnames);
}

} // namespace installer
