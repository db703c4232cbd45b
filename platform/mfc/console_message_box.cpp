// The console program's message box: the text on standard error.
#include <cstdio>

#include "platform/mfc/message_box.h"

// A console program has no window to show the box in: the text goes to
// standard error, where scripts keep it apart from the tool's own output.
int AfxMessageBox(const char* text, std::uint32_t, std::uint32_t) {
    std::fputs(text, stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    return IDOK;
}
