// One caller at a time per file, across threads and processes.
#pragma once

#include "python.hpp"

#include <sys/types.h>
#include <utility>

namespace installer {

// Holds the advisory lock (`flock`) of the file at `file_path` for its
// lifetime, so that a read and the rewrite that follows it see no other
// patch in between. Refuses, before anything is opened, what `open` would
// block on or refuse: a missing file, a FIFO, a device, a folder. The lock is
// taken on the file itself, no lock file is left behind; a thread that holds
// it already gets it again at once. Once it holds the lock, it mends the file
// with what killed calls left beside it and removes that (`recover`).
class FileLock {
  public:
    explicit FileLock(py::handle file_path);
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;
    ~FileLock();

    // Lets go of the lock before the end of its lifetime. The descriptor is
    // closed without the GIL: once a rewrite has put a new file in the page's
    // place, it is the old file's last, and closing it frees the old content's
    // cache, which takes tens of milliseconds for a large page.
    void unlock();

  private:
    // The descriptor to close, -1 when there is none; the lock counts as let go.
    int released();

    int fd_ = -1; // -1 when an outer lock of this thread covers the file
    std::pair<dev_t, ino_t> id_{};
};

} // namespace installer
