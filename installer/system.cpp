#include "system.hpp"

#include <cerrno>
#include <unistd.h>

namespace installer {

std::string path_bytes(py::handle file_path) {
    PyObject *converted = nullptr;
    if (PyUnicode_FSConverter(file_path.ptr(), &converted) == 0)
        raise_pending();
    py::object bytes = py::steal(converted);
    return std::string(PyBytes_AS_STRING(bytes.ptr()), PyBytes_GET_SIZE(bytes.ptr()));
}

void raise_errno(py::handle file_path) {
    const int error = errno;
    py::object name = checked(PyOS_FSPath(file_path.ptr()));
    errno = error;
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, name.ptr());
    raise_pending();
}

void refuse_irregular(py::handle file_path) {
    py::object name = checked(PyOS_FSPath(file_path.ptr()));
    PyErr_Format(PyExc_OSError, "cannot patch %R: not a regular file", name.ptr());
    raise_pending();
}

py::object decoded(const std::string &path) {
    return checked(
        PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size())));
}

Descriptor::~Descriptor() {
    if (fd_ >= 0)
        ::close(fd_);
}

} // namespace installer
