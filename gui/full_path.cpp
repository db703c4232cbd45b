// A path from the root, as the file dialog gives it.
#include "gui/full_path.h"

#include <filesystem>
#include <system_error>

std::string FullPath(const std::string& path) {
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(path, error);
    return error ? path : full.string();
}
