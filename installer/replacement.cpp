#include "replacement.hpp"

#include "journal.hpp"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace installer {

namespace {

bool refuses_renames(int error) {
    return error == EBUSY || error == EXDEV || error == EPERM || error == EACCES;
}

// -1 when the folder does not let the caller add a file.
int create_exclusive(const std::string &target, ino_t page, std::string &temporary) {
    for (int attempt = 0;; ++attempt) {
        temporary = temporary_name(target, page);
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST || attempt == 16)
            return fd;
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

// A list or a value of extended attributes, asked for until it fits.
template <class Get> bool fetched(std::vector<char> &buffer, Get &&get) {
    for (;;) {
        const ssize_t size = get(nullptr, 0);
        if (size < 0)
            return false;
        // A size of 0 asks for the size again, not for the bytes.
        buffer.resize(static_cast<std::size_t>(size));
        if (size == 0)
            return true;
        const ssize_t got = get(buffer.data(), buffer.size());
        if (got >= 0) {
            buffer.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
}

// Copies every extended attribute of the page (its ACLs among them) onto the
// new file. False when one cannot be read or set (a security label without the
// privilege): the page is then written in place, which keeps them all.
bool attributes_copied(int from, int to) {
    std::vector<char> names;
    if (!fetched(names,
                 [&](char *list, std::size_t size) { return ::flistxattr(from, list, size); }))
        return errno == ENOTSUP;
    std::vector<char> value;
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
        const char *name = names.data() + at;
        if (!fetched(value, [&](char *data, std::size_t size) {
                return ::fgetxattr(from, name, data, size);
            })) {
            if (errno == ENODATA)
                continue;
            return false;
        }
        if (::fsetxattr(to, name, value.data(), value.size(), 0) != 0)
            return false;
    }
    return true;
}

enum class Outcome { replaced, refused, failed };

// Puts a new file with the content, the owner, the attributes and the
// permissions in the place of the old one, in one rename. Refused, with
// nothing left behind, when the place allows no such replacement.
Outcome replaced(const std::string &target, const struct stat &old, int page_fd,
                 std::string_view content, Failure &failure) {
    std::string temporary;
    Descriptor fd(create_exclusive(target, old.st_ino, temporary));
    if (fd.get() < 0) {
        if (refuses_renames(errno))
            return Outcome::refused;
        failure = Failure::of_file(temporary);
        return Outcome::failed;
    }
    auto discard = [&](Outcome outcome) {
        const int error = errno;
        ::unlink(temporary.c_str());
        errno = error;
        return outcome;
    };
    // Owner first, as a change of owner clears the set-id bits; the content
    // before the attributes, as a write clears file capabilities; the mode
    // last, as a write by a caller without CAP_FSETID clears set-id bits.
    if (!owned_as(fd.get(), old))
        return discard(Outcome::refused);
    std::size_t written = 0;
    if (!write_all(fd.get(), content, written)) {
        failure = Failure::of_content();
        return discard(Outcome::failed);
    }
    if (!attributes_copied(page_fd, fd.get()))
        return discard(Outcome::refused);
    if (::fchmod(fd.get(), old.st_mode & 07777) != 0) {
        if (refuses_renames(errno))
            return discard(Outcome::refused);
        failure = Failure::of_content();
        return discard(Outcome::failed);
    }
    if (::fsync(fd.get()) != 0 || ::close(fd.release()) != 0) {
        failure = Failure::of_content();
        return discard(Outcome::failed);
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        if (refuses_renames(errno))
            return discard(Outcome::refused);
        failure = Failure::of_page();
        return discard(Outcome::failed);
    }
    sync_folder(folder_of(target));
    return Outcome::replaced;
}

// Writes the content over the file's own bytes, as an editor does to keep the
// file itself (its other names, a mount on it, its owner). The content goes to
// a journal first, which the next call on the page completes should this one
// be killed. A failure puts back the bytes written over, so that the old
// content stays whole.
Failure overwrite(int fd, const std::string &target, const struct stat &page,
                  std::string_view content) {
    std::string old;
    if (Failure failed = read_file(target, old))
        return failed;
    const std::string journal = write_journal(target, page, content);
    std::size_t written = 0;
    bool shortened = false;
    if (write_all(fd, content, written)) {
        shortened = content.size() < old.size();
        if ((!shortened || ::ftruncate(fd, static_cast<off_t>(content.size())) == 0) &&
            ::fsync(fd) == 0) {
            if (!journal.empty())
                remove_journal(journal);
            return {};
        }
    }
    const Failure failed = Failure::of_content();
    const std::size_t changed = shortened ? old.size() : std::min(written, old.size());
    std::size_t restored = 0;
    const bool whole = write_all(fd, std::string_view(old).substr(0, changed), restored) &&
                       ::ftruncate(fd, static_cast<off_t>(old.size())) == 0 && ::fsync(fd) == 0;
    // Should the old bytes not all be back, the journal's content is the whole one.
    if (whole && !journal.empty())
        remove_journal(journal);
    return failed;
}

} // namespace

Failure rewrite_page(const std::string &path, std::string_view content) {
    std::string target;
    if (!resolved(path, target))
        return Failure::of_page();
    // Opened as opening it for writing would, refusing what that refuses (a
    // file the caller may not write; the rename alone would replace even a
    // read-only file in a writable folder), but without emptying it.
    Descriptor fd(-1);
    struct stat old{};
    if (Failure failed = open_page(target, O_WRONLY, fd, old))
        return failed;
    // A rename would leave the old content under the file's other names.
    if (old.st_nlink == 1) {
        Failure failure;
        switch (replaced(target, old, fd.get(), content, failure)) {
        case Outcome::replaced:
            return {};
        case Outcome::failed:
            return failure;
        case Outcome::refused:
            break;
        }
    }
    return overwrite(fd.get(), target, old, content);
}

} // namespace installer
