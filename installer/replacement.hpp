// Putting new content in the place of the page's, so that a failure leaves the
// old content whole, and a kill at any moment the old content or the new one
// wherever a journal could be written.
#pragma once

#include "file_io.hpp"

namespace installer {

// The content goes to a new file in the page's folder, with the page's owner,
// permissions and extended attributes, which replaces it in one rename, once
// the page's name is seen to still be the locked file. A page with other
// names, or one that cannot be replaced so (a mount point, a folder the caller
// may not write, an owner the caller cannot give a file to, an attribute the
// caller may not set, a name that now stands for another file), is written
// over in place instead, after the old and the new content went to a journal
// beside it where one can be written. A failure leaves the old content whole
// and no new file behind.
Failure rewrite_page(const Page &page, std::string_view content);

} // namespace installer
