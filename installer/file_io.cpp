#include "file_io.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace installer {

Descriptor::~Descriptor() {
    reset(-1);
}

void Descriptor::reset(int fd) {
    // A negative number means that nothing is owned, as after `release`, so a descriptor handed
    // over is not closed here.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

Failure irregularity(const struct stat &status) {
    if (S_ISREG(status.st_mode))
        return {};
    if (S_ISDIR(status.st_mode))
        return {Failure::About::page, EISDIR, {}};
    return {Failure::About::irregular, 0, {}};
}

// `written` is where the write starts as well as its result, so callers set it to zero first. If 4
// of 10 bytes for offset 100 get through, the next round writes the other 6 at 104.
bool write_all(int fd, std::string_view content, std::size_t &written, off_t offset) {
    while (written < content.size()) {
        const ssize_t done = ::pwrite(fd, content.data() + written, content.size() - written,
                                      offset + static_cast<off_t>(written));
        if (done > 0) {
            written += static_cast<std::size_t>(done);
        } else if (done == 0) {
            // A write of nothing sets no `errno`; without one the caller would report a stale
            // error.
            errno = EIO;
            return false;
        } else if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

bool read_at(int fd, off_t offset, std::size_t size, std::string &content) {
    char chunk[65536];
    for (std::size_t got = 0; got < size;) {
        const ssize_t done = ::pread(fd, chunk, std::min(sizeof chunk, size - got),
                                     offset + static_cast<off_t>(got));
        if (done > 0) {
            content.append(chunk, static_cast<std::size_t>(done));
            got += static_cast<std::size_t>(done);
        } else if (done == 0) {
            // The end of the file counts as success, so a caller that needs every byte compares
            // sizes itself.
            return true;
        } else if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

bool same_file(const struct stat &one, const struct stat &other) {
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

bool names_page(const Page &page) {
    struct stat status{};
    // Links are not followed: a symbolic link put under the name has its own file number and does
    // not match, even if it leads to the page.
    return ::fstatat(page.folder.get(), page.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           same_file(status, page.status);
}

int find_file(int at, const char *name, int flags) {
    return ::openat(at, name, O_PATH | O_CLOEXEC | flags);
}

namespace {

std::string link_of(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

} // namespace

int reopened(int found, const struct stat &status, int flags) {
    Descriptor fd(::open(link_of(found).c_str(), flags | O_CLOEXEC));
    struct stat opened{};
    if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0)
        return -1;
    if (!same_file(opened, status)) {
        errno = ESTALE;
        return -1;
    }
    return fd.release();
}

bool path_of(int fd, std::string &path) {
    char buffer[PATH_MAX];
    const ssize_t size = ::readlink(link_of(fd).c_str(), buffer, sizeof buffer);
    if (size < 0)
        return false;
    if (static_cast<std::size_t>(size) == sizeof buffer) {
        errno = ENAMETOOLONG;
        return false;
    }
    path.assign(buffer, static_cast<std::size_t>(size));
    return true;
}

Failure read_page(const Page &page, std::string &content) {
    struct stat status{};
    if (::fstat(page.file.get(), &status) != 0)
        return Failure::of_page();
    // The size only saves reallocations; the read goes on to the end of the file, whatever its
    // length by then.
    if (status.st_size > 0)
        content.reserve(static_cast<std::size_t>(status.st_size));
    if (!read_at(page.file.get(), 0, SIZE_MAX, content))
        return Failure::of_page();
    return {};
}

void sync_folder(const Page &page) {
    // The folder is open for naming only, which cannot be synced.
    Descriptor fd(::openat(page.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0)
        ::fsync(fd.get());
}

std::string folder_of(const std::string &target) {
    // "/a/b.txt" gives "/a/" and "/b.txt" gives "/"; without any slash, `npos + 1` wraps to 0 and
    // the result is empty.
    return target.substr(0, target.rfind('/') + 1);
}

} // namespace installer
