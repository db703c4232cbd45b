// Paths of the user's special folders.
#include "platform/shell/special_folder.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include <sys/stat.h>

namespace {

// Finds the user's pictures folder from the environment and user-dirs.dirs. PicturesFromUserDirs
// scans that file and has ParseValue decode each matching entry; without a usable one,
// SHGetSpecialFolderPathW falls back to a folder under HOME. The path is copied out only after its
// length and existence are checked. Unset variables read as empty strings, so both cases are
// treated alike.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The value of `KEY="..."` in user-dirs.dirs: "$HOME/..." or an absolute
// path, with backslash escapes; anything else is not a path.
std::optional<std::string> ParseValue(const std::string& quoted, const std::string& home) {
    // A single quote character would match as both front and back; the length test rejects it and
    // keeps size() - 2 from wrapping.
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return std::nullopt;
    std::string raw = quoted.substr(1, quoted.size() - 2);
    std::string value;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
        value += raw[i];
    }
    // $HOME must be the whole first component: with home /home/u, $HOME/Pics becomes /home/u/Pics,
    // while $HOMER/Pics is refused below for lacking a leading slash.
    if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
        if (home.empty()) return std::nullopt;
        return home + value.substr(5);
    }
    if (!value.empty() && value.front() == '/') return value;
    return std::nullopt;
}

std::optional<std::string> PicturesFromUserDirs(const std::string& home) {
    std::string config = Environment("XDG_CONFIG_HOME");
    if (config.empty() || config.front() != '/') {
        if (home.empty()) return std::nullopt;
        config = home + "/.config";
    }
    std::ifstream file(config + "/user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_PICTURES_DIR=";
    std::optional<std::string> found;
    while (std::getline(file, line)) {
        std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        if (line.compare(start, key.size(), key) != 0) continue;
        std::string quoted = line.substr(start + key.size());
        // If only blanks remain, npos + 1 wraps to 0 and the whole string is erased.
        quoted.erase(quoted.find_last_not_of(" \t\r") + 1);
        // The last matching line decides, even when its value is unusable and clears an earlier
        // good one.
        found = ParseValue(quoted, home);
    }
    return found;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool SHGetSpecialFolderPathW(void*, char* path, int csidl, bool create) {
    if (!path) return false;
    path[0] = '\0';
    if (csidl != CSIDL_MYPICTURES) return false;

    std::string home = Environment("HOME");
    std::optional<std::string> folder = PicturesFromUserDirs(home);
    if (!folder) {
        if (home.empty()) return false;
        folder = home + "/Pictures";
    }
    while (folder->size() > 1 && folder->back() == '/') folder->pop_back();
    // Leaves room for the NUL: 259 bytes fit, 260 do not.
    if (folder->size() >= static_cast<std::size_t>(MAX_PATH)) return false;
    // mkdir makes only the last component, so a missing parent is a failure too.
    if (!IsDirectory(*folder) && !(create && ::mkdir(folder->c_str(), 0700) == 0)) return false;
    std::memcpy(path, folder->c_str(), folder->size() + 1);
    return true;
}
