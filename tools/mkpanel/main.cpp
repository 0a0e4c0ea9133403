// krt-mkpanel: renders the front-panel picture.
//   krt-mkpanel OUT.jpg [PREVIEW.png]
#include <cairo.h>

#include <cstdio>

#include "tools/mkpanel/jpeg.hpp"
#include "tools/mkpanel/panel.hpp"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s OUT.jpg [PREVIEW.png]\n", argv[0]);
        return 2;
    }
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, mkp::W, mkp::H);
    cairo_t* cr = cairo_create(s);
    mkp::drawPanel(cr);
    cairo_destroy(cr);
    int rc = 0;
    // Above 90 the encoder keeps full colour resolution (the red and gold
    // lettering stays crisp); 92 keeps the file near 100 KB.
    if (!mkp::writeJpeg(s, argv[1], 92)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        rc = 1;
    }
    if (argc == 3 && cairo_surface_write_to_png(s, argv[2]) != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        rc = 1;
    }
    cairo_surface_destroy(s);
    return rc;
}
