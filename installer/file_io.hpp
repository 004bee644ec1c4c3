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

// Opens the page with `flags` as `open` would, and refuses what is not a regular file.
Failure open_page(const std::string &path, int flags, Descriptor &fd, struct stat &status);

// The path through every symbolic link, so that a link stays and its target
// gets the new content; false, with `errno`, when there is none.
bool resolved(const std::string &path, std::string &target);

// Writes `content` at `offset` on; `written` tells how much of it got there.
bool write_all(int fd, std::string_view content, std::size_t &written, off_t offset = 0);

// Reads from the descriptor's position to the end of the file.
bool read_all(int fd, std::string &content);

// The whole file at `path`, read in one open as `open(path, "rb").read()` reads it.
Failure read_file(const std::string &path, std::string &content);

// Makes the folder's latest changes of names durable; a folder that cannot be
// synced only delays that.
void sync_folder(const std::string &folder);

// The folder of a resolved path, with its final slash.
std::string folder_of(const std::string &target);

} // namespace installer
