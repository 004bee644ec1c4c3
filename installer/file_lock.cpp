#include "file_lock.hpp"

#include "journal.hpp"
#include "system.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace installer {

namespace {

// The pages that threads hold locked, for a patch made inside another one. One
// list for the process, as its locks are: a patch through another module
// object or interpreter on the same thread gets the page at once too. Not a
// thread_local: a loaded module's is allocated at a thread's first touch,
// and glibc ends the process when that fails.
struct HeldPages {
    struct PageHeldByThread {
        pthread_t thread;
        const Page *page;
    };
    std::mutex guard;
    std::vector<PageHeldByThread> pages;
};

// Never destroyed: a daemon thread ended at exit unwinds past its locks after
// the process's statics are gone. A fork waits for the guard and leaves it
// free in the child, where no other thread runs to let go of it.
HeldPages &held_pages() {
    static HeldPages *const held = [] {
        auto *pages = new HeldPages;
        ::pthread_atfork([] { held_pages().guard.lock(); }, [] { held_pages().guard.unlock(); },
                         [] { held_pages().guard.unlock(); });
        return pages;
    }();
    return *held;
}

// The page that an outer patch of this thread holds locked, if it is that file.
const Page *held_by_this_thread(const struct stat &file) {
    HeldPages &held = held_pages();
    const std::lock_guard lock(held.guard);
    const auto outer = std::find_if(held.pages.begin(), held.pages.end(), [&](const auto &entry) {
        return ::pthread_equal(entry.thread, ::pthread_self()) &&
               same_file(entry.page->status, file);
    });
    return outer == held.pages.end() ? nullptr : outer->page;
}

void hold(const Page *page) {
    HeldPages &held = held_pages();
    const std::lock_guard lock(held.guard);
    held.pages.push_back({::pthread_self(), page});
}

void let_go(const Page *page) {
    HeldPages &held = held_pages();
    const std::lock_guard lock(held.guard);
    std::erase_if(held.pages, [&](const auto &entry) { return entry.page == page; });
}

// The file at the path, refused as `open` refuses a folder, and refused before
// any open when it is something an open could block on.
struct stat regular_file(const std::string &path, py::handle file_path) {
    struct stat status{};
    if (::stat(path.c_str(), &status) != 0)
        raise_errno(errno, file_path);
    require_regular(status, file_path);
    return status;
}

// Opens the regular file that `found` stands for: for reading and writing
// where the caller may write it, else for reading alone, keeping why, for the
// rewrite to refuse as opening it for writing would. False with `errno`.
bool open_file(const Descriptor &found, Page &page) {
    constexpr int flags = O_NONBLOCK | O_NOCTTY;
    page.file.reset(reopened(found.get(), page.status, O_RDWR | flags));
    if (page.file.get() < 0 && errno != ESTALE) {
        page.write_refusal = errno;
        page.file.reset(reopened(found.get(), page.status, O_RDONLY | flags));
    }
    return page.file.get() >= 0;
}

enum class Found { page, irregular, failed };

// Finds the file at the path, links followed by the kernel, and opens it only
// once it is seen to be a regular file, never anything else put in its place
// meanwhile; then the folder its path lies in, as the kernel resolved it. Work
// for a thread without the GIL, as the interpreter's own opens are; `failed`
// with `errno`.
Found find_page(const std::string &path, Page &page) {
    std::string target;
    {
        const Descriptor located(find_file(AT_FDCWD, path.c_str()));
        if (located.get() < 0 || ::fstat(located.get(), &page.status) != 0)
            return Found::failed;
        if (irregularity(page.status))
            return Found::irregular;
        if (!path_of(located.get(), target) || !open_file(located, page))
            return Found::failed;
    }
    // The folder once the finding's descriptor is closed: a patch holds no
    // more descriptors at once than the page, its folder and one file beside it.
    page.folder_path = folder_of(target);
    page.name = target.substr(page.folder_path.size());
    page.folder.reset(::open(page.folder_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return page.folder.get() >= 0 ? Found::page : Found::failed;
}

enum class Locking { locked, busy, unsupported };

// Takes the lock if no one holds it, without the GIL, as a file system that
// locks on a server answers over the network. `unsupported` where the file
// system has no such locks: the patch then goes unlocked rather than not at
// all. Local file systems refuse only with EWOULDBLOCK or EINTR; NFS answers
// ENOLCK when its lock manager cannot be reached, and CIFS, Ceph, 9p or a FUSE
// server may refuse with an error of its own.
Locking try_lock(int fd) {
    for (;;) {
        const auto [result, error] = without_gil([&] {
            const int result = ::flock(fd, LOCK_EX | LOCK_NB);
            return std::pair(result, errno);
        });
        if (result == 0)
            return Locking::locked;
        if (error == EWOULDBLOCK)
            return Locking::busy;
        if (error != EINTR)
            return Locking::unsupported;
        check_status(PyErr_CheckSignals());
    }
}

double seconds(py::handle value) {
    const double result = PyFloat_AsDouble(value.ptr());
    if (result == -1.0 && PyErr_Occurred() != nullptr)
        raise_pending();
    return result;
}

// How long a patch waits for a page that another process holds locked, and the
// pauses between its looks: short at first, as a patch takes milliseconds,
// then doubled up to the longest.
constexpr int lock_wait_seconds = 5;
constexpr double first_pause = 0.001;
constexpr double longest_pause = 0.05;

// Waits for the lock for `lock_wait_seconds` at most, in Python's `time.sleep`,
// which lets the GIL go and a signal handler raise (Ctrl-C), by the clock of
// `time.monotonic`, both looked up as the wait starts. The pauses asked for
// count as well, so that a clock a host froze cannot make the wait endless.
// False when the file system has no such locks; TimeoutError at the end of
// the wait.
bool wait_for_lock(int fd, py::handle file_path) {
    Locking locking = try_lock(fd);
    if (locking == Locking::busy) {
        py::object time = standard_module("time");
        auto now = [&] { return seconds(call_method(time.borrow(), "monotonic", {}).borrow()); };
        const double deadline = now() + lock_wait_seconds;
        double paused = 0;
        for (double pause = first_pause; locking == Locking::busy;
             pause = std::min(2 * pause, longest_pause)) {
            const double left = std::min(deadline - now(), lock_wait_seconds - paused);
            if (left <= 0)
                raise_held_elsewhere(file_path, lock_wait_seconds);
            const double step = std::min(pause, left);
            call_method(time.borrow(), "sleep", {checked(PyFloat_FromDouble(step)).borrow()});
            paused += step;
            locking = try_lock(fd);
        }
    }
    return locking == Locking::locked;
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
        auto page = std::make_unique<Page>();
        const auto [outcome, error] = without_gil([&] {
            const Found outcome = find_page(path, *page);
            return std::pair(outcome, errno);
        });
        if (outcome == Found::failed)
            raise_errno(error, file_path);
        require_regular(page->status, file_path);
        if (const Page *outer = held_by_this_thread(page->status)) {
            page_ = outer;
            without_gil([&] { page.reset(); });
            return;
        }
        const bool locked = wait_for_lock(page->file.get(), file_path);
        // A rewrite that replaced the file while this one waited leaves a
        // lock on the old file only; what counts is the file now at the
        // path, under the name in the folder that was opened.
        if (!locked ||
            (same_file(regular_file(path, file_path), page->status) && names_page(*page))) {
            // Without a lock, what killed calls left may be a running call's.
            if (locked)
                recover_page(*page, file_path);
            hold(page.get());
            owned_ = std::move(page);
            page_ = owned_.get();
            return;
        }
        check_status(PyErr_CheckSignals());
    }
}

std::unique_ptr<Page> FileLock::released() {
    if (!owned_)
        return nullptr;
    let_go(page_);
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
