#include "journal.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace installer {

namespace {

constexpr std::string_view hex_digits = "0123456789abcdef";

std::string hex(std::uint64_t value) {
    std::string digits;
    do {
        digits.insert(digits.begin(), hex_digits[value & 15U]);
        value >>= 4;
    } while (value != 0);
    return digits;
}

std::string random_hex() {
    static std::atomic<unsigned long long> counter = 0;
    unsigned char bytes[8] = {};
    // Uniqueness comes from the exclusive create; randomness only avoids retries.
    if (::getentropy(bytes, sizeof bytes) != 0) {
        const unsigned long long fallback = (++counter << 32) ^ static_cast<unsigned>(::getpid());
        for (std::size_t i = 0; i < sizeof bytes; ++i)
            bytes[i] = static_cast<unsigned char>(fallback >> (8 * i));
    }
    std::string suffix;
    for (unsigned char byte : bytes) {
        suffix += hex_digits[byte >> 4];
        suffix += hex_digits[byte & 15U];
    }
    return suffix;
}

// The device and file numbers together: a file mounted into the folder from
// another file system may share the page's file number.
std::string page_number(const struct stat &page) {
    return hex(page.st_dev) + "." + hex(page.st_ino);
}

// ".<the name's first 32 bytes>.<device>.<file number>": a short stem keeps
// every name within the file system's limit, and the numbers tell pages of
// one stem apart.
std::string tag(const Page &page) {
    return "." + page.name.substr(0, 32) + "." + page_number(page.status);
}

constexpr std::string_view journal_ending = ".journal";
constexpr std::string_view temporary_ending = ".tmp";
constexpr std::string_view set_aside_ending = ".set-aside";

bool ends_as(std::string_view name, std::string_view ending) {
    return name.size() > ending.size() && name.substr(name.size() - ending.size()) == ending;
}

bool tagged(std::string_view stem, const std::string &number) {
    const std::string ending = "." + number;
    return stem.size() > ending.size() + 1 && stem.front() == '.' && ends_as(stem, ending);
}

// Whether `name` is "<tag>.journal" or "<tag>.<16 hex digits>.tmp", with the
// numbers `number` in the tag.
bool is_journal(std::string_view name, const std::string &number) {
    return ends_as(name, journal_ending) &&
           tagged(name.substr(0, name.size() - journal_ending.size()), number);
}

bool is_temporary(std::string_view name, const std::string &number) {
    if (!ends_as(name, temporary_ending))
        return false;
    name.remove_suffix(temporary_ending.size());
    constexpr std::size_t random = 16;
    if (name.size() <= random + 1 || name[name.size() - random - 1] != '.' ||
        name.substr(name.size() - random).find_first_not_of(hex_digits) != std::string_view::npos)
        return false;
    return tagged(name.substr(0, name.size() - random - 1), number);
}

// A journal is its header, what the page held and what it is to hold. The
// checksum covers everything after it, so a journal cut short or never made
// durable shows as incomplete.
struct Header {
    char magic[8];
    std::uint64_t checksum;
    std::uint64_t device;
    std::uint64_t inode;
    std::uint64_t old_size;
    std::uint64_t content_size;
};
constexpr char magic[8] = {'P', 'A', 'G', 'E', 'J', 'R', 'N', '2'};
constexpr std::size_t checked_from = offsetof(Header, device);

// Not for security: a fast word-wise hash that no cut or zeroed stretch passes.
// Who may plant a journal is settled by its owner and mode, not by this.
std::uint64_t checksum(std::string_view bytes, std::uint64_t state) {
    constexpr std::uint64_t odd = 0x9e3779b97f4a7c15ULL;
    auto mix = [&](std::uint64_t word) {
        state = (state ^ word) * odd;
        state ^= state >> 29;
    };
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        mix(word);
    }
    std::uint64_t tail = 0;
    if (i < bytes.size())
        std::memcpy(&tail, bytes.data() + i, bytes.size() - i);
    mix(tail ^ (static_cast<std::uint64_t>(bytes.size() - i) << 56));
    mix(bytes.size());
    return state;
}

std::uint64_t journal_checksum(std::string_view fields, std::string_view old,
                               std::string_view content) {
    return checksum(content, checksum(old, checksum(fields, 0)));
}

// Why a file named as a journal of the page may not be one that a call on it
// wrote: only the caller or the page's owner could have, alone on the page's
// device, and kept it from anyone else's writes.
const char *refusal(const struct stat &journal, const struct stat &page) {
    if (!S_ISREG(journal.st_mode))
        return "not a regular file";
    if (journal.st_uid != ::geteuid() && journal.st_uid != page.st_uid)
        return "owned by another user";
    if ((journal.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "writable by others";
    if (journal.st_nlink != 1)
        return "with other names";
    if (journal.st_dev != page.st_dev)
        return "on another device than the page";
    return nullptr;
}

// Moves it out of the way of later calls, under a name that no call takes
// for one of its own files, and keeps it for whoever wants to look at it.
SetAside set_aside_file(const Page &page, const std::string &name, const char *reason) {
    SetAside record{page.folder_path + name, {}, reason};
    const std::string aside = name + "." + random_hex() + std::string(set_aside_ending);
    if (::renameat2(page.folder.get(), name.c_str(), page.folder.get(), aside.c_str(),
                    RENAME_NOREPLACE) == 0)
        record.moved_to = page.folder_path + aside;
    return record;
}

// Whether the page is what an in-place write from `old` to `content` leaves
// at some moment: the content up to where the write got, the old bytes after
// it, and zeros where the page grew past them.
bool torn_between(std::string_view page, std::string_view old, std::string_view content) {
    const std::size_t shared = std::min(page.size(), content.size());
    const std::size_t reached = static_cast<std::size_t>(
        std::mismatch(page.begin(), page.begin() + static_cast<std::ptrdiff_t>(shared),
                      content.begin())
            .first -
        page.begin());
    if (reached == page.size())
        return true;
    if (reached < old.size() && page.substr(reached, old.size() - reached) != old.substr(reached))
        return false;
    const std::size_t grown = std::max(reached, old.size());
    return grown >= page.size() ||
           page.substr(grown).find_first_not_of('\0') == std::string_view::npos;
}

// Writes the content that the journal records over the page, as the killed
// call would have.
Failure finish_write(const Page &page, std::string_view content) {
    if (page.write_refusal != 0) {
        errno = page.write_refusal;
        return Failure::of_page();
    }
    std::size_t written = 0;
    if (!write_all(page.file.get(), content, written) ||
        ::ftruncate(page.file.get(), static_cast<off_t>(content.size())) != 0 ||
        ::fsync(page.file.get()) != 0)
        return Failure::of_page();
    return {};
}

enum class Verdict { apply, discard, set_aside };

// What to do with the journal open at `fd`: read only as far as the page's
// size allows, and the content, when it is to be applied, in `content`.
Verdict judged(int fd, const struct stat &journal, const std::string &path, const Page &page,
               std::string &content, const char *&reason, Failure &failure) {
    struct stat now{};
    if (::fstat(page.file.get(), &now) != 0) {
        failure = Failure::of_page();
        return Verdict::discard;
    }
    const auto size = static_cast<std::uint64_t>(journal.st_size);
    const auto page_size = static_cast<std::uint64_t>(now.st_size);
    std::string head;
    if (!read_at(fd, 0, sizeof(Header), head)) {
        failure = Failure::of_file(path);
        return Verdict::discard;
    }
    // Cut short before its header landed: the page was not touched yet.
    if (head.size() < sizeof(Header) || size < sizeof(Header))
        return Verdict::discard;
    Header header{};
    std::memcpy(&header, head.data(), sizeof header);
    if (std::memcmp(header.magic, magic, sizeof magic) != 0 ||
        header.device != static_cast<std::uint64_t>(page.status.st_dev) ||
        header.inode != static_cast<std::uint64_t>(page.status.st_ino)) {
        reason = "not a journal of the page";
        return Verdict::set_aside;
    }
    const std::uint64_t body = size - sizeof(Header);
    // Cut short while it was written: the page was not touched yet.
    if (header.old_size > body || header.content_size > body - header.old_size)
        return Verdict::discard;
    if (header.old_size + header.content_size != body) {
        reason = "longer than what it records";
        return Verdict::set_aside;
    }
    // An in-place write first grows the page to the content's size, so a page
    // it tore is never smaller: one that is was not touched yet, or has been
    // written since. Neither needs a byte more of the journal read. A write
    // that shortened the page and cut it to size was done; any size but the
    // larger of the two is a page written since.
    if (page_size != std::max(header.old_size, header.content_size))
        return Verdict::discard;
    std::string recorded;
    if (!read_at(fd, sizeof(Header), header.old_size + header.content_size, recorded)) {
        failure = Failure::of_file(path);
        return Verdict::discard;
    }
    if (recorded.size() != body)
        return Verdict::discard;
    const std::string_view old = std::string_view(recorded).substr(0, header.old_size);
    const std::string_view written = std::string_view(recorded).substr(header.old_size);
    if (header.checksum !=
        journal_checksum(std::string_view(head).substr(checked_from), old, written))
        return Verdict::discard;
    std::string held;
    if ((failure = read_page(page, held)))
        return Verdict::discard;
    // A page that holds the content already needs no write: a journal that
    // stays then (one its caller may not remove) fails no later call.
    if (held == written || !torn_between(held, old, written))
        return Verdict::discard;
    content.assign(written);
    return Verdict::apply;
}

// Mends the page with the journal `name` if it was written for the page as
// it is now, then removes it; sets aside what may not be a call's journal. A
// journal applied that stays would be applied again, over whatever came
// since, should the page be torn again: the call fails then.
Failure settle_journal(const Page &page, const std::string &name,
                       std::vector<SetAside> &set_aside) {
    const std::string path = page.folder_path + name;
    // Looked at before it is opened, as opening a device may act on it, and
    // what is opened then is the file looked at, whatever took its name since.
    const Descriptor located(find_file(page.folder.get(), name.c_str(), O_NOFOLLOW));
    struct stat status{};
    if (located.get() < 0 || ::fstat(located.get(), &status) != 0)
        return errno == ENOENT ? Failure{} : Failure::of_file(path);
    const char *reason = refusal(status, page.status);
    Descriptor fd(-1);
    if (reason == nullptr) {
        fd.reset(reopened(located.get(), status, O_RDONLY | O_NONBLOCK | O_NOCTTY));
        if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0)
            return Failure::of_file(path);
        // Its owner may have changed it since it was looked at.
        reason = refusal(status, page.status);
    }
    Verdict verdict = Verdict::set_aside;
    std::string content;
    if (reason == nullptr) {
        Failure failure;
        verdict = judged(fd.get(), status, path, page, content, reason, failure);
        if (failure)
            return failure;
    }
    if (verdict == Verdict::set_aside) {
        set_aside.push_back(set_aside_file(page, name, reason));
        return {};
    }
    const bool applies = verdict == Verdict::apply;
    if (applies) {
        if (Failure failed = finish_write(page, content))
            return failed;
    }
    if (::unlinkat(page.folder.get(), name.c_str(), 0) != 0 && errno != ENOENT && applies)
        return Failure::of_file(path);
    return {};
}

} // namespace

std::string temporary_name(const Page &page) {
    return tag(page) + "." + random_hex() + std::string(temporary_ending);
}

std::string write_journal(const Page &page, const struct stat &status, std::string_view old,
                          std::string_view content) {
    const std::string journal = tag(page) + std::string(journal_ending);
    Descriptor fd(::openat(page.folder.get(), journal.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        return {};
    auto discard = [&] {
        ::unlinkat(page.folder.get(), journal.c_str(), 0);
        return std::string();
    };
    struct stat created{};
    // One on another device than the page would never be applied.
    if (::fstat(fd.get(), &created) != 0 || created.st_dev != status.st_dev)
        return discard();
    // Owned as the page, so that its owner's next call can mend it; a caller
    // who may not give a file away keeps it as its own, which its own next
    // call mends.
    if ((created.st_uid != status.st_uid || created.st_gid != status.st_gid) &&
        ::fchown(fd.get(), status.st_uid, status.st_gid) != 0 && errno != EPERM)
        return discard();
    Header header{};
    std::memcpy(header.magic, magic, sizeof magic);
    header.device = status.st_dev;
    header.inode = status.st_ino;
    header.old_size = old.size();
    header.content_size = content.size();
    std::string head(reinterpret_cast<const char *>(&header), sizeof header);
    header.checksum = journal_checksum(std::string_view(head).substr(checked_from), old, content);
    std::memcpy(head.data() + offsetof(Header, checksum), &header.checksum, sizeof header.checksum);
    std::size_t written_head = 0;
    std::size_t written_old = 0;
    std::size_t written_content = 0;
    const auto old_at = static_cast<off_t>(head.size());
    // Readable by whoever may read the page; writable by its owner alone, as
    // one that others may write is never applied.
    const bool durable =
        ::fchmod(fd.get(), status.st_mode & 0644) == 0 && write_all(fd.get(), head, written_head) &&
        write_all(fd.get(), old, written_old, old_at) &&
        write_all(fd.get(), content, written_content, old_at + static_cast<off_t>(old.size())) &&
        ::fsync(fd.get()) == 0 && ::close(fd.release()) == 0;
    if (!durable)
        return discard();
    // The journal's name, too, must outlast a power cut before the page is touched.
    sync_folder(page);
    return journal;
}

void remove_journal(const Page &page, const std::string &journal) {
    ::unlinkat(page.folder.get(), journal.c_str(), 0);
    sync_folder(page);
}

Failure recover(const Page &page, std::vector<SetAside> &set_aside) {
    const std::string number = page_number(page.status);
    std::vector<std::string> journals;
    std::vector<std::string> temporaries;
    // A folder that cannot be listed holds nothing this call can find.
    const int listed = ::openat(page.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *listing = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (listing == nullptr && listed >= 0)
        ::close(listed);
    if (listing != nullptr) {
        while (const dirent *entry = ::readdir(listing)) {
            const bool journal = is_journal(entry->d_name, number);
            if (!journal && !is_temporary(entry->d_name, number))
                continue;
            // A name of the page itself may look like one of its files, too.
            struct stat status{};
            if (::fstatat(page.folder.get(), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
                same_file(status, page.status))
                continue;
            (journal ? journals : temporaries).emplace_back(entry->d_name);
        }
        ::closedir(listing);
    }
    for (const std::string &journal : journals) {
        if (Failure failed = settle_journal(page, journal, set_aside))
            return failed;
    }
    if (!journals.empty())
        sync_folder(page);
    for (const std::string &temporary : temporaries)
        ::unlinkat(page.folder.get(), temporary.c_str(), 0);
    return {};
}

} // namespace installer
