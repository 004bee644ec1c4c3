#include "journal.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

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

// ".<the name's first 32 bytes>.<file number>": a short stem keeps every name
// within the file system's limit, and the number tells pages of one stem apart.
std::string tag(const std::string &target, ino_t page) {
    return "." + target.substr(target.rfind('/') + 1, 32) + "." + hex(page);
}

constexpr std::string_view journal_ending = ".journal";
constexpr std::string_view temporary_ending = ".tmp";

bool ends_as(std::string_view name, std::string_view ending) {
    return name.size() > ending.size() && name.substr(name.size() - ending.size()) == ending;
}

bool tagged(std::string_view stem, const std::string &number) {
    const std::string ending = "." + number;
    return stem.size() > ending.size() + 1 && stem.front() == '.' && ends_as(stem, ending);
}

// Whether `name` is "<tag>.journal" or "<tag>.<16 hex digits>.tmp", with the
// file number `number` in the tag.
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

// A journal is its header, the page's name and the content. The checksum
// covers everything after it, so a journal cut short or never made durable
// shows as incomplete.
struct Header {
    char magic[8];
    std::uint64_t checksum;
    std::uint64_t name_size;
    std::uint64_t content_size;
};
constexpr char magic[8] = {'P', 'A', 'G', 'E', 'J', 'R', 'N', '1'};
constexpr std::size_t checked_from = offsetof(Header, name_size);

// Not for security: a fast word-wise hash that no cut or zeroed stretch passes.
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

std::uint64_t journal_checksum(std::string_view sizes, std::string_view name,
                               std::string_view content) {
    return checksum(content, checksum(name, checksum(sizes, 0)));
}

// The page's name and content in a complete journal; false for an incomplete one.
bool parsed(const std::string &journal, std::string_view &name, std::string_view &content) {
    Header header{};
    if (journal.size() < sizeof header)
        return false;
    std::memcpy(&header, journal.data(), sizeof header);
    const std::string_view body = std::string_view(journal).substr(sizeof header);
    if (std::memcmp(header.magic, magic, sizeof magic) != 0 || header.name_size > body.size() ||
        header.content_size != body.size() - header.name_size)
        return false;
    name = body.substr(0, header.name_size);
    content = body.substr(header.name_size);
    const std::string_view sizes =
        std::string_view(journal).substr(checked_from, sizeof header - checked_from);
    return header.checksum == journal_checksum(sizes, name, content);
}

// Whether the journal's page, by the name it gives, is the locked page.
bool names_page(const std::string &folder, std::string_view name, ino_t page) {
    struct stat status{};
    return name.find('/') == std::string_view::npos &&
           ::stat((folder + std::string(name)).c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           status.st_ino == page;
}

// Finishes the in-place write that a complete journal of the page records.
Failure complete(const std::string &target, std::string_view content) {
    Descriptor fd(-1);
    struct stat status{};
    std::size_t written = 0;
    if (open_page(target, O_WRONLY, fd, status) || !write_all(fd.get(), content, written) ||
        ::ftruncate(fd.get(), static_cast<off_t>(content.size())) != 0 || ::fsync(fd.get()) != 0)
        return Failure::of_page();
    return {};
}

// Mends the page with the journal at `path` if it is complete and the page's,
// then removes it. A complete journal that stays would put its content back
// into the page at a later call, over whatever came since: the call fails then.
Failure settle_journal(const std::string &path, const std::string &target,
                       const std::string &folder, ino_t page) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0)
        return errno == ENOENT ? Failure{} : Failure::of_file(path);
    struct stat status{};
    if (::fstat(fd.get(), &status) != 0)
        return Failure::of_file(path);
    if (!S_ISREG(status.st_mode))
        return {};
    std::string journal;
    if (!read_all(fd.get(), journal))
        return Failure::of_file(path);
    std::string_view name;
    std::string_view content;
    const bool applies = parsed(journal, name, content) && names_page(folder, name, page);
    if (applies) {
        if (Failure failed = complete(target, content))
            return failed;
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT && applies)
        return Failure::of_file(path);
    return {};
}

} // namespace

std::string temporary_name(const std::string &target, ino_t page) {
    return folder_of(target) + tag(target, page) + "." + random_hex() +
           std::string(temporary_ending);
}

std::string write_journal(const std::string &target, const struct stat &page,
                          std::string_view content) {
    const std::string folder = folder_of(target);
    const std::string journal = folder + tag(target, page.st_ino) + std::string(journal_ending);
    Descriptor fd(::open(journal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        return {};
    const std::string name = target.substr(target.rfind('/') + 1);
    Header header{};
    std::memcpy(header.magic, magic, sizeof magic);
    header.name_size = name.size();
    header.content_size = content.size();
    std::string head(reinterpret_cast<const char *>(&header), sizeof header);
    header.checksum = journal_checksum(std::string_view(head).substr(checked_from), name, content);
    std::memcpy(head.data() + offsetof(Header, checksum), &header.checksum, sizeof header.checksum);
    head += name;
    std::size_t written = 0;
    std::size_t written_content = 0;
    // Whoever may write the page may need to read the journal to mend it.
    const bool durable =
        ::fchmod(fd.get(), page.st_mode & 0666) == 0 && write_all(fd.get(), head, written) &&
        write_all(fd.get(), content, written_content, static_cast<off_t>(head.size())) &&
        ::fsync(fd.get()) == 0 && ::close(fd.release()) == 0;
    if (!durable) {
        ::unlink(journal.c_str());
        return {};
    }
    // The journal's name, too, must outlast a power cut before the page is touched.
    sync_folder(folder);
    return journal;
}

void remove_journal(const std::string &journal) {
    ::unlink(journal.c_str());
    sync_folder(folder_of(journal));
}

Failure recover(const std::string &path, ino_t page) {
    std::string target;
    if (!resolved(path, target))
        return Failure::of_page();
    const std::string folder = folder_of(target);
    const std::string number = hex(page);
    std::vector<std::string> journals;
    std::vector<std::string> temporaries;
    // A folder that cannot be listed holds nothing this call can find.
    if (DIR *listing = ::opendir(folder.c_str())) {
        while (const dirent *entry = ::readdir(listing)) {
            const bool journal = is_journal(entry->d_name, number);
            if (!journal && !is_temporary(entry->d_name, number))
                continue;
            // A name of the page itself may look like one of its files, too.
            struct stat status{};
            const std::string file = folder + entry->d_name;
            if (::lstat(file.c_str(), &status) != 0 || status.st_ino == page)
                continue;
            (journal ? journals : temporaries).push_back(file);
        }
        ::closedir(listing);
    }
    for (const std::string &journal : journals) {
        if (Failure failed = settle_journal(journal, target, folder, page))
            return failed;
    }
    if (!journals.empty())
        sync_folder(folder);
    for (const std::string &temporary : temporaries)
        ::unlink(temporary.c_str());
    return {};
}

} // namespace installer
