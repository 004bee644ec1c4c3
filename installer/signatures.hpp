// The parameters of the module's five functions, for their argument binding
// and their text signatures alike, and the deletion functions' docs.
#pragma once

#include "python.hpp"

namespace installer {

constexpr auto insertion_signature(const char *function) {
    return signature(name_texts, function, {{"file_path"}, {"code_to_add"}, {"target_line"}});
}
inline constexpr auto add_code_after_line_signature = insertion_signature("add_code_after_line");
inline constexpr auto add_code_after_two_lines_signature =
    insertion_signature("add_code_after_two_lines");
inline constexpr auto add_code_after_three_lines_signature =
    insertion_signature("add_code_after_three_lines");

constexpr auto deletion_signature(const char *function) {
    return signature(name_texts, function, {{"file_path"}, {"start_markers"}});
}
inline constexpr auto delete_blocks_from_html_file_signature =
    deletion_signature("delete_blocks_from_html_file");
inline constexpr auto delete_blocks_from_js_file_signature =
    deletion_signature("delete_blocks_from_js_file");

// The host's own texts, word for word.
inline constexpr char delete_blocks_from_html_file_doc[] =
    "\n    Removes all blocks of code in an HTML file starting with any marker in start_markers\n"
    "    until the corresponding closing tag.\n    \n"
    "    :param file_path: Path to the HTML file.\n"
    "    :param start_markers: List of start markers that signify the beginning of a block to "
    "remove.\n    ";
// A named array, since a string literal cannot itself be a template argument.
inline constexpr char delete_blocks_from_js_file_doc[] =
    "\n    Removes all blocks of code in a file starting with any marker in start_markers until "
    "the next closing brace.\n    \n"
    "    :param file_path: Path to the JavaScript file.\n"
    "    :param start_markers: List of start markers that signify the beginning of a block to "
    "remove.\n    ";

} // namespace installer
