// One caller at a time per file, across threads and processes.
#pragma once

#include "file_io.hpp"
#include "python.hpp"

#include <memory>

namespace installer {

// Holds the advisory lock (`flock`) of the file at `file_path` for its
// lifetime, so that a read and the rewrite that follows it see no other
// patch in between. Refuses, before anything is opened for reading or
// writing, what `open` would block on or refuse: a missing file, a FIFO, a
// device, a folder. The lock is taken on the file itself, no lock file is left
// behind; a thread that holds it already gets it again at once, and a lock
// held elsewhere is waited for a few seconds at most (TimeoutError). Once it
// holds the lock, it mends the file with what killed calls left beside it and
// removes that (`recover`), and warns of what it set aside there.
class FileLock {
  public:
    explicit FileLock(py::handle file_path);
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;
    ~FileLock();

    // The file locked, which the patch reads and writes, whatever the path
    // names by then.
    const Page &page() const { return *page_; }

    // Lets go of the lock before the end of its lifetime, closing the page
    // without the GIL.
    void unlock();

  private:
    // The page to close, empty when an outer lock of this thread covers it;
    // the lock counts as let go.
    std::unique_ptr<Page> released();

    std::unique_ptr<Page> owned_; // empty when an outer lock of this thread covers the file
    const Page *page_ = nullptr;
};

} // namespace installer
