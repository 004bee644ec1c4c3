// The operating system's side of the file handling: paths, descriptors and
// their errors, raised as the interpreter raises them.
#pragma once

#include "python.hpp"

#include <string>
#include <utility>

namespace installer {

// A path as the bytes the system calls take.
std::string path_bytes(py::handle file_path);

// The OSError subclass that `errno` stands for, naming the file as the
// interpreter names it in its own errors (`os.fspath`).
[[noreturn]] void raise_errno(py::handle file_path);

// Refuses a FIFO, a device or a socket, which a patch would block on or break.
[[noreturn]] void refuse_irregular(py::handle file_path);

// The interpreter's form of a path of bytes, for the errors about it.
py::object decoded(const std::string &path);

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor();
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

} // namespace installer
