// The files a rewrite keeps beside the page while it works: a temporary that
// is to replace the page, or a journal of an in-place write. Their names show
// whose they are: the start of the page's name, then its device and file
// numbers. A call that finds such files left by a killed call first mends the
// page with them and then removes them.
#pragma once

#include "file_io.hpp"

#include <vector>

namespace installer {

// A fresh name, in the page's folder, for a temporary that is to replace it.
std::string temporary_name(const Page &page);

// Writes what the page holds and what it is about to get to a journal beside
// it, owned as the page is, and makes it durable before the page is touched.
// Empty, with nothing left behind, when no journal can be written there (a
// full disk, a folder that takes no new file, a page mounted from another
// file system).
std::string write_journal(const Page &page, const struct stat &status, std::string_view old,
                          std::string_view content);

// Removes the journal once the page durably holds its content or the old one.
void remove_journal(const Page &page, const std::string &journal);

// A file named as one of the page's journals that is not applied, nor
// removed, as it may not be one: the caller is told.
struct SetAside {
    std::string file;
    std::string moved_to; // empty when it could not be moved aside
    const char *reason;
};

// Run under the page's lock, before the page is read: a journal that a killed
// call left while the page was being written over puts its content into the
// page, and then every journal and temporary such calls left for the page is
// removed. A journal is applied only while the page holds what it records the
// page held, or a torn mix of that and its content.
Failure recover(const Page &page, std::vector<SetAside> &set_aside);

} // namespace installer
