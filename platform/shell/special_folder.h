// Paths of the user's special folders.
#pragma once

constexpr int CSIDL_MYPICTURES = 0x27;
constexpr int MAX_PATH = 260;

// Writes the folder's path (UTF-8, NUL-terminated) into `path`, a buffer of
// MAX_PATH bytes. CSIDL_MYPICTURES is XDG_PICTURES_DIR from user-dirs.dirs
// in $XDG_CONFIG_HOME (or ~/.config), else $HOME/Pictures. With `create`
// a missing folder is made; without, a missing folder fails. On failure,
// also for a path that does not fit, `path` is left empty.
bool SHGetSpecialFolderPathW(void* owner, char* path, int csidl, bool create);
