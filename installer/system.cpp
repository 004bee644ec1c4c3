#include "system.hpp"

namespace installer {

std::string path_bytes(py::handle file_path) {
    PyObject *converted = nullptr;
    if (PyUnicode_FSConverter(file_path.ptr(), &converted) == 0)
        raise_pending();
    py::object bytes = py::steal(converted);
    char *data = nullptr;
    Py_ssize_t size = 0;
    check_status(PyBytes_AsStringAndSize(bytes.ptr(), &data, &size));
    // Copied, because `data` points into `bytes`, which is released on return.
    return std::string(data, static_cast<std::size_t>(size));
}

void raise_errno(int error, py::handle file_path) {
    py::object name = checked(PyOS_FSPath(file_path.ptr()));
    errno = error;
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, name.ptr());
    raise_pending();
}

void raise_failure(const Failure &failure, py::handle file_path) {
    switch (failure.about) {
    case Failure::About::file: {
        py::object name = checked(PyUnicode_DecodeFSDefaultAndSize(
            failure.file.data(), static_cast<Py_ssize_t>(failure.file.size())));
        raise_errno(failure.error, name.borrow());
    }
    case Failure::About::content:
        errno = failure.error;
        PyErr_SetFromErrno(PyExc_OSError);
        raise_pending();
    case Failure::About::irregular: {
        py::object name = checked(PyOS_FSPath(file_path.ptr()));
        raise_formatted(PyExc_OSError, "cannot patch %R: not a regular file", name.ptr());
    }
    case Failure::About::nothing:
    case Failure::About::page:
        break;
    }
    raise_errno(failure.error, file_path);
}

void raise_held_elsewhere(py::handle file_path, int waited_seconds) {
    py::object name = checked(PyOS_FSPath(file_path.ptr()));
    raise_formatted(PyExc_TimeoutError,
                    "cannot patch %R: another process holds it locked (waited %d seconds)",
                    name.ptr(), waited_seconds);
}

void require_regular(const struct stat &status, py::handle file_path) {
    if (Failure refused = irregularity(status))
        raise_failure(refused, file_path);
}

} // namespace installer
