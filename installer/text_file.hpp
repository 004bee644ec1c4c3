// Whole-file text reading and rewriting, in the interpreter's text mode.
#pragma once

#include "python.hpp"

namespace installer {

// `with open(file_path, "r") as file: return file.readlines()`
py::object read_lines(py::handle file_path);

// Puts the concatenated lines in the place of the file's content, written as
// `open(file_path, "w").writelines(lines)` would write them. The content goes
// to a new file beside the old one first and replaces it in one rename; a
// file with other names, or one that the caller cannot replace so (a mount
// point, a folder it may not write, another owner), is written in place once
// the whole content is ready. A failure at any point
// leaves the old file whole and no new file behind.
void rewrite_lines(py::handle file_path, py::handle lines);

} // namespace installer
