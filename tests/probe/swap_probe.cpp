// Loaded ahead of the C library (LD_PRELOAD), it puts one file in another's
// place at the k-th call that finds, looks at, opens, locks or renames a file,
// and notes the flags of every open, but one for naming only (O_PATH), that
// gives the file put there. Imported as a module, it lets a test arm it and
// read what it saw: watch(path, replacement, k), then seen(), a pair (whether
// it made the swap, the list of those flags), which ends the watch.
#include <Python.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

std::mutex guard;
std::atomic<bool> watching = false;
std::string watched;
std::string replacement;
dev_t replacement_device = 0;
ino_t replacement_inode = 0;
long calls_before_swap = 0;
bool swapped = false;
std::vector<int> opened_flags;

template <class Function> Function next(const char *name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

int real_fstat(int fd, struct stat *status) {
    static const auto real = next<int (*)(int, struct stat *)>("fstat");
    return real(fd, status);
}

// Counts a call; the k-th renames the replacement over the watched path first.
void count_call() {
    if (!watching)
        return;
    const int error = errno;
    const std::lock_guard lock(guard);
    if (watching && !swapped && calls_before_swap-- == 0)
        swapped = ::rename(replacement.c_str(), watched.c_str()) == 0;
    errno = error;
}

int noted(int fd, int flags) {
    if (fd < 0 || !watching || (flags & O_PATH) != 0)
        return fd;
    const int error = errno;
    struct stat status{};
    if (real_fstat(fd, &status) == 0 && status.st_dev == replacement_device &&
        status.st_ino == replacement_inode) {
        const std::lock_guard lock(guard);
        opened_flags.push_back(flags);
    }
    errno = error;
    return fd;
}

mode_t mode_argument(int flags, va_list arguments) {
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(arguments, mode_t) : 0;
}

PyObject *watch(PyObject *, PyObject *args) {
    const char *path = nullptr;
    const char *other = nullptr;
    long calls = 0;
    if (!PyArg_ParseTuple(args, "ssl", &path, &other, &calls))
        return nullptr;
    struct stat status{};
    if (::lstat(other, &status) != 0)
        return PyErr_SetFromErrnoWithFilename(PyExc_OSError, other);
    const std::lock_guard lock(guard);
    watched = path;
    replacement = other;
    replacement_device = status.st_dev;
    replacement_inode = status.st_ino;
    calls_before_swap = calls;
    swapped = false;
    opened_flags.clear();
    watching = true;
    Py_RETURN_NONE;
}

PyObject *seen(PyObject *, PyObject *) {
    std::vector<int> flags;
    bool made = false;
    {
        const std::lock_guard lock(guard);
        watching = false;
        flags.swap(opened_flags);
        made = swapped;
    }
    PyObject *list = PyList_New(0);
    for (std::size_t i = 0; list != nullptr && i < flags.size(); ++i) {
        PyObject *item = PyLong_FromLong(flags[i]);
        if (item == nullptr || PyList_Append(list, item) < 0)
            Py_CLEAR(list);
        Py_XDECREF(item);
    }
    return list == nullptr ? nullptr : Py_BuildValue("(ON)", made ? Py_True : Py_False, list);
}

PyMethodDef functions[] = {
    {.ml_name = "watch", .ml_meth = watch, .ml_flags = METH_VARARGS},
    {.ml_name = "seen", .ml_meth = seen, .ml_flags = METH_NOARGS},
    {},
};

PyModuleDef definition = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "_escalon_swap_probe",
    .m_methods = functions,
};

} // namespace

// Each stands in for the C library's function of the name `symbol`: Python.h
// asks for 64-bit file offsets, which gives the C names the 64-bit symbols
// (open64, stat64, ...), where the installer calls the plain ones. On x86-64
// the two are one function.
#define INTERPOSED(result, name, symbol, parameters)                                               \
    extern "C" [[gnu::visibility("default")]] result probe_##name parameters __asm__(symbol);      \
    extern "C" result probe_##name parameters
#define OPEN_AT_PATH(name, symbol)                                                                 \
    INTERPOSED(int, name, symbol, (const char *path, int flags, ...)) {                            \
        va_list arguments;                                                                         \
        va_start(arguments, flags);                                                                \
        const mode_t mode = mode_argument(flags, arguments);                                       \
        va_end(arguments);                                                                         \
        count_call();                                                                              \
        static const auto real = next<int (*)(const char *, int, ...)>(symbol);                    \
        return noted(real(path, flags, mode), flags);                                              \
    }
#define OPEN_IN_FOLDER(name, symbol)                                                               \
    INTERPOSED(int, name, symbol, (int folder, const char *path, int flags, ...)) {                \
        va_list arguments;                                                                         \
        va_start(arguments, flags);                                                                \
        const mode_t mode = mode_argument(flags, arguments);                                       \
        va_end(arguments);                                                                         \
        count_call();                                                                              \
        static const auto real = next<int (*)(int, const char *, int, ...)>(symbol);               \
        return noted(real(folder, path, flags, mode), flags);                                      \
    }
// Counts the call, then makes it.
#define COUNTED(result, name, symbol, parameters, arguments)                                       \
    INTERPOSED(result, name, symbol, parameters) {                                                 \
        count_call();                                                                              \
        static const auto real = next<result(*) parameters>(symbol);                               \
        return real arguments;                                                                     \
    }

OPEN_AT_PATH(open, "open")
OPEN_AT_PATH(open64, "open64")
OPEN_IN_FOLDER(openat, "openat")
OPEN_IN_FOLDER(openat64, "openat64")
COUNTED(int, stat, "stat", (const char *path, struct stat *status), (path, status))
COUNTED(int, stat64, "stat64", (const char *path, struct stat *status), (path, status))
COUNTED(int, lstat, "lstat", (const char *path, struct stat *status), (path, status))
COUNTED(int, lstat64, "lstat64", (const char *path, struct stat *status), (path, status))
COUNTED(int, fstat, "fstat", (int fd, struct stat *status), (fd, status))
COUNTED(int, fstat64, "fstat64", (int fd, struct stat *status), (fd, status))
COUNTED(int, fstatat, "fstatat", (int folder, const char *path, struct stat *status, int flags),
        (folder, path, status, flags))
COUNTED(int, fstatat64, "fstatat64", (int folder, const char *path, struct stat *status, int flags),
        (folder, path, status, flags))
COUNTED(ssize_t, readlink, "readlink", (const char *path, char *buffer, size_t size),
        (path, buffer, size))
COUNTED(int, flock, "flock", (int fd, int operation), (fd, operation))
COUNTED(int, renameat, "renameat", (int from, const char *old_name, int to, const char *new_name),
        (from, old_name, to, new_name))
COUNTED(int, unlinkat, "unlinkat", (int folder, const char *path, int flags), (folder, path, flags))

PyMODINIT_FUNC PyInit__escalon_swap_probe() {
    return PyModuleDef_Init(&definition);
}
