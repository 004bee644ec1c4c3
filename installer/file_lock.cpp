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

// The pages this thread holds locked, for a patch made inside another one.
thread_local std::vector<const Page *> held;

// The file at the path, refused as `open` refuses a folder, and refused before
// any open when it is something an open could block on.
struct stat regular_file(const std::string &path, py::handle file_path) {
    struct stat status{};
    if (::stat(path.c_str(), &status) != 0)
        raise_errno(errno, file_path);
    require_regular(status, file_path);
    return status;
}

enum class Opened { yes, moved, failed };

// Opens the file that the path names through its folder, resolved once: for
// reading and writing where the caller may write it, else for reading alone,
// keeping why, for the rewrite to refuse as opening it for writing would.
// `moved` when the name became a symbolic link meanwhile; `failed` with `errno`.
Opened open_page(const std::string &path, Page &page) {
    std::string target;
    if (!resolved(path, target))
        return Opened::failed;
    page.folder_path = folder_of(target);
    page.name = target.substr(page.folder_path.size());
    page.folder.reset(::open(page.folder_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (page.folder.get() < 0)
        return Opened::failed;
    constexpr int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    page.file.reset(::openat(page.folder.get(), page.name.c_str(), O_RDWR | flags));
    if (page.file.get() < 0) {
        page.write_refusal = errno;
        page.file.reset(::openat(page.folder.get(), page.name.c_str(), O_RDONLY | flags));
    }
    if (page.file.get() < 0)
        return errno == ELOOP ? Opened::moved : Opened::failed;
    return ::fstat(page.file.get(), &page.status) == 0 ? Opened::yes : Opened::failed;
}

// Waits for the lock without the GIL, so that the thread holding it can go on.
// False when the file system has no such locks: the patch then goes unlocked
// rather than not at all. Local file systems lock in the kernel and fail only
// with EINTR; the other errors come from file systems that lock on a server:
// NFS answers ENOLCK when its lock manager cannot be reached, and CIFS, Ceph,
// 9p or a FUSE server may refuse with an error of its own.
bool wait_for_lock(int fd) {
    for (;;) {
        const auto [result, error] = without_gil([&] {
            const int result = ::flock(fd, LOCK_EX);
            return std::pair(result, errno);
        });
        if (result == 0)
            return true;
        if (error != EINTR)
            return false;
        check_status(PyErr_CheckSignals());
    }
}

py::object decoded(const std::string &path) {
    return checked(
        PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size())));
}

// A RuntimeWarning for each file that the recovery set aside.
void warn_of(const std::vector<SetAside> &set_aside) {
    for (const SetAside &file : set_aside) {
        py::object name = decoded(file.file);
        if (file.moved_to.empty()) {
            check_status(PyErr_WarnFormat(PyExc_RuntimeWarning, 1,
                                          "journal %R ignored, as it could not be moved: %s",
                                          name.ptr(), file.reason));
        } else {
            py::object moved_to = decoded(file.moved_to);
            check_status(PyErr_WarnFormat(PyExc_RuntimeWarning, 1, "journal %R set aside as %R: %s",
                                          name.ptr(), moved_to.ptr(), file.reason));
        }
    }
}

// Mends the page with what killed calls left beside it.
void recover_page(const Page &page, py::handle file_path) {
    std::vector<SetAside> set_aside;
    const Failure failed = without_gil([&] { return recover(page, set_aside); });
    warn_of(set_aside);
    if (failed)
        raise_failure(failed, file_path);
}

} // namespace

FileLock::FileLock(py::handle file_path) {
    const std::string path = path_bytes(file_path);
    for (;;) {
        const struct stat wanted = regular_file(path, file_path);
        const auto outer = std::find_if(held.begin(), held.end(), [&](const Page *page) {
            return same_file(page->status, wanted);
        });
        if (outer != held.end()) {
            page_ = *outer;
            return;
        }
        auto page = std::make_unique<Page>();
        const Opened opened = open_page(path, *page);
        if (opened == Opened::failed)
            raise_errno(errno, file_path);
        if (opened == Opened::yes) {
            require_regular(page->status, file_path);
            const bool locked = wait_for_lock(page->file.get());
            // A rewrite that replaced the file while this one waited leaves a
            // lock on the old file only; what counts is the file now at the
            // path, under the name in the folder that was opened.
            if (!locked ||
                (same_file(regular_file(path, file_path), page->status) && names_page(*page))) {
                // Without a lock, what killed calls left may be a running call's.
                if (locked)
                    recover_page(*page, file_path);
                owned_ = std::move(page);
                page_ = owned_.get();
                held.push_back(page_);
                return;
            }
        }
        check_status(PyErr_CheckSignals());
    }
}

std::unique_ptr<Page> FileLock::released() {
    if (!owned_)
        return nullptr;
    held.erase(std::find(held.begin(), held.end(), page_));
    page_ = nullptr;
    return std::move(owned_);
}

// Closing the only descriptor of the open file releases its lock. Once a
// rewrite has put a new file in the page's place it is the old file's last,
// and closing it frees the old content's cache: tens of milliseconds for a
// large page, which other threads need not wait for.
void FileLock::unlock() {
    if (std::unique_ptr<Page> page = released())
        without_gil([&] { page.reset(); });
}

FileLock::~FileLock() {
    released();
}

} // namespace installer
