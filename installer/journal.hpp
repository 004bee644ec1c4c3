// The files a rewrite keeps beside the page while it works: a temporary that
// is to replace the page, or a journal of the content that an in-place write
// is putting into it. Their names show whose they are: the start of the
// page's name, then its file number. A call that finds such files left by a
// killed call first mends the page with them and then removes them.
#pragma once

#include "file_io.hpp"

#include <sys/types.h>

namespace installer {

// A fresh name for a temporary of the page at the resolved path `target`.
std::string temporary_name(const std::string &target, ino_t page);

// Writes the content the page is about to get to a journal beside it, with
// its length and checksum, and makes it durable before the page is touched.
// Empty, with nothing left behind, when no journal can be written there (a
// full disk, a folder that takes no new file).
std::string write_journal(const std::string &target, const struct stat &page,
                          std::string_view content);

// Removes the journal once the page durably holds its content or the old one.
void remove_journal(const std::string &journal);

// Run under the page's lock, before the page is read: a complete journal that
// a killed call left puts its content into the page, and then every journal
// and temporary such calls left for the page is removed.
Failure recover(const std::string &path, ino_t page);

} // namespace installer
