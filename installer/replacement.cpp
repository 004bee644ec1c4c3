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
int create_exclusive(const Page &page, std::string &temporary) {
    for (int attempt = 0;; ++attempt) {
        temporary = temporary_name(page);
        const int fd = ::openat(page.folder.get(), temporary.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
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
Outcome replace_by_rename(const Page &page, const struct stat &old, std::string_view content,
                          Failure &failure) {
    std::string temporary;
    Descriptor fd(create_exclusive(page, temporary));
    if (fd.get() < 0) {
        if (refuses_renames(errno))
            return Outcome::refused;
        failure = Failure::of_file(page.folder_path + temporary);
        return Outcome::failed;
    }
    auto discard = [&](Outcome outcome) {
        const int error = errno;
        ::unlinkat(page.folder.get(), temporary.c_str(), 0);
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
    if (!attributes_copied(page.file.get(), fd.get()))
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
    // Whoever may rename files in the folder may have put another file under
    // the page's name meanwhile: the locked file is then written in place. A
    // swap after this look only has the rename replace that name, in this
    // folder, never the file it may point to.
    if (!names_page(page))
        return discard(Outcome::refused);
    if (::renameat(page.folder.get(), temporary.c_str(), page.folder.get(), page.name.c_str()) !=
        0) {
        if (refuses_renames(errno))
            return discard(Outcome::refused);
        failure = Failure::of_page();
        return discard(Outcome::failed);
    }
    sync_folder(page);
    return Outcome::replaced;
}

// Writes the content over the file's own bytes, as an editor does to keep the
// file itself (its other names, a mount on it, its owner). The old and the
// new content go to a journal first, which the next call on the page
// completes should this one be killed. The page grows to its new size before
// any byte is written, so that a page this write tore is never smaller than
// the journal's content. A failure puts back the bytes written over, so that
// the old content stays whole.
Failure overwrite(const Page &page, const struct stat &status, std::string_view content) {
    const int fd = page.file.get();
    std::string old;
    if (Failure failed = read_page(page, old))
        return failed;
    const std::string journal = write_journal(page, status, old, content);
    std::size_t written = 0;
    const bool grows = content.size() > old.size();
    const bool shortened = content.size() < old.size();
    if ((!grows || ::ftruncate(fd, static_cast<off_t>(content.size())) == 0) &&
        write_all(fd, content, written) &&
        (!shortened || ::ftruncate(fd, static_cast<off_t>(content.size())) == 0) &&
        ::fsync(fd) == 0) {
        if (!journal.empty())
            remove_journal(page, journal);
        return {};
    }
    const Failure failed = Failure::of_content();
    const std::size_t changed =
        shortened && written == content.size() ? old.size() : std::min(written, old.size());
    std::size_t restored = 0;
    const bool whole = write_all(fd, std::string_view(old).substr(0, changed), restored) &&
                       ::ftruncate(fd, static_cast<off_t>(old.size())) == 0 && ::fsync(fd) == 0;
    // Should the old bytes not all be back, the journal's content is the whole one.
    if (whole && !journal.empty())
        remove_journal(page, journal);
    return failed;
}

} // namespace

Failure rewrite_page(const Page &page, std::string_view content) {
    // Refused as opening it for writing would refuse it (a file the caller
    // may not write; the rename alone would replace even a read-only file in
    // a writable folder).
    if (page.write_refusal != 0) {
        errno = page.write_refusal;
        return Failure::of_page();
    }
    struct stat old{};
    if (::fstat(page.file.get(), &old) != 0)
        return Failure::of_page();
    // A rename would leave the old content under the file's other names.
    if (old.st_nlink == 1) {
        Failure failure;
        switch (replace_by_rename(page, old, content, failure)) {
        case Outcome::replaced:
            return {};
        case Outcome::failed:
            return failure;
        case Outcome::refused:
            break;
        }
    }
    return overwrite(page, old, content);
}

} // namespace installer
