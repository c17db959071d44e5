// Writing a tool's output whole or not at all.
#pragma once

#include <string>

// Writes `text` to `path` through a temporary file beside it and renames it
// into place, so that an interrupted or failed run leaves no half-written
// file. On failure prints "path:0: what is wrong" on standard error, removes
// the temporary file and returns false.
bool write_atomically(const std::string &path, const std::string &text);
