/* libpigmo: true-colour pixels, transparency included, reduced to at most
 * 256 colours whose palette carries alpha, and written as 8-bit palette PNG.
 *
 * Three kinds of handle, each used by one thread at a time; different
 * handles may be used from many threads at once. Nothing needs starting.
 *   pigmo_settings  what a job may do: alpha threshold, threads, limits,
 *                   compression effort
 *   pigmo_image     a view of the caller's rows; the pixels are not copied
 *                   (RGBA, BGRA and RGB rows are all read as they lie)
 *   pigmo_result    a palette and one index a pixel
 *
 * Every call that can fail returns a pigmo_status; pigmo_strerror names it,
 * and the handle the failure concerns keeps a sentence on what happened
 * (pigmo_settings_reason, pigmo_image_reason, pigmo_result_reason).
 * The same pixels and settings give the same palette, indices and PNG bytes
 * for any thread count. */
#ifndef PIGMO_H
#define PIGMO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__) && !defined(PIGMO_STATIC)
#define PIGMO_API __attribute__((visibility("default")))
#else
#define PIGMO_API
#endif

#define PIGMO_VERSION_MAJOR 1
#define PIGMO_VERSION_MINOR 0
#define PIGMO_VERSION_PATCH 0
#define PIGMO_VERSION_STRING "1.0.0"

enum pigmo_status {
    PIGMO_OK = 0,
    PIGMO_EINVAL = 1,   /* a bad argument: null pointer, size, stride, value out of range */
    PIGMO_ELIMIT = 2,   /* the image is over the pixel or side limit */
    PIGMO_ENOMEM = 3,   /* not enough memory */
    PIGMO_EREAD = 4,    /* an input file cannot be read or decoded */
    PIGMO_EWRITE = 5,   /* an output cannot be written */
    PIGMO_ENOIMAGE = 6, /* the result holds no image yet */
    PIGMO_EINTERNAL = 7, /* a fault of the library itself */
    PIGMO_ECANCELED = 8  /* the settings' progress callback asked to stop */
};

enum pigmo_layout {
    PIGMO_LAYOUT_RGBA = 1, /* bytes red, green, blue, alpha; straight alpha */
    PIGMO_LAYOUT_BGRA = 2, /* bytes blue, green, red, alpha: a little-endian 0xAARRGGBB word */
    PIGMO_LAYOUT_RGB = 3   /* bytes red, green, blue: opaque, the result of RGBA with alpha 255 */
};

/* Limits never raise the built-in ones. */
#define PIGMO_MAX_SIDE 65535u                  /* pixels a side */
#define PIGMO_MAX_PIXELS 1073741823ull         /* 2^30 - 1 pixels in all */
#define PIGMO_MAX_THREADS 1024u
#define PIGMO_COMPRESSION_DEFAULT (-1)         /* the console tool's own effort */
#define PIGMO_COMPRESSION_MAX 12
#define PIGMO_MAX_REFINE 64                    /* refinement passes */
#define PIGMO_MIN_COLORS 2                     /* palette entries, the transparent one included */
#define PIGMO_MAX_COLORS 256
#define PIGMO_MAX_DITHER 100                   /* hundredths of the error passed on */

typedef struct pigmo_settings pigmo_settings;
typedef struct pigmo_image pigmo_image;
typedef struct pigmo_result pigmo_result;

/* The library's version, "1.0.0", as it runs (the macros: as compiled). */
PIGMO_API const char *pigmo_version(void);

/* A short text for a status, "unknown status" for a value not listed. */
PIGMO_API const char *pigmo_strerror(int status);

/* Frees memory the library handed out (pigmo_write_png_memory); null is fine. */
PIGMO_API void pigmo_free(void *memory);

/* The file name suffixes of the formats pigmo_convert_file reads, in lower
 * case with their dot, separated by single spaces (".bmp .dib ... .webp").
 * The format is found from a file's content, never from its name: these
 * are only the names such files usually carry. Never null; the same text
 * for the life of the process (empty only when memory ran out for it). */
PIGMO_API const char *pigmo_input_suffixes(void);

/* Settings. pigmo_settings_new gives null only when memory runs out.
 * Defaults: alpha threshold 1, threads 0 (as many as the CPUs this thread
 * may run on), the built-in limits, the default compression. Setters
 * validate; a refused value leaves the setting as it was. */
PIGMO_API pigmo_settings *pigmo_settings_new(void);
PIGMO_API void pigmo_settings_free(pigmo_settings *settings);
/* Pixels of alpha at or below this (0 to 255) take the transparent entry. */
PIGMO_API int pigmo_set_alpha_threshold(pigmo_settings *settings, int threshold);
/* 0 for all allowed CPUs, else 1 to PIGMO_MAX_THREADS (capped by the CPUs). */
PIGMO_API int pigmo_set_threads(pigmo_settings *settings, int threads);
/* 1 to PIGMO_MAX_PIXELS; images of more pixels are refused before any allocation. */
PIGMO_API int pigmo_set_max_pixels(pigmo_settings *settings, uint64_t pixels);
/* 1 to PIGMO_MAX_SIDE; wider or taller images are refused before any allocation. */
PIGMO_API int pigmo_set_max_side(pigmo_settings *settings, uint32_t side);
/* PNG effort: PIGMO_COMPRESSION_DEFAULT, or a level 0 (stored) to
 * PIGMO_COMPRESSION_MAX. Each level's bytes are the same for any thread count. */
PIGMO_API int pigmo_set_compression(pigmo_settings *settings, int level);
/* Beyond the default palette; at their defaults (0, 256, 0) the output is
 * the default one, bit for bit, and each setting gives the same bits for
 * any thread count and either layout.
 * refine: 0 to PIGMO_MAX_REFINE passes that move the palette toward the
 * image's own colours (weighted k-means over its distinct colours, in
 * premultiplied space), stopping early once nothing changes; 8 is the
 * recommended level. */
PIGMO_API int pigmo_set_refine(pigmo_settings *settings, int passes);
PIGMO_API int pigmo_get_refine(const pigmo_settings *settings, int *passes);
/* PIGMO_MIN_COLORS to PIGMO_MAX_COLORS palette entries at most, the
 * transparent last one included. */
PIGMO_API int pigmo_set_max_colors(pigmo_settings *settings, int colors);
PIGMO_API int pigmo_get_max_colors(const pigmo_settings *settings, int *colors);
/* Error diffusion in the mapping: 0 (none) to PIGMO_MAX_DITHER, the
 * hundredths of each pixel's error passed on to its neighbours. */
PIGMO_API int pigmo_set_dither(pigmo_settings *settings, int strength);
PIGMO_API int pigmo_get_dither(const pigmo_settings *settings, int *strength);
/* Progress and cancellation. During pigmo_quantize, pigmo_convert_file and
 * the PNG writers, progress(user, done) is called on the calling thread
 * every few milliseconds of work (and between the call's steps), done being
 * the share of the call's work done, 0 to 1, never less than the time
 * before. A nonzero return stops the call soon after, within a band of rows
 * or a piece of the PNG: it returns PIGMO_ECANCELED, the result holds no
 * image and no file is written (an existing one is left as it was). The
 * callback must not use the handles of the call. Null (the default) for
 * none; the output is the same with or without one. */
typedef int (*pigmo_progress)(void *user, double done);
PIGMO_API int pigmo_set_progress(pigmo_settings *settings, pigmo_progress progress, void *user);
PIGMO_API const char *pigmo_settings_reason(const pigmo_settings *settings);

/* An image over the caller's rows, which must stay valid and unchanged
 * while a pigmo_quantize on it runs. stride is the distance in bytes from
 * one row's start to the next: at least 4 * width (3 * width for RGB). */
PIGMO_API pigmo_image *pigmo_image_new(void);
PIGMO_API void pigmo_image_free(pigmo_image *image);
PIGMO_API int pigmo_image_set_rows(pigmo_image *image, const void *pixels, uint32_t width, uint32_t height,
                                   size_t stride, int layout);
PIGMO_API const char *pigmo_image_reason(const pigmo_image *image);

/* Results. A result holds the last image quantized into it, and the working
 * memory of that run for the next one (about twice what the image needed at
 * most); settings keep the threads their calls started. Keep both to
 * quantize image after image. */
PIGMO_API pigmo_result *pigmo_result_new(void);
PIGMO_API void pigmo_result_free(pigmo_result *result);
PIGMO_API const char *pigmo_result_reason(const pigmo_result *result);

/* Quantizes the image into the result (null settings: the defaults). On
 * failure the result holds no image. */
PIGMO_API int pigmo_quantize(pigmo_result *result, const pigmo_settings *settings, const pigmo_image *image);

/* What PigmoCmd does: reads any supported file, writes the palette PNG,
 * the input's colour description kept. The result then holds the image. */
PIGMO_API int pigmo_convert_file(pigmo_result *result, const pigmo_settings *settings, const char *input_path,
                                 const char *output_path);

PIGMO_API int pigmo_result_size(const pigmo_result *result, uint32_t *width, uint32_t *height);
/* The palette's entries, 2 to 256; the last is fully transparent (0, 0, 0, 0). */
PIGMO_API int pigmo_result_palette_count(const pigmo_result *result, uint32_t *count);
/* Writes count entries of red, green, blue, alpha into rgba; size is the
 * buffer's length in bytes, at least 4 * count. */
PIGMO_API int pigmo_result_palette(const pigmo_result *result, uint8_t *rgba, size_t size);
/* Writes height rows of width indices, stride bytes apart (at least width),
 * into a buffer of size bytes. */
PIGMO_API int pigmo_result_indices(const pigmo_result *result, uint8_t *indices, size_t stride, size_t size);
/* The indices as the result holds them: rows of width bytes, no padding;
 * valid until the result changes or is freed. */
PIGMO_API int pigmo_result_indices_view(const pigmo_result *result, const uint8_t **indices);

/* The result as a palette PNG file, replaced only when complete (a failed
 * save leaves an existing file untouched), with the settings' compression
 * and thread count (null settings: the defaults). */
PIGMO_API int pigmo_write_png_file(pigmo_result *result, const pigmo_settings *settings, const char *path);
/* The same PNG in memory: *png is freed with pigmo_free. */
PIGMO_API int pigmo_write_png_memory(pigmo_result *result, const pigmo_settings *settings, void **png,
                                     size_t *size);

#ifdef __cplusplus
}
#endif

#endif /* PIGMO_H */
