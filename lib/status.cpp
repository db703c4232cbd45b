// The library's version, its statuses' names and its own memory.
#include <cstdlib>

#include "pigmo.h"

extern "C" {

// Plain C entry points that need no handle: two return fixed text that the caller must not free,
// and one releases memory.
const char* pigmo_version(void) { return PIGMO_VERSION_STRING; }

const char* pigmo_strerror(int status) {
    switch (status) {
    case PIGMO_OK: return "success";
    case PIGMO_EINVAL: return "invalid argument";
    case PIGMO_ELIMIT: return "image over the limits";
    case PIGMO_ENOMEM: return "not enough memory";
    case PIGMO_EREAD: return "cannot read the image";
    case PIGMO_EWRITE: return "cannot write the image";
    case PIGMO_ENOIMAGE: return "the result holds no image";
    case PIGMO_EINTERNAL: return "internal error";
    case PIGMO_ECANCELED: return "cancelled";
    // Any other number still gets text, so the result is never null.
    default: return "unknown status";
    }
}

// Pairs with malloc's family, not with new; null is allowed.
void pigmo_free(void* memory) { std::free(memory); }

}  // extern "C"
