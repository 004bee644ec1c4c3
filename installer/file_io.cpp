#include "file_io.hpp"

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace installer {

Descriptor::~Descriptor() {
    reset(-1);
}

void Descriptor::reset(int fd) {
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

bool write_all(int fd, std::string_view content, std::size_t &written, off_t offset) {
    while (written < content.size()) {
        const ssize_t done = ::pwrite(fd, content.data() + written, content.size() - written,
                                      offset + static_cast<off_t>(written));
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

bool read_all(int fd, std::string &content) {
    struct stat status{};
    if (::fstat(fd, &status) == 0 && status.st_size > 0)
        content.reserve(static_cast<std::size_t>(status.st_size));
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got > 0)
            content.append(chunk, static_cast<std::size_t>(got));
        else if (got == 0)
            return true;
        else if (errno != EINTR)
            return false;
    }
}

Failure open_page(const std::string &path, int flags, Descriptor &fd, struct stat &status) {
    fd.reset(::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0)
        return Failure::of_page();
    return irregularity(status);
}

bool resolved(const std::string &path, std::string &target) {
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer) == nullptr)
        return false;
    target = buffer;
    return true;
}

Failure read_file(const std::string &path, std::string &content) {
    Descriptor fd(-1);
    struct stat status{};
    if (Failure failed = open_page(path, O_RDONLY, fd, status))
        return failed;
    if (!read_all(fd.get(), content))
        return Failure::of_page();
    return {};
}

void sync_folder(const std::string &folder) {
    Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0)
        ::fsync(fd.get());
}

std::string folder_of(const std::string &target) {
    return target.substr(0, target.rfind('/') + 1);
}

} // namespace installer
