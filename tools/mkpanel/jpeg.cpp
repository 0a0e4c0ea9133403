/*
 * Repacks a cairo image surface into tight RGB bytes and has stb_image_write encode them as a JPEG
 * file.
 */
#include "tools/mkpanel/jpeg.hpp"

#include <cstdint>
#include <cstring>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace mkp {

bool writeJpeg(cairo_surface_t* s, const char* path, int quality) {
    // Finishes pending drawing before the pixels are read straight from memory.
    cairo_surface_flush(s);
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    if (!data) return false;
    std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Native 0xAARRGGBB words; the picture is opaque so no unpremultiplying.
            uint32_t px;
            // Source rows lie stride bytes apart and may be padded, while rgb has no gaps. A word
            // 0xff336699 becomes the bytes 33, 66, 99.
            std::memcpy(&px, data + static_cast<size_t>(y) * stride + 4 * x, 4);
            unsigned char* o = &rgb[(static_cast<size_t>(y) * w + x) * 3];
            o[0] = (px >> 16) & 0xff;
            o[1] = (px >> 8) & 0xff;
            o[2] = px & 0xff;
        }
    }
    return stbi_write_jpg(path, w, h, 3, rgb.data(), quality) != 0;
}

}  // namespace mkp
