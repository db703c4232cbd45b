/* A program of the library's users, in C99: it is compiled against the
 * installed header and library only. It quantizes a 3 x 2 image made here
 * and checks the palette, the indices and the PNG against values worked out
 * by hand:
 *
 *   row 0: red (255, 0, 0, 255), blue (0, 0, 255, 255), grey of alpha 1
 *   row 1: red (250, 0, 0, 255), blue (0, 0, 255, 255), red (255, 0, 0, 255)
 *
 * The grey pixel is at the default alpha threshold: transparent. The three
 * reds share one cell, and so do the two blues. The first cut parts reds
 * from blues; cutting the blue axis scores 260100 + 1162825 / 3.0f
 * (647708.375 in single precision) against the red axis's
 * 260100 + 1162825 / 3 in integers (647708), so the blue axis wins and the
 * lower box, listed first, is the reds'. No box of one cell can be cut
 * again: two colours. The reds' mean is (253, 0, 0, 255), truncated from
 * red 760 / 3; the transparent entry comes last. */
#include <pigmo.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

enum { WIDTH = 3, HEIGHT = 2, STRIDE = 16 };

static const uint8_t expected_palette[3][4] = {{253, 0, 0, 255}, {0, 0, 255, 255}, {0, 0, 0, 0}};
static const uint8_t expected_indices[HEIGHT][WIDTH] = {{0, 1, 2}, {0, 1, 0}};

static int failures = 0;
static const char *layout_name = "RGBA";

static void check(int ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "two_colours (%s rows): %s\n", layout_name, what);
        failures++;
    }
}

/* The rows in the given layout, 16 bytes apart: 4 bytes of padding a row
 * that the library must not read as pixels. */
static void make_rows(uint8_t rows[HEIGHT][STRIDE], int layout)
{
    static const uint8_t rgba[HEIGHT][WIDTH][4] = {
        {{255, 0, 0, 255}, {0, 0, 255, 255}, {9, 9, 9, 1}},
        {{250, 0, 0, 255}, {0, 0, 255, 255}, {255, 0, 0, 255}}};
    memset(rows, 0x7f, HEIGHT * STRIDE);
    for (int y = 0; y < HEIGHT; y++)
        for (int x = 0; x < WIDTH; x++) {
            const uint8_t *p = rgba[y][x];
            uint8_t *q = &rows[y][4 * x];
            q[0] = layout == PIGMO_LAYOUT_RGBA ? p[0] : p[2];
            q[1] = p[1];
            q[2] = layout == PIGMO_LAYOUT_RGBA ? p[2] : p[0];
            q[3] = p[3];
        }
}

static uint32_t read_be32(const uint8_t *p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

/* The PNG's header and palette: 3 x 2, 8-bit palette, PLTE with the colours
 * above and tRNS with their alphas. */
static void check_png(const uint8_t *png, size_t size)
{
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    static const uint8_t plte[9] = {253, 0, 0, 0, 0, 255, 0, 0, 0};
    int seen_plte = 0, seen_trns = 0;
    check(size > 33 && memcmp(png, signature, 8) == 0, "the PNG has no PNG signature");
    if (size <= 33)
        return;
    check(memcmp(png + 12, "IHDR", 4) == 0 && read_be32(png + 16) == WIDTH && read_be32(png + 20) == HEIGHT &&
              png[24] == 8 && png[25] == 3,
          "the PNG's header is not that of a 3 x 2 8-bit palette image");
    for (size_t at = 8; at + 12 <= size;) {
        uint32_t length = read_be32(png + at);
        const uint8_t *type = png + at + 4, *data = png + at + 8;
        if (length > size - at - 12)
            break;
        if (memcmp(type, "PLTE", 4) == 0)
            seen_plte = length == sizeof plte && memcmp(data, plte, sizeof plte) == 0;
        if (memcmp(type, "tRNS", 4) == 0)
            seen_trns = length == 3 && data[0] == 255 && data[1] == 255 && data[2] == 0;
        at += 12 + (size_t)length;
    }
    check(seen_plte, "the PNG's PLTE is not red 253, blue, black");
    check(seen_trns, "the PNG's tRNS is not 255, 255, 0");
}

static void check_result(pigmo_result *result)
{
    uint32_t width = 0, height = 0, count = 0;
    uint8_t palette[256][4];
    uint8_t indices[HEIGHT][5];
    const uint8_t *view = NULL;
    memset(indices, 0xee, sizeof indices);
    check(pigmo_result_size(result, &width, &height) == PIGMO_OK && width == WIDTH && height == HEIGHT,
          "the result is not 3 x 2");
    check(pigmo_result_palette_count(result, &count) == PIGMO_OK && count == 3, "the palette has not 3 entries");
    check(pigmo_result_palette(result, &palette[0][0], sizeof palette) == PIGMO_OK &&
              memcmp(palette, expected_palette, sizeof expected_palette) == 0,
          "the palette is not red 253, blue, transparent");
    /* Rows 5 bytes apart: the 2 bytes after each row stay as they were. */
    check(pigmo_result_indices(result, &indices[0][0], 5, sizeof indices) == PIGMO_OK, "no indices");
    for (int y = 0; y < HEIGHT; y++) {
        check(memcmp(indices[y], expected_indices[y], WIDTH) == 0, "the indices are not 0 1 2 / 0 1 0");
        check(indices[y][3] == 0xee && indices[y][4] == 0xee, "the indices overran their rows");
    }
    check(pigmo_result_indices_view(result, &view) == PIGMO_OK && view != NULL &&
              memcmp(view, expected_indices, sizeof expected_indices) == 0,
          "the indices' view is not 0 1 2 0 1 0");
}

int main(void)
{
    static const int layouts[2] = {PIGMO_LAYOUT_RGBA, PIGMO_LAYOUT_BGRA};
    uint8_t rows[HEIGHT][STRIDE];
    pigmo_image *image = pigmo_image_new();
    pigmo_result *result = pigmo_result_new();
    if (image == NULL || result == NULL) {
        fprintf(stderr, "two_colours: no handles\n");
        return 1;
    }
    check(strcmp(pigmo_version(), PIGMO_VERSION_STRING) == 0, "the library's version is not the header's");

    for (int i = 0; i < 2; i++) {
        layout_name = i == 0 ? "RGBA" : "BGRA";
        make_rows(rows, layouts[i]);
        if (pigmo_image_set_rows(image, rows, WIDTH, HEIGHT, STRIDE, layouts[i]) != PIGMO_OK ||
            pigmo_quantize(result, NULL, image) != PIGMO_OK) {
            fprintf(stderr, "two_colours (%s rows): quantizing failed: %s / %s\n", layout_name,
                    pigmo_image_reason(image), pigmo_result_reason(result));
            return 1;
        }
        check_result(result);
    }

    void *png = NULL;
    size_t size = 0;
    check(pigmo_write_png_memory(result, NULL, &png, &size) == PIGMO_OK && png != NULL, "no PNG in memory");
    if (png != NULL)
        check_png(png, size);
    pigmo_free(png);

    /* A stride shorter than a row is refused, with a reason. */
    layout_name = "RGBA";
    check(pigmo_image_set_rows(image, rows, WIDTH, HEIGHT, 4 * WIDTH - 1, PIGMO_LAYOUT_RGBA) == PIGMO_EINVAL,
          "a stride of 11 bytes for rows of 12 is not refused");
    check(pigmo_image_reason(image) != NULL && pigmo_image_reason(image)[0] != '\0',
          "the refused stride has no reason");

    pigmo_result_free(result);
    pigmo_image_free(image);
    if (failures == 0)
        printf("two_colours: palette, indices and PNG as expected\n");
    return failures == 0 ? 0 : 1;
}
