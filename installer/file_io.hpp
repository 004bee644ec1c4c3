// The plain file-system side of a patch. It runs without the GIL, so that
// other threads go on meanwhile, and therefore touches no Python object.
#pragma once

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <utility>

namespace installer {

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor();
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd);

  private:
    int fd_;
};

// Why a step failed, for the interpreter's side to raise it.
struct Failure {
    enum class About {
        nothing,   // no failure
        page,      // the page, named as the caller named it
        file,      // another file beside it, `file`
        content,   // the write of the content, named as a failing stream write names it: not at all
        irregular, // the page is not a regular file
    };
    About about = About::nothing;
    int error = 0;
    std::string file;

    explicit operator bool() const { return about != About::nothing; }
    // These take `errno` as the error.
    static Failure of_page() { return {About::page, errno, {}}; }
    static Failure of_file(std::string path) { return {About::file, errno, std::move(path)}; }
    static Failure of_content() { return {About::content, errno, {}}; }
};

// Refuses a folder as opening it for writing does, and a FIFO, a device or a
// socket, which a patch would block on or break.
Failure irregularity(const struct stat &status);

// The page as its lock took it: the folder it lay in, opened once, its name
// there and the file itself. Every step after the lock works on these, never
// on a path, which anyone who may rename files in the folder can point
// elsewhere meanwhile.
struct Page {
    Descriptor folder{-1};   // O_PATH: enough to name files in it
    std::string folder_path; // with its final slash, for messages only
    std::string name;
    Descriptor file{-1};   // for reading, and for writing where the caller may
    int write_refusal = 0; // why opening it for writing failed, else 0
    struct stat status{};  // when it was locked
};

bool same_file(const struct stat &one, const struct stat &other);

// Whether the page's name in its folder is still the locked file itself.
bool names_page(const Page &page);

// Finds the file `name` in the folder `at` (AT_FDCWD: a path), following
// symbolic links in the kernel unless `flags` holds O_NOFOLLOW, and opens it for
// naming only (O_PATH): a FIFO's or a device's own open does not run, so its
// type can be known before anything opens it. -1, with `errno`, when there is none.
int find_file(int at, const char *name, int flags = 0);

// Opens, with `flags`, the file that `found` (from find_file) stands for, through the kernel's
// link for that descriptor (/proc/self/fd), so never a file put in its place
// since; checked to be the file of `status`. -1, with `errno`, when it cannot:
// ESTALE where /proc gives another file.
int reopened(int found, const struct stat &status, int flags);

// The path of the file open at `fd`, as the kernel resolved it: through every
// symbolic link, so that a link stays and its target gets the new content.
// False, with `errno`, when there is none.
bool path_of(int fd, std::string &path);

// Writes `content` at `offset` on; `written` tells how much of it got there.
bool write_all(int fd, std::string_view content, std::size_t &written, off_t offset = 0);

// Appends up to `size` bytes from `offset` on, fewer only at the end of the file.
bool read_at(int fd, off_t offset, std::size_t size, std::string &content);

// The page's whole content, as `open(path, "rb").read()` reads it.
Failure read_page(const Page &page, std::string &content);

// Makes the folder's latest changes of names durable; a folder that cannot be
// synced only delays that.
void sync_folder(const Page &page);

// The folder of a resolved path, with its final slash.
std::string folder_of(const std::string &target);

} // namespace installer
