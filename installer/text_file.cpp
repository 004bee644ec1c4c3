#include "text_file.hpp"

#include "system.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace installer {

namespace {

// An error of the file's content, named as a failing write of a stream names it: not at all.
[[noreturn]] void raise_write_error() {
    PyErr_SetFromErrno(PyExc_OSError);
    raise_pending();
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
    // Atomic: interpreters with GILs of their own may name files at once.
    static std::atomic<unsigned long long> counter{0};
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

// Opens the file as opening it for writing would, refusing what that refuses
// (a file the caller may not write; the rename alone would replace even a
// read-only file in a writable folder), but without emptying it.
int opened_for_writing(const std::string &target, py::handle file_path, struct stat &status) {
    Descriptor fd(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        raise_errno(file_path);
    if (::fstat(fd.get(), &status) != 0)
        raise_errno(file_path);
    if (!S_ISREG(status.st_mode))
        refuse_irregular(file_path);
    return fd.release();
}

// The bytes `open(file_path, "w").writelines(lines)` puts into the file: the
// same text layer with its defaults, over memory.
py::bytes encoded(py::handle lines) {
    py::object io = checked(PyImport_ImportModule("io"));
    py::object memory = call_method(io, "BytesIO", {});
    py::object text = call_method(io, "TextIOWrapper", {memory});
    call_method(text, "writelines", {lines});
    call_method(text, "flush", {});
    py::bytes content =
        checked_as<py::bytes>(PyObject_CallMethod(memory.ptr(), "getvalue", nullptr));
    call_method(text, "close", {});
    return content;
}

// Writes `content` from the start of the file on; `written` tells how far it got.
bool write_all(int fd, std::string_view content, std::size_t &written) {
    while (written < content.size()) {
        const ssize_t done = ::pwrite(fd, content.data() + written, content.size() - written,
                                      static_cast<off_t>(written));
        if (done > 0) {
            written += static_cast<std::size_t>(done);
        } else if (done == 0) {
            errno = EIO;
            return false;
        } else if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

std::string content_of(const std::string &target, py::handle file_path) {
    Descriptor fd(::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        raise_errno(file_path);
    std::string content;
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
        if (got > 0)
            content.append(chunk, static_cast<std::size_t>(got));
        else if (got == 0)
            return content;
        else if (errno != EINTR)
            raise_errno(file_path);
    }
}

bool refuses_renames(int error) {
    return error == EBUSY || error == EXDEV || error == EPERM || error == EACCES;
}

// -1 when the folder does not let the caller add a file.
int create_exclusive(const std::string &target, std::string &temporary) {
    const std::size_t slash = target.rfind('/');
    const std::string folder = target.substr(0, slash + 1);
    // A short stem keeps the name within the file system's limit for any page name.
    const std::string stem = target.substr(slash + 1, 32);
    for (int attempt = 0;; ++attempt) {
        temporary = folder + "." + stem + "." + random_suffix() + ".tmp";
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 || refuses_renames(errno))
            return fd;
        if (errno != EEXIST || attempt == 16)
            raise_errno(decoded(temporary));
    }
}

// The new file gets the old one's owner, or it would not stand for it.
bool owned_as(int fd, const struct stat &old) {
    struct stat created{};
    if (::fstat(fd, &created) != 0)
        return false;
    return (created.st_uid == old.st_uid && created.st_gid == old.st_gid) ||
           ::fchown(fd, old.st_uid, old.st_gid) == 0;
}

// Puts a new file with the content, the owner and the permissions in the
// place of the old one, in one rename. False, with nothing left behind, when
// the place allows no such replacement: a folder the caller may not add to or
// rename in, a mount point, another file system, an owner the caller cannot
// give a file to.
bool replaced(const std::string &target, const struct stat &old, std::string_view content,
              py::handle file_path) {
    std::string temporary;
    Descriptor fd(create_exclusive(target, temporary));
    if (fd.get() < 0)
        return false;
    // Owner first: a change of owner may clear the set-id bits.
    if (!owned_as(fd.get(), old)) {
        ::unlink(temporary.c_str());
        return false;
    }
    std::size_t written = 0;
    const bool ready = ::fchmod(fd.get(), old.st_mode & 07777) == 0 &&
                       write_all(fd.get(), content, written) && ::fsync(fd.get()) == 0 &&
                       ::close(fd.release()) == 0;
    if (ready && ::rename(temporary.c_str(), target.c_str()) == 0)
        return true;
    const int error = errno;
    ::unlink(temporary.c_str());
    if (ready && refuses_renames(error))
        return false;
    errno = error;
    if (ready)
        raise_errno(file_path);
    raise_write_error();
}

// Writes the content over the file's own bytes, as an editor does to keep the
// file itself (its other names, a mount on it, its owner). A failure puts back
// the bytes written over, so that the old content stays whole.
void overwrite(int fd, const std::string &target, std::string_view content, py::handle file_path) {
    const std::string old = content_of(target, file_path);
    std::size_t written = 0;
    bool shortened = false;
    if (write_all(fd, content, written)) {
        shortened = content.size() < old.size();
        if ((!shortened || ::ftruncate(fd, static_cast<off_t>(content.size())) == 0) &&
            ::fsync(fd) == 0)
            return;
    }
    const int error = errno;
    const std::size_t changed = shortened ? old.size() : std::min(written, old.size());
    std::size_t restored = 0;
    (void)write_all(fd, std::string_view(old).substr(0, changed), restored);
    (void)::ftruncate(fd, static_cast<off_t>(old.size()));
    errno = error;
    raise_write_error();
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
    struct stat old{};
    Descriptor file(opened_for_writing(target, file_path, old));
    const py::bytes content = encoded(lines);
    const std::string_view bytes(PyBytes_AS_STRING(content.ptr()),
                                 static_cast<std::size_t>(PyBytes_GET_SIZE(content.ptr())));
    // A rename would leave the old content under the file's other names.
    if (old.st_nlink == 1 && replaced(target, old, bytes, file_path))
        sync_folder(target);
    else
        overwrite(file.get(), target, bytes, file_path);
}

} // namespace installer
