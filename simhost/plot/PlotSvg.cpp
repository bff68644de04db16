// The SVG writer: the figure's items as SVG elements, text in a monospace
// font with the raster font's advance.
#include <simhost/plot/PlotLayout.h>

#include <simhost/Text.h>

#include <cmath>
#include <cstdio>

namespace simhost {

namespace {

using namespace plot;

// Works in one pass over the code points, so the ampersand of an entity just written is not
// escaped again. Quotes are escaped too because the result also lands inside a class attribute.
std::string xmlEscape(const std::string& s) {
    std::string out;
    for (std::uint32_t cp : codePoints(s)) {
        switch (cp) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: appendUtf8(out, cp);
        }
    }
    return out;
}

std::string hexColor(Color c) {
    // Holds exactly '#', six digits and the terminating null; the mask below drops any higher bits
    // that would need more digits. 0xff gives "#0000ff".
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%06x", unsigned(c & 0xffffff));
    return buf;
}

void appendNum(std::string& out, double v) {
    // Rounds before choosing the decimals, so a value that rounds to a whole number loses its
    // ".0": 12.04 gives "12", 12.06 gives "12.1".
    const double r = std::round(v * 10.0) / 10.0;
    out += formatF(r, r == std::floor(r) ? 0 : 1);
}

// ` name="v"`, v in tenths of a px.
void attr(std::string& s, const char* name, double v) {
    s += ' ';
    s += name;
    s += "=\"";
    appendNum(s, v);
    s += '"';
}

// `<rect>` of a fill, or of an outline on the pixel centres.
void appendRect(std::string& s, const Item& it) {
    const bool outline = it.kind == Item::Rect;
    // A stroke straddles its path, so a 1 px outline at x = 10 is moved to 10.5 to fill the pixel
    // from 10 to 11.
    const Pt at = outline ? Pt{it.pts[0].x + 0.5, it.pts[0].y + 0.5} : it.pts[0];
    s += "<rect";
    // The second point holds the width and height, not the opposite corner.
    attr(s, "x", at.x), attr(s, "y", at.y), attr(s, "width", it.pts[1].x), attr(s, "height", it.pts[1].y);
    s += (outline ? " fill=\"none\" stroke=\"" : " fill=\"") + hexColor(it.stroke) + "\"/>\n";
}

// `<line` or `<polyline` with its points, stroke and dashes.
void appendLine(std::string& s, const Item& it) {
    if (it.pts.size() == 2) {
        s += "<line";
        attr(s, "x1", it.pts[0].x), attr(s, "y1", it.pts[0].y), attr(s, "x2", it.pts[1].x), attr(s, "y2", it.pts[1].y);
    } else {
        // Without fill="none" SVG would fill the area under the curve in black.
        s += "<polyline fill=\"none\" points=\"";
        for (std::size_t i = 0; i < it.pts.size(); ++i) {
            if (i) s += ' ';
            appendNum(s, it.pts[i].x);
            s += ',';
            appendNum(s, it.pts[i].y);
        }
        s += '"';
    }
    s += " stroke=\"" + hexColor(it.stroke) + "\"";
    // Left out at 1, the SVG default.
    if (it.width != 1.0) attr(s, "stroke-width", it.width);
    if (it.dash != kSolid) {
        const int* len = kDashes[it.dash];
        s += " stroke-dasharray=\"";
        // A dash row has at most four lengths and ends early at a 0: 6, 3, 0, 0 would give "6 3".
        for (int k = 0; k < 4 && len[k] > 0; ++k) s += (k ? " " : "") + std::to_string(len[k]);
        s += '"';
    }
    if (it.pts.size() > 2) s += " stroke-linejoin=\"round\"";
    s += "/>\n";
}

void appendText(std::string& s, const Item& it) {
    s += "<text";
    attr(s, "x", it.pts[0].x), attr(s, "y", it.pts[0].y);
    // Any other anchor leaves the SVG default, text starting at x.
    if (it.anchor == 1) s += " text-anchor=\"middle\"";
    if (it.anchor == 2) s += " text-anchor=\"end\"";
    if (it.bold) s += " font-weight=\"bold\"";
    // Scale 1 inherits size 10 from the root element; scale 2 writes 20.
    if (it.scale != 1) s += " font-size=\"" + std::to_string(10 * it.scale) + "\"";
    s += " fill=\"" + hexColor(it.stroke) + "\">" + xmlEscape(it.text) + "</text>\n";
}

void appendItem(std::string& s, const Item& it) {
    switch (it.kind) {
    // Begin and end items must pair up in the figure, or the XML is not well formed.
    case Item::GroupBegin: s += "<g class=\"" + xmlEscape(it.text) + "\">\n"; break;
    case Item::GroupEnd: s += "</g>\n"; break;
    case Item::Line: appendLine(s, it); break;
    case Item::Rect:
    case Item::Fill: appendRect(s, it); break;
    case Item::Text: appendText(s, it); break;
    }
}

std::string toSvg(const Figure& f, const std::string& title) {
    std::string s;
    s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // The viewBox matches the size, so one unit is one px.
    s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(f.width) + "\" height=\"" +
         std::to_string(f.height) + "\" viewBox=\"0 0 " + std::to_string(f.width) + " " +
         std::to_string(f.height) +
         "\" font-family=\"DejaVu Sans Mono, Menlo, Consolas, monospace\" font-size=\"10\">\n";
    s += "<title>" + xmlEscape(title) + "</title>\n";
    s += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    // Later items paint over earlier ones, so the figure's order matters.
    for (const Item& it : f.items) appendItem(s, it);
    s += "</svg>\n";
    return s;
}

}  // namespace

bool renderSvg(const PlotData& data, std::string& svg, std::string& error) {
    Figure f;
    // On failure `svg` keeps its old content.
    if (!figureOf(data, f, error)) return false;
    svg = toSvg(f, data.title);
    return true;
}

}  // namespace simhost
