// A small line chart drawn with cairo: logarithmic frequency against dB, a
// grid, a title and a legend. Enough for the README's pictures, no more.
#pragma once

#include <cairo.h>

#include <string>
#include <vector>

namespace kplot {

struct Series {
    std::string label;
    std::vector<double> hz, db;  // same length
    double r = 0, g = 0, b = 0;
    double width = 2;
    bool dashed = false;
};

struct Chart {
    std::string title, yLabel;
    double hzLo = 20, hzHi = 20000;
    double dbLo = -40, dbHi = 10, dbStep = 10;
    std::vector<Series> series;

    // Draws the chart into the rectangle (x, y, w, h) of cr.
    void drawTo(cairo_t* cr, double x, double y, double w, double h) const;
};

// Prints every series of the charts as a table: frequency, then one dB
// column per series, for checking what a picture claims.
void printTable(const std::vector<Chart>& charts);

// Colours that stay apart on white, in the order the charts use them.
void paletteColour(int k, Series& s);

// Writes one or more charts stacked vertically, each w x h pixels, as a PNG.
bool writePng(const std::string& path, const std::vector<Chart>& charts, int w, int h);

}  // namespace kplot
