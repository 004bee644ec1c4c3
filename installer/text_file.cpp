#include "text_file.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace installer {

namespace {

[[noreturn]] void raise_errno(py::handle filename) {
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, filename.ptr());
    raise_pending();
}

py::str decoded(const std::string &path) {
    return checked_as<py::str>(
        PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size())));
}

// Runs `finish` after `body`, also when `body` fails; the first error wins and
// a later one is chained to it, as leaving a `with` block does.
template <class Body, class Finish> void finally(Body &&body, Finish &&finish) {
    try {
        as_python(body);
    } catch (const python_error &) {
        PyObject *raised = PyErr_GetRaisedException();
        try {
            as_python(finish);
        } catch (const python_error &) {
            PyObject *replacing = PyErr_GetRaisedException();
            PyException_SetContext(replacing, raised);
            PyErr_SetRaisedException(replacing);
            throw;
        }
        PyErr_SetRaisedException(raised);
        throw;
    }
    as_python(finish);
}

std::string path_bytes(py::handle file_path) {
    PyObject *converted = nullptr;
    if (PyUnicode_FSConverter(file_path.ptr(), &converted) == 0)
        raise_pending();
    py::object bytes = py::reinterpret_steal<py::object>(converted);
    return std::string(PyBytes_AS_STRING(bytes.ptr()), PyBytes_GET_SIZE(bytes.ptr()));
}

// The file a rename must replace: through every symbolic link, so the link
// stays and its target gets the new content.
std::string resolved(const std::string &path, py::handle file_path) {
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer) == nullptr)
        raise_errno(file_path);
    return buffer;
}

std::string random_suffix() {
    static constexpr char digits[] = "0123456789abcdef";
    static unsigned long long counter = 0;
    unsigned char bytes[8] = {};
    // Uniqueness comes from the exclusive create; randomness only avoids retries.
    if (::getentropy(bytes, sizeof bytes) != 0) {
        const unsigned long long fallback = (++counter << 32) ^ static_cast<unsigned>(::getpid());
        for (std::size_t i = 0; i < sizeof bytes; ++i)
            bytes[i] = static_cast<unsigned char>(fallback >> (8 * i));
    }
    std::string suffix;
    for (unsigned char byte : bytes) {
        suffix += digits[byte >> 4];
        suffix += digits[byte & 15U];
    }
    return suffix;
}

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

// Refuses, as opening for writing would, a file the caller may not write;
// the rename alone would replace even a read-only file in a writable folder.
struct stat writable_file(const std::string &target, py::handle file_path) {
    Descriptor fd(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        raise_errno(file_path);
    struct stat status{};
    if (::fstat(fd.get(), &status) != 0)
        raise_errno(file_path);
    if (!S_ISREG(status.st_mode)) {
        PyErr_Format(PyExc_OSError, "cannot rewrite %R in place: not a regular file",
                     file_path.ptr());
        raise_pending();
    }
    return status;
}

int create_exclusive(const std::string &target, std::string &temporary) {
    const std::size_t slash = target.rfind('/');
    const std::string folder = target.substr(0, slash + 1);
    const std::string base = target.substr(slash + 1);
    for (int attempt = 0;; ++attempt) {
        temporary = folder + "." + base + "." + random_suffix() + ".tmp";
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST || attempt == 16)
            raise_errno(decoded(temporary));
    }
}

void sync_folder(const std::string &target) {
    const std::string folder = target.substr(0, target.rfind('/') + 1);
    Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The rename is done; a folder that cannot be synced only delays durability.
    if (fd.get() >= 0)
        ::fsync(fd.get());
}

} // namespace

py::object read_lines(py::handle file_path) {
    py::object file = call(builtin("open"), {file_path, py::str("r")});
    py::object lines;
    finally([&] { lines = call_method(file, "readlines", {}); },
            [&] { call_method(file, "close", {}); });
    return lines;
}

void rewrite_lines(py::handle file_path, py::handle lines) {
    const std::string target = resolved(path_bytes(file_path), file_path);
    const struct stat old = writable_file(target, file_path);

    std::string temporary;
    Descriptor fd(create_exclusive(target, temporary));
    py::object file;
    try {
        as_python([&] {
            py::str temporary_name = decoded(temporary);
            // Owner first: a change of owner may clear the set-id bits.
            if (old.st_uid != ::geteuid() || old.st_gid != ::getegid())
                (void)::fchown(fd.get(), old.st_uid, old.st_gid);
            if (::fchmod(fd.get(), old.st_mode & 07777) != 0)
                raise_errno(temporary_name);
            // The stream borrows the descriptor (closefd=False); it stays ours to close.
            file = call(builtin("open"), {py::int_(fd.get()), py::str("w"), py::int_(-1),
                                          py::none(), py::none(), py::none(), py::bool_(false)});
            call_method(file, "writelines", {lines});
            call_method(file, "flush", {});
            if (::fsync(fd.get()) != 0)
                raise_errno(temporary_name);
            call_method(file, "close", {});
            if (::close(fd.release()) != 0)
                raise_errno(temporary_name);
            if (::rename(temporary.c_str(), target.c_str()) != 0)
                raise_errno(file_path);
        });
    } catch (const python_error &) {
        PyObject *raised = PyErr_GetRaisedException();
        if (file) {
            // Closing a failed stream fails again; the first error is the one to report.
            PyObject *result = PyObject_CallMethod(file.ptr(), "close", nullptr);
            Py_XDECREF(result);
            PyErr_Clear();
        }
        ::unlink(temporary.c_str());
        PyErr_SetRaisedException(raised);
        throw;
    }
    sync_folder(target);
}

} // namespace installer
