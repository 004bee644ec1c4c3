// Loaded ahead of the C library (LD_PRELOAD), it notes for each close() of a
// descriptor of one watched file whether the closing thread held the GIL.
// Imported as a module, it lets a test start the watch and read what it saw:
// watch(st_dev, st_ino), then closes(), a list of bools, which ends the watch.
#include <Python.h>

#include <dlfcn.h>
#include <mutex>
#include <sys/stat.h>
#include <vector>

namespace {

std::mutex guard;
bool watching = false;
dev_t watched_device = 0;
ino_t watched_inode = 0;
std::vector<bool> gil_held;

using Close = int (*)(int);

Close next_close() {
    static const auto next = reinterpret_cast<Close>(::dlsym(RTLD_NEXT, "close"));
    return next;
}

PyObject *watch(PyObject *, PyObject *args) {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    if (!PyArg_ParseTuple(args, "KK", &device, &inode))
        return nullptr;
    const std::lock_guard lock(guard);
    watched_device = static_cast<dev_t>(device);
    watched_inode = static_cast<ino_t>(inode);
    gil_held.clear();
    watching = true;
    Py_RETURN_NONE;
}

PyObject *closes(PyObject *, PyObject *) {
    std::vector<bool> seen;
    {
        const std::lock_guard lock(guard);
        watching = false;
        seen.swap(gil_held);
    }
    PyObject *list = PyList_New(0);
    for (std::size_t i = 0; list != nullptr && i < seen.size(); ++i) {
        if (PyList_Append(list, seen[i] ? Py_True : Py_False) < 0)
            Py_CLEAR(list);
    }
    return list;
}

PyMethodDef functions[] = {
    {.ml_name = "watch", .ml_meth = watch, .ml_flags = METH_VARARGS},
    {.ml_name = "closes", .ml_meth = closes, .ml_flags = METH_NOARGS},
    {},
};

PyModuleDef definition = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "_escalon_close_probe",
    .m_methods = functions,
};

} // namespace

extern "C" [[gnu::visibility("default")]] int close(int fd) {
    {
        const std::lock_guard lock(guard);
        struct stat status{};
        if (watching && ::fstat(fd, &status) == 0 && status.st_dev == watched_device &&
            status.st_ino == watched_inode)
            gil_held.push_back(PyGILState_Check() == 1);
    }
    return next_close()(fd);
}

PyMODINIT_FUNC PyInit__escalon_close_probe() {
    return PyModuleDef_Init(&definition);
}
