// The raster path: the figure's items drawn on an indexed-colour canvas with
// a 5x7 bitmap font, written as PNG through zlib.
#include <simhost/plot/PlotLayout.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <numeric>

#ifndef SIMHOST_HAVE_ZLIB
#define SIMHOST_HAVE_ZLIB 0
#endif
#if SIMHOST_HAVE_ZLIB
#include <zlib.h>
#endif

namespace simhost {

namespace {

using namespace plot;

// ---------------------------------------------------------------------------
// Rasteriser: an indexed-colour canvas (the figure has a handful of colours),
// 1 px lines with a square pen for wider ones, a 5x7 bitmap font.

// Whether position `pos` (px along a line) falls on a dash.
bool dashOn(int dash, std::int64_t pos) {
    const int* len = kDashes[dash];
    const int total = std::accumulate(len, len + 4, 0);
    if (total == 0) return true;
    int at = int(pos % total);
    for (int k = 0; k < 4; ++k) {
        if (at < len[k]) return k % 2 == 0;
        at -= len[k];
    }
    return true;
}

// A coordinate as a pixel index: floor (or nearest), within +-kFarPx, so
// that no conversion to int is undefined whatever the figure holds.
int floorPx(double v) { return int(std::floor(boundedPx(v))); }
int roundPx(double v) { return int(std::lround(boundedPx(v))); }

// Columns of each glyph, bit 0 at the top row, rows 0-6 above the baseline
// and row 7 for descenders; ' ' to '~', then the few others that units use.
constexpr std::uint8_t kFont[][5] = {
    {0x00, 0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x5f, 0x00, 0x00}, {0x00, 0x07, 0x00, 0x07, 0x00},
    {0x14, 0x7f, 0x14, 0x7f, 0x14}, {0x24, 0x2a, 0x7f, 0x2a, 0x12}, {0x23, 0x13, 0x08, 0x64, 0x62},
    {0x36, 0x49, 0x55, 0x22, 0x50}, {0x00, 0x05, 0x03, 0x00, 0x00}, {0x00, 0x1c, 0x22, 0x41, 0x00},
    {0x00, 0x41, 0x22, 0x1c, 0x00}, {0x14, 0x08, 0x3e, 0x08, 0x14}, {0x08, 0x08, 0x3e, 0x08, 0x08},
    {0x00, 0x50, 0x30, 0x00, 0x00}, {0x08, 0x08, 0x08, 0x08, 0x08}, {0x00, 0x60, 0x60, 0x00, 0x00},
    {0x20, 0x10, 0x08, 0x04, 0x02}, {0x3e, 0x51, 0x49, 0x45, 0x3e}, {0x00, 0x42, 0x7f, 0x40, 0x00},
    {0x42, 0x61, 0x51, 0x49, 0x46}, {0x21, 0x41, 0x45, 0x4b, 0x31}, {0x18, 0x14, 0x12, 0x7f, 0x10},
    {0x27, 0x45, 0x45, 0x45, 0x39}, {0x3c, 0x4a, 0x49, 0x49, 0x30}, {0x01, 0x71, 0x09, 0x05, 0x03},
    {0x36, 0x49, 0x49, 0x49, 0x36}, {0x06, 0x49, 0x49, 0x29, 0x1e}, {0x00, 0x36, 0x36, 0x00, 0x00},
    {0x00, 0x56, 0x36, 0x00, 0x00}, {0x08, 0x14, 0x22, 0x41, 0x00}, {0x14, 0x14, 0x14, 0x14, 0x14},
    {0x00, 0x41, 0x22, 0x14, 0x08}, {0x02, 0x01, 0x51, 0x09, 0x06}, {0x32, 0x49, 0x79, 0x41, 0x3e},
    {0x7e, 0x11, 0x11, 0x11, 0x7e}, {0x7f, 0x49, 0x49, 0x49, 0x36}, {0x3e, 0x41, 0x41, 0x41, 0x22},
    {0x7f, 0x41, 0x41, 0x22, 0x1c}, {0x7f, 0x49, 0x49, 0x49, 0x41}, {0x7f, 0x09, 0x09, 0x09, 0x01},
    {0x3e, 0x41, 0x49, 0x49, 0x7a}, {0x7f, 0x08, 0x08, 0x08, 0x7f}, {0x00, 0x41, 0x7f, 0x41, 0x00},
    {0x20, 0x40, 0x41, 0x3f, 0x01}, {0x7f, 0x08, 0x14, 0x22, 0x41}, {0x7f, 0x40, 0x40, 0x40, 0x40},
    {0x7f, 0x02, 0x0c, 0x02, 0x7f}, {0x7f, 0x04, 0x08, 0x10, 0x7f}, {0x3e, 0x41, 0x41, 0x41, 0x3e},
    {0x7f, 0x09, 0x09, 0x09, 0x06}, {0x3e, 0x41, 0x51, 0x21, 0x5e}, {0x7f, 0x09, 0x19, 0x29, 0x46},
    {0x46, 0x49, 0x49, 0x49, 0x31}, {0x01, 0x01, 0x7f, 0x01, 0x01}, {0x3f, 0x40, 0x40, 0x40, 0x3f},
    {0x1f, 0x20, 0x40, 0x20, 0x1f}, {0x3f, 0x40, 0x38, 0x40, 0x3f}, {0x63, 0x14, 0x08, 0x14, 0x63},
    {0x07, 0x08, 0x70, 0x08, 0x07}, {0x61, 0x51, 0x49, 0x45, 0x43}, {0x00, 0x7f, 0x41, 0x41, 0x00},
    {0x02, 0x04, 0x08, 0x10, 0x20}, {0x00, 0x41, 0x41, 0x7f, 0x00}, {0x04, 0x02, 0x01, 0x02, 0x04},
    {0x40, 0x40, 0x40, 0x40, 0x40}, {0x00, 0x01, 0x02, 0x04, 0x00}, {0x20, 0x54, 0x54, 0x54, 0x78},
    {0x7f, 0x48, 0x44, 0x44, 0x38}, {0x38, 0x44, 0x44, 0x44, 0x20}, {0x38, 0x44, 0x44, 0x48, 0x7f},
    {0x38, 0x54, 0x54, 0x54, 0x18}, {0x08, 0x7e, 0x09, 0x01, 0x02}, {0x18, 0xa4, 0xa4, 0xa4, 0x7c},
    {0x7f, 0x08, 0x04, 0x04, 0x78}, {0x00, 0x44, 0x7d, 0x40, 0x00}, {0x40, 0x80, 0x80, 0x7d, 0x00},
    {0x7f, 0x10, 0x28, 0x44, 0x00}, {0x00, 0x41, 0x7f, 0x40, 0x00}, {0x7c, 0x04, 0x18, 0x04, 0x78},
    {0x7c, 0x08, 0x04, 0x04, 0x78}, {0x38, 0x44, 0x44, 0x44, 0x38}, {0xfc, 0x24, 0x24, 0x24, 0x18},
    {0x18, 0x24, 0x24, 0x24, 0xfc}, {0x7c, 0x08, 0x04, 0x04, 0x08}, {0x48, 0x54, 0x54, 0x54, 0x20},
    {0x04, 0x3f, 0x44, 0x40, 0x20}, {0x3c, 0x40, 0x40, 0x20, 0x7c}, {0x1c, 0x20, 0x40, 0x20, 0x1c},
    {0x3c, 0x40, 0x30, 0x40, 0x3c}, {0x44, 0x28, 0x10, 0x28, 0x44}, {0x1c, 0xa0, 0xa0, 0xa0, 0x7c},
    {0x44, 0x64, 0x54, 0x4c, 0x44}, {0x00, 0x08, 0x36, 0x41, 0x00}, {0x00, 0x00, 0x7f, 0x00, 0x00},
    {0x00, 0x41, 0x36, 0x08, 0x00}, {0x08, 0x04, 0x08, 0x10, 0x08},
    {0x06, 0x09, 0x09, 0x06, 0x00},  // degree sign
    {0x7c, 0x20, 0x20, 0x10, 0x3c},  // micro sign
    {0x5c, 0x62, 0x02, 0x62, 0x5c},  // ohm sign
};

static_assert(std::size(kFont) == 95 + 3, "one glyph per printable ASCII character and three more");

const std::uint8_t* glyph(std::uint32_t cp) {
    if (cp >= 0x20 && cp <= 0x7e) return kFont[cp - 0x20];
    if (cp == 0xb0) return kFont[95];
    if (cp == 0xb5 || cp == 0x3bc) return kFont[96];
    if (cp == 0x3a9 || cp == 0x2126) return kFont[97];
    return kFont['?' - 0x20];
}

struct Canvas {
    int w, h;
    std::vector<std::uint8_t> px;  // palette index per pixel
    std::vector<Color> palette{kWhite};

    Canvas(int width, int height) : w(width), h(height), px(std::size_t(width) * height, 0) {}

    std::uint8_t index(Color c) {
        for (std::size_t i = 0; i < palette.size(); ++i)
            if (palette[i] == c) return std::uint8_t(i);
        if (palette.size() == 256) return 0;
        palette.push_back(c);
        return std::uint8_t(palette.size() - 1);
    }
    void set(int x, int y, std::uint8_t c) {
        if (x >= 0 && y >= 0 && x < w && y < h) px[std::size_t(y) * w + x] = c;
    }
    void pen(int x, int y, int size, std::uint8_t c) {
        const int off = (size - 1) / 2;
        for (int dy = 0; dy < size; ++dy)
            for (int dx = 0; dx < size; ++dx) set(x - off + dx, y - off + dy, c);
    }
    // Bresenham; dashes counted in px along the line.
    void segment(int x0, int y0, int x1, int y1, int size, int dash, std::uint8_t c, std::int64_t& dashPos) {
        const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
        const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
        int err = dx + dy;
        for (;;) {
            if (dashOn(dash, dashPos++)) pen(x0, y0, size, c);
            if (x0 == x1 && y0 == y1) break;
            const int e2 = 2 * err;
            if (e2 >= dy) err += dy, x0 += sx;
            if (e2 <= dx) err += dx, y0 += sy;
        }
    }
};

void drawLine(Canvas& cv, const Item& it) {
    const std::uint8_t c = cv.index(it.stroke);
    const int size = std::clamp(roundPx(it.width), 1, 16);
    std::int64_t dashPos = 0;
    for (std::size_t i = 1; i < it.pts.size(); ++i)
        cv.segment(floorPx(it.pts[i - 1].x), floorPx(it.pts[i - 1].y), floorPx(it.pts[i].x), floorPx(it.pts[i].y),
                   size, it.dash, c, dashPos);
}

void drawOutline(Canvas& cv, const Item& it) {
    const int x0 = floorPx(it.pts[0].x), y0 = floorPx(it.pts[0].y);
    const int x1 = x0 + roundPx(it.pts[1].x), y1 = y0 + roundPx(it.pts[1].y);
    const int xs[5] = {x0, x1, x1, x0, x0}, ys[5] = {y0, y0, y1, y1, y0};
    const std::uint8_t c = cv.index(it.stroke);
    std::int64_t dashPos = 0;
    for (int k = 0; k < 4; ++k) cv.segment(xs[k], ys[k], xs[k + 1], ys[k + 1], 1, kSolid, c, dashPos);
}

// The part of the box inside the canvas.
void drawFill(Canvas& cv, const Item& it) {
    const int x0 = std::max(floorPx(it.pts[0].x), 0), y0 = std::max(floorPx(it.pts[0].y), 0);
    const int x1 = std::min(floorPx(it.pts[0].x + it.pts[1].x), cv.w);
    const int y1 = std::min(floorPx(it.pts[0].y + it.pts[1].y), cv.h);
    const std::uint8_t c = cv.index(it.stroke);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) cv.set(x, y, c);
}

// A text in the bitmap font; glyphs wholly left or right of the canvas are passed over.
void drawText(Canvas& cv, const Item& it) {
    const std::vector<std::uint32_t> cps = codePoints(it.text);
    const std::uint8_t c = cv.index(it.stroke);
    const int scale = std::clamp(it.scale, 1, 8);
    const long advance = long(kCharW) * scale;
    const long width = long(cps.size()) * advance;
    long left = roundPx(it.pts[0].x) - (it.anchor == 1 ? width / 2 : it.anchor == 2 ? width : 0);
    const int top = roundPx(it.pts[0].y) - 7 * scale;
    for (std::uint32_t cp : cps) {
        if (left >= cv.w) break;
        if (left + advance > 0) {
            const std::uint8_t* g = glyph(cp);
            for (int col = 0; col < 5; ++col)
                for (int row = 0; row < 8; ++row)
                    if (g[col] >> row & 1)  // a scale x scale block, one column wider in bold
                        for (int sy = 0; sy < scale; ++sy)
                            for (int sx = 0; sx < scale + (it.bold ? 1 : 0); ++sx)
                                cv.set(int(left) + col * scale + sx, top + row * scale + sy, c);
        }
        left += advance;
    }
}

[[maybe_unused]] Canvas rasterise(const Figure& f) {  // unused in a build without zlib
    Canvas cv(f.width, f.height);
    for (const Item& it : f.items) {
        switch (it.kind) {
        case Item::GroupBegin:
        case Item::GroupEnd: break;
        case Item::Line: drawLine(cv, it); break;
        case Item::Rect: drawOutline(cv, it); break;
        case Item::Fill: drawFill(cv, it); break;
        case Item::Text: drawText(cv, it); break;
        }
    }
    return cv;
}

// ---------------------------------------------------------------------------
// PNG: chunks with their CRC-32, the image data as one zlib stream.

#if SIMHOST_HAVE_ZLIB
std::vector<std::uint8_t> zlibCompress(const std::vector<std::uint8_t>& data) {
    uLongf size = compressBound(uLong(data.size()));
    std::vector<std::uint8_t> out(size);
    if (compress2(out.data(), &size, data.data(), uLong(data.size()), 9) != Z_OK) return {};
    out.resize(size);
    return out;
}

void appendChunk(std::string& png, const char* type, const std::vector<std::uint8_t>& body) {
    std::vector<std::uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    const std::uint32_t len = std::uint32_t(body.size());
    for (int s = 24; s >= 0; s -= 8) png += char(len >> s);
    png.append(reinterpret_cast<const char*>(typed.data()), typed.size());
    const std::uint32_t crc = std::uint32_t(::crc32(0L, typed.data(), uInt(typed.size())));
    for (int s = 24; s >= 0; s -= 8) png += char(crc >> s);
}

std::string encodePng(const Canvas& cv) {
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::vector<std::uint8_t> ihdr;
    for (std::uint32_t v : {std::uint32_t(cv.w), std::uint32_t(cv.h)})
        for (int s = 24; s >= 0; s -= 8) ihdr.push_back(std::uint8_t(v >> s));
    ihdr.insert(ihdr.end(), {8, 3, 0, 0, 0});  // 8-bit palette indices, no interlace
    appendChunk(png, "IHDR", ihdr);
    std::vector<std::uint8_t> plte;
    for (Color c : cv.palette) plte.insert(plte.end(), {std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c)});
    appendChunk(png, "PLTE", plte);
    std::vector<std::uint8_t> raw;
    raw.reserve(std::size_t(cv.w + 1) * cv.h);
    for (int y = 0; y < cv.h; ++y) {
        raw.push_back(0);  // no filter
        raw.insert(raw.end(), cv.px.begin() + std::ptrdiff_t(y) * cv.w, cv.px.begin() + std::ptrdiff_t(y + 1) * cv.w);
    }
    const std::vector<std::uint8_t> idat = zlibCompress(raw);
    if (idat.empty()) return {};
    appendChunk(png, "IDAT", idat);
    appendChunk(png, "IEND", {});
    return png;
}

constexpr long kMaxPixels = 40'000'000;
#endif

}  // namespace

bool pngAvailable() { return SIMHOST_HAVE_ZLIB != 0; }

bool renderPng(const PlotData& data, std::string& png, std::string& error) {
#if SIMHOST_HAVE_ZLIB
    Figure f;
    if (!figureOf(data, f, error)) return false;
    if (long(f.width) * f.height > kMaxPixels)
        return refuse(error, "picture of " + std::to_string(f.width) + "x" + std::to_string(f.height) +
                                 " px is too large for PNG (fewer panels or a smaller panel height)");
    png = encodePng(rasterise(f));
    if (png.empty()) return refuse(error, "compressing the PNG image data failed");
    return true;
#else
    (void)data;
    (void)png;
    return refuse(error, "PNG needs zlib, which this build of simhost lacks; write .svg instead");
#endif
}

}  // namespace simhost
