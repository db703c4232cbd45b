// Owners of the library's handles, so that every path out of a call,
// an exception included, frees what the call made.
#pragma once

#include <memory>

#include "pigmo.h"

namespace pigmo_python {

struct SettingsFree {
    void operator()(pigmo_settings* settings) const { pigmo_settings_free(settings); }
};
struct ImageFree {
    void operator()(pigmo_image* image) const { pigmo_image_free(image); }
};
struct ResultFree {
    void operator()(pigmo_result* result) const { pigmo_result_free(result); }
};

using Settings = std::unique_ptr<pigmo_settings, SettingsFree>;
using Image = std::unique_ptr<pigmo_image, ImageFree>;
using Result = std::unique_ptr<pigmo_result, ResultFree>;

}  // namespace pigmo_python
