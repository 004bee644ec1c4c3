// Putting new content in the place of the page's, so that a failure or a kill
// at any moment leaves the old content or the new one.
#pragma once

#include "file_io.hpp"

namespace installer {

// The content goes to a new file beside the page, with the page's owner,
// permissions and extended attributes, which replaces it in one rename. A page
// with other names, or one that cannot be replaced so (a mount point, a folder
// the caller may not write, an owner the caller cannot give a file to, an
// attribute the caller may not set), is written over in place instead, after
// the new content went to a journal beside it. A failure leaves the old
// content whole and no new file behind.
Failure rewrite_page(const std::string &path, std::string_view content);

} // namespace installer
