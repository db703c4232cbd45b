// A path from the root, as the file dialog gives it.
#pragma once

#include <string>

// The path from the root, as the file dialog gives it: a relative path is
// put after the current folder. Its ".." steps are kept, for the system to
// follow through symbolic links as the shell does. A path that cannot be
// made full (no current folder) stays as given.
std::string FullPath(const std::string& path);
