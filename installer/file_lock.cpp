#include "file_lock.hpp"

#include "journal.hpp"
#include "system.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace installer {

namespace {

using FileId = std::pair<dev_t, ino_t>;

// The files this thread holds locked, for a patch made inside another one.
thread_local std::vector<FileId> held;

FileId id_of(const struct stat &status) {
    return {status.st_dev, status.st_ino};
}

// The file at the path, refused as `open` refuses a folder, and refused before
// any open when it is something an open could block on.
FileId regular_file(const std::string &path, py::handle file_path) {
    struct stat status{};
    if (::stat(path.c_str(), &status) != 0)
        raise_errno(errno, file_path);
    require_regular(status, file_path);
    return id_of(status);
}

// Waits for the lock without the GIL, so that the thread holding it can go on.
// False when the file system has no such locks: the patch then goes unlocked
// rather than not at all. Local file systems lock in the kernel and fail only
// with EINTR; the other errors come from file systems that lock on a server:
// NFS answers ENOLCK when its lock manager cannot be reached, and CIFS, Ceph,
// 9p or a FUSE server may refuse with an error of its own.
bool wait_for_lock(int fd) {
    for (;;) {
        int result = 0;
        int error = 0;
        Py_BEGIN_ALLOW_THREADS;
        result = ::flock(fd, LOCK_EX);
        error = errno;
        Py_END_ALLOW_THREADS;
        if (result == 0)
            return true;
        if (error != EINTR)
            return false;
        check_status(PyErr_CheckSignals());
    }
}

} // namespace

FileLock::FileLock(py::handle file_path) {
    const std::string path = path_bytes(file_path);
    for (;;) {
        const FileId wanted = regular_file(path, file_path);
        if (std::find(held.begin(), held.end(), wanted) != held.end())
            return;
        Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (fd.get() < 0)
            raise_errno(errno, file_path);
        struct stat opened{};
        if (::fstat(fd.get(), &opened) != 0)
            raise_errno(errno, file_path);
        require_regular(opened, file_path);
        const bool locked = wait_for_lock(fd.get());
        // A rewrite that replaced the file while this one waited leaves a lock
        // on the old file only; what counts is the file now at the path.
        if (!locked || regular_file(path, file_path) == id_of(opened)) {
            // Without a lock, what killed calls left may be a running call's.
            if (locked) {
                const Failure failed = without_gil([&] { return recover(path, opened.st_ino); });
                if (failed)
                    raise_failure(failed, file_path);
            }
            id_ = id_of(opened);
            fd_ = fd.release();
            held.push_back(id_);
            return;
        }
        check_status(PyErr_CheckSignals());
    }
}

int FileLock::released() {
    if (fd_ < 0)
        return -1;
    held.erase(std::find(held.begin(), held.end(), id_));
    return std::exchange(fd_, -1);
}

// Closing the only descriptor of the open file releases its lock.
void FileLock::unlock() {
    if (const int fd = released(); fd >= 0)
        without_gil([fd] { return ::close(fd); });
}

FileLock::~FileLock() {
    if (const int fd = released(); fd >= 0)
        ::close(fd);
}

} // namespace installer
