// Plots of a run: the SVG is well-formed XML that names every panel, series,
// state and marker; the PNG is a valid file whose pixels decode; long runs are
// reduced to small files; bad data is refused with one line.
//
// The checks read the files with code of their own: a small XML reader, and a
// PNG reader over zlib's crc32 and uncompress. Without zlib, PNG is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include <signal.h>
#include <sys/resource.h>

#if SIMHOST_HAVE_ZLIB
#include <zlib.h>
#endif

#include <simhost/files/FileRead.h>
#include <simhost/plot/Plot.h>
#include "Scratch.h"

namespace {

using simhost::PlotData;
using simhost::PlotMarker;
using simhost::PlotPanel;
using simhost::PlotSeries;

// ---------------------------------------------------------------------------
// The run a plot shows: a DC link that dips, a rotor current, and two
// sequence states, with a fault raise and a trip.

PlotData sampleRun(long samples) {
    PlotData d;
    d.title = "quellmark: default scenario, 15 s";
    PlotSeries vdc{"lsc_VdcFbk", "V", {}, false, {}}, vref{"lsc_VdcRef", "V", {}, false, {}};
    PlotSeries id{"gsc_IdFbk", "A", {}, false, {}};
    PlotSeries gseq{"gsc_SeqState", "", {}, true, {}}, lseq{"lsc_SeqState", "", {}, true, {}};
    for (long k = 0; k < samples; ++k) {
        const double t = 15.0 * double(k) / double(samples - 1);
        d.time.push_back(t);
        const double ref = t < 0.2 ? 0.0 : 1150.0;
        vdc.values.push_back(ref + (t > 6.0 && t < 6.5 ? -300.0 : 0.0));
        vref.values.push_back(t < 0.2 ? NAN : ref);  // no reference before the pre-charge
        id.values.push_back(300.0 * std::sin(2 * M_PI * 50 * t));
        gseq.values.push_back(t < 1 ? 0 : t < 2 ? 2 : t < 6.5 ? 3 : 4);
        lseq.values.push_back(t < 0.5 ? 0 : 3);
    }
    d.panels = {
        {"DC link: lsc_VdcFbk, lsc_VdcRef [V] <ok> & \"steady\"", {vdc, vref}, {}},
        {"Rotor current: gsc_IdFbk [A]", {id}, {}},
        {"Sequence: gsc_SeqState, lsc_SeqState",
         {gseq, lseq},
         {{0, "SEQ_INIT"}, {1, "SEQ_READY"}, {2, "LSC_SEQ_PRECHARGE"}, {3, "SEQ_RUNNING"}, {4, "SEQ_FAULT"}}},
    };
    d.markers = {{6.0, "Fault_GridAcLineTran (48)", false}, {6.5, "Fault_DcUnderVolt (127) <trip>", true}};
    return d;
}

std::string readFile(const std::string& path) { return testsupport::readWholeFile(path); }

std::string tempPath(const std::string& name) { return testsupport::scratchFile(name); }

// ---------------------------------------------------------------------------
// A small XML reader: elements, quoted attributes, the five named entities and
// numeric character references; throws on anything not well-formed.

struct Element {
    std::string name;
    std::map<std::string, std::string> attrs;
    std::string text;  // character data directly inside, entities resolved
    std::vector<Element> children;
};

class XmlReader {
public:
    explicit XmlReader(const std::string& s) : s_(s) {}

    Element document() {
        if (s_.compare(0, 5, "<?xml") == 0) {
            const std::size_t end = s_.find("?>");
            if (end == std::string::npos) fail("unterminated declaration");
            i_ = end + 2;
        }
        skipSpace();
        Element root = element();
        skipSpace();
        if (i_ != s_.size()) fail("content after the root element");
        return root;
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error(what + " at byte " + std::to_string(i_));
    }
    void skipSpace() {
        while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
    }
    std::string name() {
        const std::size_t start = i_;
        while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '-' ||
                                  s_[i_] == '_' || s_[i_] == ':' || s_[i_] == '.'))
            ++i_;
        if (i_ == start) fail("expected a name");
        return s_.substr(start, i_ - start);
    }
    std::string entity() {  // at '&'
        const std::size_t end = s_.find(';', i_);
        if (end == std::string::npos || end - i_ > 10) fail("bare '&'");
        const std::string ref = s_.substr(i_ + 1, end - i_ - 1);
        i_ = end + 1;
        static const std::map<std::string, std::string> named = {
            {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}};
        if (auto it = named.find(ref); it != named.end()) return it->second;
        if (ref.size() > 1 && ref[0] == '#') return "?";
        fail("unknown entity &" + ref + ";");
    }
    Element element() {
        if (s_[i_] != '<') fail("expected '<'");
        ++i_;
        Element e;
        e.name = name();
        for (;;) {
            skipSpace();
            if (i_ >= s_.size()) fail("unterminated tag");
            if (s_.compare(i_, 2, "/>") == 0) {
                i_ += 2;
                return e;
            }
            if (s_[i_] == '>') {
                ++i_;
                break;
            }
            const std::string key = name();
            skipSpace();
            if (s_[i_] != '=') fail("attribute without '='");
            ++i_;
            skipSpace();
            const char q = s_[i_];
            if (q != '"' && q != '\'') fail("unquoted attribute");
            ++i_;
            std::string value;
            while (i_ < s_.size() && s_[i_] != q) {
                if (s_[i_] == '<') fail("'<' in an attribute");
                if (s_[i_] == '&')
                    value += entity();
                else
                    value += s_[i_++];
            }
            if (i_ >= s_.size()) fail("unterminated attribute");
            ++i_;
            if (!e.attrs.emplace(key, value).second) fail("attribute " + key + " given twice");
        }
        for (;;) {
            if (i_ >= s_.size()) fail("element " + e.name + " not closed");
            if (s_.compare(i_, 2, "</") == 0) {
                i_ += 2;
                if (name() != e.name) fail("closing tag does not match " + e.name);
                skipSpace();
                if (s_[i_] != '>') fail("expected '>'");
                ++i_;
                return e;
            }
            if (s_[i_] == '<')
                e.children.push_back(element());
            else if (s_[i_] == '&')
                e.text += entity();
            else if (s_[i_] == '>')
                fail("'>' in text");
            else
                e.text += s_[i_++];
        }
    }

    const std::string& s_;
    std::size_t i_ = 0;
};

// Every element of the tree, with the classes of the groups around it.
struct Found {
    const Element* e;
    std::string classes;  // of the enclosing groups, space-separated
};
void collect(const Element& e, const std::string& classes, std::vector<Found>& out) {
    out.push_back({&e, classes});
    const auto cls = e.attrs.find("class");
    const std::string inner = cls == e.attrs.end() ? classes : classes + " " + cls->second;
    for (const Element& c : e.children) collect(c, inner, out);
}

std::vector<std::string> textsIn(const Element& root, const std::string& cls) {
    std::vector<Found> all;
    collect(root, "", all);
    std::vector<std::string> out;
    for (const Found& f : all)
        if (f.e->name == "text" && (" " + f.classes + " ").find(" " + cls + " ") != std::string::npos)
            out.push_back(f.e->text);
    return out;
}

std::vector<std::pair<double, double>> points(const Element& polyline) {
    std::vector<std::pair<double, double>> pts;
    std::istringstream in(polyline.attrs.at("points"));
    double x, y;
    char comma;
    while (in >> x >> comma >> y) pts.push_back({x, y});
    return pts;
}

Element parseSvg(const PlotData& d) {
    std::string svg, error;
    EXPECT_TRUE(simhost::renderSvg(d, svg, error)) << error;
    return XmlReader(svg).document();
}

// ---------------------------------------------------------------------------
// A PNG reader: chunk structure and CRCs (zlib's crc32), the image data through
// zlib's uncompress, the unfiltered rows.

std::uint32_t chunkCrc(const std::string& bytes) {
#if SIMHOST_HAVE_ZLIB
    return std::uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
#else
    (void)bytes;
    throw std::runtime_error("no zlib");
#endif
}

std::vector<std::uint8_t> inflateZlib(const std::vector<std::uint8_t>& stream, std::size_t expected) {
#if SIMHOST_HAVE_ZLIB
    std::vector<std::uint8_t> out(expected + 1);
    uLongf size = uLongf(out.size());
    if (uncompress(out.data(), &size, stream.data(), uLong(stream.size())) != Z_OK)
        throw std::runtime_error("image data does not inflate");
    out.resize(size);
    return out;
#else
    (void)stream, (void)expected;
    throw std::runtime_error("no zlib");
#endif
}

struct Image {
    std::uint32_t width = 0, height = 0;
    std::vector<std::string> chunkTypes;
    std::vector<std::uint32_t> rgb;  // 0xRRGGBB per pixel
    std::uint32_t at(std::uint32_t x, std::uint32_t y) const { return rgb[std::size_t(y) * width + x]; }
};

// Reads an 8-bit palette or RGB PNG as written for plots; throws on any fault.
Image readPng(const std::string& png) {
    if (png.compare(0, 8, std::string("\x89PNG\r\n\x1a\n", 8)) != 0) throw std::runtime_error("no PNG signature");
    Image img;
    std::vector<std::uint8_t> idat;
    std::vector<std::uint32_t> palette;
    int colorType = -1;
    auto be32 = [&](std::size_t at) {
        return std::uint32_t(std::uint8_t(png[at])) << 24 | std::uint32_t(std::uint8_t(png[at + 1])) << 16 |
               std::uint32_t(std::uint8_t(png[at + 2])) << 8 | std::uint8_t(png[at + 3]);
    };
    for (std::size_t at = 8; at < png.size();) {
        if (at + 12 > png.size()) throw std::runtime_error("truncated chunk");
        const std::uint32_t len = be32(at);
        if (at + 12 + len > png.size()) throw std::runtime_error("chunk runs past the end");
        const std::string type = png.substr(at + 4, 4);
        const std::string body = png.substr(at + 8, len);
        if (chunkCrc(type + body) != be32(at + 8 + len)) throw std::runtime_error("CRC of " + type);
        img.chunkTypes.push_back(type);
        if (type == "IHDR") {
            img.width = be32(at + 8);
            img.height = be32(at + 12);
            if (body[8] != 8 || body[12] != 0) throw std::runtime_error("not 8-bit, not interlace-free");
            colorType = body[9];
        } else if (type == "PLTE") {
            for (std::size_t k = 0; k + 2 < body.size(); k += 3)
                palette.push_back(std::uint32_t(std::uint8_t(body[k])) << 16 | std::uint8_t(body[k + 1]) << 8 |
                                  std::uint8_t(body[k + 2]));
        } else if (type == "IDAT") {
            idat.insert(idat.end(), body.begin(), body.end());
        }
        at += 12 + len;
    }
    if (colorType != 3 && colorType != 2) throw std::runtime_error("colour type not read here");
    const std::size_t bpp = colorType == 3 ? 1 : 3, stride = img.width * bpp;
    const std::vector<std::uint8_t> raw = inflateZlib(idat, (stride + 1) * img.height);
    if (raw.size() != (stride + 1) * img.height) throw std::runtime_error("image data size");
    std::vector<std::uint8_t> prev(stride, 0), row(stride);
    for (std::uint32_t y = 0; y < img.height; ++y) {
        const std::uint8_t* line = &raw[y * (stride + 1)];
        for (std::size_t x = 0; x < stride; ++x) {
            const int a = x >= bpp ? row[x - bpp] : 0, b = prev[x], c = x >= bpp ? prev[x - bpp] : 0;
            const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            const int paeth = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            int pred = 0;
            switch (line[0]) {
            case 0: pred = 0; break;
            case 1: pred = a; break;
            case 2: pred = b; break;
            case 3: pred = (a + b) / 2; break;
            case 4: pred = paeth; break;
            default: throw std::runtime_error("bad filter type");
            }
            row[x] = std::uint8_t(line[1 + x] + pred);
        }
        for (std::uint32_t x = 0; x < img.width; ++x) {
            if (colorType == 2) {
                img.rgb.push_back(std::uint32_t(row[3 * x]) << 16 | row[3 * x + 1] << 8 | row[3 * x + 2]);
            } else {
                if (row[x] >= palette.size()) throw std::runtime_error("index past the palette");
                img.rgb.push_back(palette[row[x]]);
            }
        }
        prev = row;
    }
    return img;
}

Image renderPng(const PlotData& d) {
    std::string png, error;
    EXPECT_TRUE(simhost::renderPng(d, png, error)) << error;
    return readPng(png);
}

// ---------------------------------------------------------------------------

TEST(PlotSvg, IsWellFormedAndNamesEveryPanelSeriesStateAndMarker) {
    const PlotData d = sampleRun(3000);
    const Element svg = parseSvg(d);
    EXPECT_EQ(svg.name, "svg");
    EXPECT_EQ(svg.attrs.at("xmlns"), "http://www.w3.org/2000/svg");

    std::vector<std::string> titles;
    for (const PlotPanel& p : d.panels) titles.push_back(p.title);
    EXPECT_EQ(textsIn(svg, "panel-title"), titles);  // top to bottom, special characters kept
    EXPECT_EQ(textsIn(svg, "run-title"), std::vector<std::string>{d.title});
    EXPECT_EQ(textsIn(svg, "legend"),
              (std::vector<std::string>{"lsc_VdcFbk [V]", "lsc_VdcRef [V]", "gsc_IdFbk [A]", "gsc_SeqState",
                                        "lsc_SeqState"}));
    EXPECT_EQ(textsIn(svg, "marker-label"),
              (std::vector<std::string>{"Fault_GridAcLineTran (48)", "Fault_DcUnderVolt (127) <trip>"}));
    EXPECT_EQ(textsIn(svg, "trip"), std::vector<std::string>{"Fault_DcUnderVolt (127) <trip>"});
    std::vector<std::string> all = textsIn(svg, "panel");
    const std::set<std::string> texts(all.begin(), all.end());
    for (const char* s : {"SEQ_INIT", "LSC_SEQ_PRECHARGE", "SEQ_RUNNING", "SEQ_FAULT", "time [s]", "0", "10"})
        EXPECT_TRUE(texts.count(s)) << s;

    // A marker line in every panel, trips wider.
    std::vector<Found> nodes;
    collect(svg, "", nodes);
    std::map<std::string, int> lines;
    for (const Found& f : nodes)
        if (f.e->name == "line" && f.classes.find("marker") != std::string::npos &&
            f.classes.find("marker-label") == std::string::npos) {
            const bool trip = f.classes.find("trip") != std::string::npos;
            ++lines[trip ? "trip" : "raise"];
            EXPECT_EQ(f.e->attrs.count("stroke-width"), trip ? 1u : 0u);
            EXPECT_EQ(f.e->attrs.count("stroke-dasharray"), trip ? 0u : 1u);
        }
    EXPECT_EQ(lines["raise"], 3);
    EXPECT_EQ(lines["trip"], 3);
}

// A fault that is raised on every step of a long run: one line per pixel
// column and the labels that fit, not a line per raise; a trip among them
// still gets its label.
TEST(PlotSvg, AFaultRaisedOnEveryStepStaysSmall) {
    PlotData d = sampleRun(300000);
    d.markers.clear();
    for (double t : d.time) d.markers.push_back({t, "Fault_Flicker (9)", false});
    d.markers.push_back({14.0, "Fault_DcOverVolt (127)", true});
    std::string svg, error;
    ASSERT_TRUE(simhost::renderSvg(d, svg, error)) << error;
    EXPECT_LT(svg.size(), 1'000'000u);
    const Element root = XmlReader(svg).document();
    EXPECT_LE(textsIn(root, "marker-label").size(), 200u);
    EXPECT_EQ(textsIn(root, "trip"), std::vector<std::string>{"Fault_DcOverVolt (127)"});  // the trip keeps its label
    const std::vector<std::string> note = textsIn(root, "marker-note");
    ASSERT_EQ(note.size(), 1u);
    // It says which: the one fault, how often it stands unlabelled and when.
    EXPECT_NE(note[0].find(" more markers without labels: Fault_Flicker (9) ("), std::string::npos) << note[0];
    EXPECT_NE(note[0].find(" times, "), std::string::npos) << note[0];
    EXPECT_EQ(note[0].find(", and "), std::string::npos) << note[0];
}

// The note of the labels that found no room names them: each text once,
// the grid events' first, with its time or how often and from when to when;
// as many as the plot's width takes, and how many more there are.
TEST(PlotSvg, TheNoteOfMarkersWithoutLabelsSaysWhichTheyAre) {
    struct Case {
        const char* what;
        std::vector<simhost::PlotMarker> markers;
        std::vector<simhost::PlotEvent> events;
        std::string note;  // "" for none
    };
    std::vector<simhost::PlotMarker> crowd, many;
    // Forty raises of one fault in one second: a column each, more than five rows hold.
    for (int i = 0; i < 40; ++i) crowd.push_back({6.0 + 0.025 * i, "Fault_GridAcLineTran (48)", false});
    std::vector<simhost::PlotMarker> two = crowd;
    two.push_back({6.49, "Fault_DcUnderVolt (127)", false});
    // Sixty faults of their own names in one column: five labelled, the rest too many for one line.
    for (int i = 0; i < 60; ++i) many.push_back({7.0, "Fault_Number" + std::to_string(i) + " (" + std::to_string(i) + ")", false});
    // Six in one column: one past the five rows.
    const std::vector<simhost::PlotMarker> six(many.begin(), many.begin() + 6);
    const Case cases[] = {
        {"labels for all", {{3.0, "Fault_A (1)", false}}, {{2.0, 2.5, "dip 0.2 pu"}}, ""},
        {"one fault, often", crowd, {}, "more markers without labels: Fault_GridAcLineTran (48) ("},
        {"two faults", two, {}, "Fault_DcUnderVolt (127) at 6.49 s"},
        {"one left", six, {}, "1 more marker without a label: Fault_Number5 (5) at 7 s"},
        {"too many to name", many, {}, "more markers without labels: Fault_Number5 (5) at 7 s, Fault_Number6 (6) at 7 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlotData d = sampleRun(3000);
        d.markers = c.markers;
        d.events = c.events;
        const std::vector<std::string> note = textsIn(parseSvg(d), "marker-note");
        if (c.note.empty()) {
            EXPECT_TRUE(note.empty());
            continue;
        }
        ASSERT_EQ(note.size(), 1u);
        EXPECT_NE(note[0].find(c.note), std::string::npos) << note[0];
        // One line across the plot at most; what does not fit is counted.
        EXPECT_LE(note[0].size(), 200u) << note[0];
        if (c.markers.size() == 60) {
            EXPECT_EQ(note[0].rfind("55 more markers without labels: ", 0), 0u) << note[0];
            EXPECT_NE(note[0].find(" more"), note[0].rfind(" more")) << note[0];  // ", and N more" at its end
        }
    }
}

// On the narrowest plot (400 px) a note whose first text does not fit with
// its times still names it, shortened to the room left, and counts the rest;
// where not even that fits, it counts the texts (it had read "1 kinds",
// naming none).
TEST(PlotSvg, TheNoteOfMarkersWithoutLabelsNamesOneOnANarrowPlot) {
    std::vector<simhost::PlotMarker> crowd, many;
    for (int i = 0; i < 40; ++i) crowd.push_back({6.0 + 0.025 * i, "Fault_GridAcLineTran (48)", false});
    for (int i = 0; i < 60; ++i) many.push_back({7.0, "Fault_Number" + std::to_string(i) + " (" + std::to_string(i) + ")", false});
    struct Case {
        const char* what;
        std::vector<simhost::PlotMarker> markers;
        std::string names, ends;
    } cases[] = {{"one fault, often", crowd, "more markers without labels: Fault_Grid", ""},
                 {"many faults", many, "55 more markers without labels", ", of 55 texts"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlotData d = sampleRun(3000);
        d.width = 400;
        d.markers = c.markers;
        const std::vector<std::string> note = textsIn(parseSvg(d), "marker-note");
        ASSERT_EQ(note.size(), 1u);
        EXPECT_NE(note[0].find(c.names), std::string::npos) << note[0];
        EXPECT_EQ(note[0].find("kinds"), std::string::npos) << note[0];
        EXPECT_LE(note[0].size(), std::size_t(d.width / 6)) << note[0];
        if (!c.ends.empty()) {
            ASSERT_GE(note[0].size(), c.ends.size()) << note[0];
            EXPECT_EQ(note[0].substr(note[0].size() - c.ends.size()), c.ends) << note[0];
        }
    }
}

// Series shapes: step lines only move horizontally and vertically; a gap
// splits the line; more samples than pixels keep every spike in a small file.
TEST(PlotSvg, SeriesShapes) {
    struct Case {
        const char* what;
        long samples;
        bool step;
        bool spike;      // one sample far above the rest
        bool gap;        // NaN in the middle
    };
    const Case cases[] = {
        {"few samples, steps", 300, true, false, false},
        {"many samples, steps", 300000, true, false, false},
        {"many samples, one-sample spike", 300000, false, true, false},
        {"few samples, one-sample spike", 500, false, true, false},
        {"many samples with a gap", 300000, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlotData d;
        PlotSeries s{"x", "pu", {}, c.step, {}};
        for (long k = 0; k < c.samples; ++k) {
            d.time.push_back(double(k) * 5e-5);
            double v = c.step ? double((k * 7 / c.samples) % 3) : std::sin(double(k) * 1e-3);
            if (c.spike && k == c.samples / 3 + 1) v = 50.0;
            if (c.gap && k >= c.samples / 2 && k < c.samples / 2 + 100) v = NAN;
            s.values.push_back(v);
        }
        d.panels = {{"one", {s}, {}}};
        std::string svg, error;
        ASSERT_TRUE(simhost::renderSvg(d, svg, error)) << error;
        EXPECT_LT(svg.size(), 200'000u);
        std::vector<Found> nodes;
        const Element root = XmlReader(svg).document();
        collect(root, "", nodes);
        std::vector<std::vector<std::pair<double, double>>> lines;
        double frameTop = 0, frameHeight = 0;
        for (const Found& f : nodes) {
            if (f.classes.find("series") != std::string::npos && f.e->name == "polyline")
                lines.push_back(points(*f.e));
            if (f.e->name == "rect" && f.e->attrs.count("stroke")) {
                frameTop = std::stod(f.e->attrs.at("y"));
                frameHeight = std::stod(f.e->attrs.at("height"));
            }
        }
        ASSERT_EQ(lines.size(), c.gap ? 2u : 1u);
        std::size_t total = 0;
        double top = 1e9;
        for (const auto& line : lines) {
            total += line.size();
            for (std::size_t i = 1; i < line.size(); ++i) {
                EXPECT_GE(line[i].first, line[i - 1].first);  // time runs left to right
                if (c.step) {
                    EXPECT_TRUE(line[i].first == line[i - 1].first || line[i].second == line[i - 1].second);
                }
            }
            for (const auto& p : line) top = std::min(top, p.second);
        }
        EXPECT_LT(total, 5000u);  // at most a few points per pixel column
        if (c.spike) {
            EXPECT_LT(top, frameTop + 0.1 * frameHeight);  // the spike reaches the top
        }
    }
}

TEST(PlotPng, IsAValidFileWithTheSvgSizeAndItsMarkers) {
    if (!simhost::pngAvailable()) GTEST_SKIP() << "built without zlib";
    const PlotData d = sampleRun(300000);
    std::string png, error;
    ASSERT_TRUE(simhost::renderPng(d, png, error)) << error;
    EXPECT_LT(png.size(), 100'000u);
    const Image img = readPng(png);
    ASSERT_GE(img.chunkTypes.size(), 4u);
    EXPECT_EQ(img.chunkTypes.front(), "IHDR");
    EXPECT_EQ(img.chunkTypes.back(), "IEND");
    EXPECT_NE(std::find(img.chunkTypes.begin(), img.chunkTypes.end(), "IDAT"), img.chunkTypes.end());
    const Element svg = parseSvg(d);
    EXPECT_EQ(std::to_string(img.width), svg.attrs.at("width"));
    EXPECT_EQ(std::to_string(img.height), svg.attrs.at("height"));

    // Mostly background; the trip is a red line down the panels: find the
    // column with the most trip-coloured pixels and look at its length.
    std::map<std::uint32_t, long> colours;
    for (std::uint32_t v : img.rgb) ++colours[v];
    EXPECT_GT(colours[0xffffff], long(img.rgb.size()) * 6 / 10);
    const std::uint32_t trip = 0xd00000;
    long best = 0;
    for (std::uint32_t x = 0; x < img.width; ++x) {
        long n = 0;
        for (std::uint32_t y = 0; y < img.height; ++y) n += img.at(x, y) == trip;
        best = std::max(best, n);
    }
    EXPECT_GE(best, 3 * d.panelHeight);
}

// Odd data still gives a well-formed picture in both formats.
TEST(PlotBoth, OddDataStillDraws) {
    struct Case {
        const char* what;
        std::vector<double> time, values;
        std::vector<PlotMarker> markers;
        std::string title;
    };
    std::vector<PlotMarker> many;
    for (int i = 0; i < 40; ++i) many.push_back({0.01 * i, "Fault_" + std::to_string(i), i % 7 == 0});
    const Case cases[] = {
        {"one sample", {0.0}, {1.0}, {}, "t"},
        {"constant", {0, 1, 2}, {5, 5, 5}, {}, "t"},
        {"all NaN and infinite", {0, 1, 2}, {NAN, INFINITY, -INFINITY}, {}, "t"},
        {"huge values", {0, 1, 2}, {-1e300, 0, 1e300}, {}, "t"},
        {"markers outside the run and not finite", {0, 1}, {0, 1}, {{-1, "before"}, {5, "after"}, {NAN, "nan"}}, "t"},
        {"more markers than label rows", {0, 0.4}, {0, 1}, many, "t"},
        {"equal times", {0, 0, 0}, {1, 2, 3}, {{0, "at start", true}}, "t"},
        {"text that is not UTF-8 or has control characters", {0, 1}, {0, 1}, {{0.5, "a\x01\x80\xff<&>"}},
         "bad \xc3\x28 \xe2\x82 \x7f\t end \xc2\xb5s \xce\xa9"},
        {"very long texts", {0, 1}, {0, 1}, {{0.5, std::string(500, 'm')}}, std::string(2000, 'T')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlotData d;
        d.title = c.title;
        d.time = c.time;
        d.panels = {{c.title, {{c.title, c.title, c.values, false, {}}}, {{1.0, c.title}}}};
        d.markers = c.markers;
        std::string svg, error;
        ASSERT_TRUE(simhost::renderSvg(d, svg, error)) << error;
        EXPECT_NO_THROW(XmlReader(svg).document());
        if (!simhost::pngAvailable()) continue;
        Image img;
        EXPECT_NO_THROW(img = renderPng(d));
        EXPECT_EQ(img.width, 1200u);
    }
}

// A label cut to fit holds exactly its room in characters whatever bytes it
// came as: a byte that is no text is one character ('?') there as everywhere.
TEST(PlotText, ACutLabelFitsItsRoomWhateverItsBytes) {
    auto times = [](const char* piece, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += piece;
        return s;
    };
    struct Case {
        const char* what;
        std::string label;
    };
    const Case cases[] = {
        {"plain", times("m", 100)},
        {"two-byte characters", times("\xc2\xb5", 100)},
        {"continuation bytes without a lead byte", "a" + times("\x80", 100)},
        {"encoded surrogates", times("\xed\xa0\x80", 40)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlotData d = sampleRun(300);
        d.markers = {{7.0, c.label, true}};
        const std::vector<std::string> labels = textsIn(parseSvg(d), "marker-label");
        ASSERT_EQ(labels.size(), 1u);
        std::size_t chars = 0;
        for (const unsigned char b : labels[0]) chars += (b & 0xc0) != 0x80;
        EXPECT_EQ(chars, 60u) << labels[0];
        EXPECT_EQ(labels[0].substr(labels[0].size() - 2), "..");
    }
}

TEST(PlotFile, WritesByExtensionAndRefusesBadDataInOneLine) {
    PlotData good = sampleRun(100);
    for (const char* ext : {".svg", ".png", ".SVG"}) {
        if (ext[1] == 'p' && !simhost::pngAvailable()) continue;
        const std::string path = tempPath(std::string("ok") + ext);
        std::string error;
        ASSERT_TRUE(simhost::writePlot(path, good, error)) << error;
        const std::string bytes = readFile(path);
        std::string expect;
        if (ext[1] == 'p')
            ASSERT_TRUE(simhost::renderPng(good, expect, error));
        else
            ASSERT_TRUE(simhost::renderSvg(good, expect, error));
        EXPECT_EQ(bytes, expect) << ext;
        std::remove(path.c_str());
    }

    struct Case {
        const char* what;
        void (*spoil)(PlotData&, std::string&);
        const char* message;
    };
    const Case cases[] = {
        {"no samples", [](PlotData& d, std::string&) { d.time.clear(); for (auto& p : d.panels) for (auto& s : p.series) s.values.clear(); }, "no time samples"},
        {"no panels", [](PlotData& d, std::string&) { d.panels.clear(); }, "no panels"},
        {"series too short", [](PlotData& d, std::string&) { d.panels[1].series[0].values.pop_back(); }, "gsc_IdFbk has 99 values for 100"},
        {"time goes back", [](PlotData& d, std::string&) { d.time[50] = 0.0; }, "time decreases at sample 50"},
        {"time not finite", [](PlotData& d, std::string&) { d.time[3] = NAN; }, "time sample 3 is not finite"},
        {"width out of range", [](PlotData& d, std::string&) { d.width = 20; }, "width"},
        {"picture too large for PNG", [](PlotData& d, std::string& p) { d.width = 10000; d.panelHeight = 4000; p = "big.png"; }, simhost::pngAvailable() ? "too large" : "needs zlib"},
        {"picture too tall", [](PlotData& d, std::string&) { d.panelHeight = 4000; d.panels.resize(300, d.panels[0]); }, "taller than 1048576 px"},
        {"unknown extension", [](PlotData&, std::string& p) { p = "plot.pdf"; }, "must end in .svg or .png"},
        {"directory missing", [](PlotData&, std::string& p) { p = "no-such-dir/plot.svg"; }, "cannot write"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlotData d = good;
        std::string name = "bad.svg";
        c.spoil(d, name);
        const std::string path = tempPath(name);
        std::string error;
        EXPECT_FALSE(simhost::writePlot(path, d, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_FALSE(std::ifstream(path).good()) << "no file for a refused plot";
    }
}

// A plot that cannot be written whole leaves the file that was there as it
// was, and no partial file beside it (here: a file-size limit below the plot).
TEST(PlotFile, APlotThatCannotBeWrittenWholeKeepsTheOldFile) {
    const std::string path = tempPath("kept.svg");
    std::ofstream(path) << "old plot\n";
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    small.rlim_cur = 4096;
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    const bool written = simhost::writePlot(path, sampleRun(2000), error);
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_NE(error.find("File too large"), std::string::npos) << error;
    EXPECT_EQ(readFile(path), "old plot\n");
    const std::string folder = path.substr(0, path.find_last_of('/'));
    const std::string name = path.substr(path.find_last_of('/') + 1);
    for (const auto& e : std::filesystem::directory_iterator(folder))
        EXPECT_EQ(e.path().filename().string().find(name + ".simhost-partial"), std::string::npos) << e.path();
}

// Without zlib a PNG is refused in one line that says why, and SVG still works.
TEST(PlotFile, PngIsRefusedInOneLineWhereZlibIsMissing) {
    const PlotData d = sampleRun(50);
    std::string bytes, error;
    if (simhost::pngAvailable()) {
        EXPECT_TRUE(simhost::renderPng(d, bytes, error)) << error;
        EXPECT_EQ(bytes.compare(0, 8, std::string("\x89PNG\r\n\x1a\n", 8)), 0);
        return;
    }
    const std::string path = tempPath("nozlib.png");
    EXPECT_FALSE(simhost::writePlot(path, d, error));
    EXPECT_NE(error.find("zlib"), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_FALSE(std::ifstream(path).good());
    EXPECT_TRUE(simhost::renderSvg(d, bytes, error)) << error;
}

// ---------------------------------------------------------------------------
// Plots a person reads.

double attr(const Element& e, const char* name) { return std::stod(e.attrs.at(name)); }

bool hasClass(const Found& f, const std::string& cls) {
    return (" " + f.classes + " ").find(" " + cls + " ") != std::string::npos;
}

// No label text (marker, event or state label) is crossed by a marker line:
// every line and every text box of the picture, 6 px per character, 8 px high.
TEST(PlotLabels, NoMarkerLineCrossesALabel) {
    PlotData d = sampleRun(3000);
    d.markers.clear();
    // Dense raises with long names, trips counted and not, near the edges too.
    for (int i = 0; i < 60; ++i) {
        const double t = 0.05 + 14.9 * std::fmod(i * 0.618034, 1.0);
        d.markers.push_back({t, "Fault_SomethingRatherLong_" + std::to_string(i) + " (" + std::to_string(i) + ")",
                             i % 5 == 0, i % 10 != 5});
    }
    d.events = {{2.0, 2.5, "dip 0.2 pu"}, {6.0, 6.0, "jump 20\xc2\xb0"}, {14.8, 15.0, "swell 1.2 pu"}};
    // State names at the changes of the sequence traces too.
    d.panels[2].stateNames.clear();
    d.panels[2].series[0].stateNames = {{0, "GSC_INIT"}, {2, "GSC_SYNC"}, {3, "GSC_RUN"}, {4, "GSC_FAULT"}};
    d.panels[2].series[1].stateNames = {{0, "LSC_IDLE"}, {3, "LSC_RUN"}};
    std::vector<Found> nodes;
    const Element root = parseSvg(d);
    collect(root, "", nodes);
    struct Box { double x0, x1, y0, y1; std::string text; };
    std::vector<Box> boxes;
    std::vector<std::pair<double, std::pair<double, double>>> lines;  // x, (y0, y1)
    for (const Found& f : nodes) {
        if (f.e->name == "text" && (hasClass(f, "marker-label") || hasClass(f, "event-label") ||
                                    hasClass(f, "state-label"))) {
            const double x = attr(*f.e, "x"), y = attr(*f.e, "y");
            boxes.push_back({x, x + 6.0 * double(f.e->text.size()), y - 8, y + 1, f.e->text});
        }
        if (f.e->name == "line" && (hasClass(f, "marker") || hasClass(f, "marker-label"))) {
            const double x1 = attr(*f.e, "x1"), x2 = attr(*f.e, "x2");
            if (x1 != x2) continue;  // the key's samples are horizontal
            const double y1 = attr(*f.e, "y1"), y2 = attr(*f.e, "y2");
            lines.push_back({x1, {std::min(y1, y2), std::max(y1, y2)}});
        }
    }
    ASSERT_GT(boxes.size(), 6u);
    ASSERT_GT(lines.size(), 60u);
    for (const Box& b : boxes)
        for (const auto& [x, ys] : lines)
            EXPECT_FALSE(x > b.x0 && x < b.x1 && ys.first < b.y1 && ys.second > b.y0)
                << "'" << b.text << "' crossed by the line at x = " << x;
}

TEST(PlotMarkers, TripsThatDoNotCountAreDrawnApartAndEventsAreShadedWithTheirKind) {
    PlotData d = sampleRun(3000);
    d.markers = {{3.0, "Fault_SafetyChainOpen (3) (not counted: run command off)", true, false},
                 {6.5, "Fault_DcUnderVolt (127)", true, true},
                 {9.0, "Fault_GridAcLineTran (48)", false}};
    d.events = {{5.0, 5.5, "dip 0.05 pu"}, {11.0, 11.0, "jump 20\xc2\xb0"}};
    std::vector<Found> nodes;
    const Element root = parseSvg(d);
    collect(root, "", nodes);
    // One style per kind of marker: colour, width and dashes.
    std::map<std::string, std::set<std::string>> styles;
    for (const Found& f : nodes)
        if (f.e->name == "line" && hasClass(f, "marker")) {
            const std::string kind = hasClass(f, "not-counted") ? "not counted" : hasClass(f, "trip") ? "trip" : "raise";
            const auto get = [&](const char* a) { return f.e->attrs.count(a) ? f.e->attrs.at(a) : "-"; };
            styles[kind].insert(get("stroke") + " " + get("stroke-width") + " " + get("stroke-dasharray"));
        }
    ASSERT_EQ(styles.size(), 3u);
    std::set<std::string> distinct;
    for (const auto& [kind, set] : styles) {
        EXPECT_EQ(set.size(), 1u) << kind;
        distinct.insert(set.begin(), set.end());
    }
    EXPECT_EQ(distinct.size(), 3u);
    EXPECT_EQ(textsIn(root, "not-counted"),
              std::vector<std::string>{"Fault_SafetyChainOpen (3) (not counted: run command off)"});
    // The key names what each kind means.
    const std::vector<std::string> key = textsIn(root, "key");
    for (const char* k : {"trip", "trip not counted (start-up or run command off)", "fault raised", "grid event"})
        EXPECT_NE(std::find(key.begin(), key.end(), k), key.end()) << k;

    // Each event labelled once with its kind, shaded in every panel (a jump as a narrow band).
    EXPECT_EQ(textsIn(root, "event-label"), (std::vector<std::string>{"dip 0.05 pu", "jump 20\xc2\xb0"}));
    std::vector<double> widths;
    for (const Found& f : nodes)
        if (f.e->name == "rect" && hasClass(f, "event")) widths.push_back(attr(*f.e, "width"));
    ASSERT_EQ(widths.size(), 2 * d.panels.size());
    // 0.5 s of a 15 s axis about 1100 px wide: about 37 px.
    EXPECT_NEAR(widths[0], 0.5 / 15.0 * 1100, 6);
    EXPECT_GE(widths[1], 2.0);
}

// Every kind of marker (a raise, a trip that does not count, a counted trip,
// a stop, a restart, a switching of the stator contactor, a change of the run
// command) is drawn across every panel, labelled, and keyed with the style of
// its lines; no two kinds share a style.
TEST(PlotMarkers, EveryKindIsDrawnLabelledAndKeyedInAStyleOfItsOwn) {
    PlotData d = sampleRun(3000);
    d.markers.clear();
    for (int kind = 0; kind < int(PlotMarker::Kind::Count); ++kind)
        for (const auto& [trip, counted] : {std::pair{false, true}, {true, false}, {true, true}}) {
            if (PlotMarker::Kind(kind) != PlotMarker::Kind::Fault && trip) continue;  // only a fault trips
            const double t = 1.0 + 1.5 * double(d.markers.size());
            d.markers.push_back({t, "mark " + std::to_string(d.markers.size()), trip, counted, PlotMarker::Kind(kind)});
        }
    ASSERT_EQ(d.markers.size(), 7u);
    std::vector<Found> nodes;
    const Element root = parseSvg(d);
    collect(root, "", nodes);
    const auto style = [](const Element& e) {
        const auto get = [&](const char* a) { return e.attrs.count(a) ? e.attrs.at(a) : "-"; };
        return get("stroke") + " " + get("stroke-width") + " " + get("stroke-dasharray");
    };
    std::map<std::string, std::set<std::string>> columns;  // x of a marker's lines: their styles
    std::map<std::string, std::size_t> lines;
    std::vector<std::string> keyed;
    for (const Found& f : nodes) {
        if (f.e->name != "line") continue;
        if (hasClass(f, "marker") && !hasClass(f, "marker-label")) {
            columns[f.e->attrs.at("x1")].insert(style(*f.e));
            ++lines[f.e->attrs.at("x1")];
        }
        if (hasClass(f, "key")) keyed.push_back(style(*f.e));
    }
    ASSERT_EQ(columns.size(), d.markers.size());  // every marker drawn, each at its own time
    std::set<std::string> styles;
    for (const auto& [x, set] : columns) {
        EXPECT_EQ(lines[x], d.panels.size()) << "the marker at x = " << x;  // once in every panel
        ASSERT_EQ(set.size(), 1u) << x;
        styles.insert(*set.begin());
        EXPECT_NE(std::find(keyed.begin(), keyed.end(), *set.begin()), keyed.end()) << "not keyed: " << *set.begin();
    }
    EXPECT_EQ(styles.size(), d.markers.size());  // a style of its own per kind
    EXPECT_EQ(keyed.size(), d.markers.size());   // one key entry per kind
    std::vector<std::string> labels = textsIn(root, "marker-label");
    std::sort(labels.begin(), labels.end());
    std::vector<std::string> expected;
    for (const PlotMarker& m : d.markers) expected.push_back(m.label);
    EXPECT_EQ(labels, expected);
}

// The labels of markers at one instant (one pixel column) form one stack:
// one label per text, in consecutive rows, all on one side of their line, in
// the order of their kinds' rank (a stop above the run command's change above
// the trips and raises); no two labels of the figure overlap. Near the right
// edge the stack stands left of its line.
TEST(PlotLabels, LabelsOfOneInstantAreStackedOnOneSide) {
    using Kind = PlotMarker::Kind;
    // The instant, and the contactor's opening 6 px after it (before it at the edge).
    for (const auto& [t, open] : {std::pair{13.0, 13.08}, {7.0, 7.08}, {14.9, 13.0}}) {
        PlotData d = sampleRun(3000);
        d.markers = {{t, "run command off", false, true, Kind::RunCommand},
                     {t, "Fault_SafetyChainOpen (3) (not counted: run command off)", true, false},
                     {t, "Fault_Flicker (9)", false},
                     {t, "stop (run command off)", false, true, Kind::Stop},
                     {t, "Fault_Flicker (9)", false},
                     {open, "stator contactor open", false, true, Kind::Contactor}};
        std::vector<Found> nodes;
        const Element root = parseSvg(d);
        collect(root, "", nodes);
        struct Label {
            std::string text;
            double x, y, line;
        };
        std::vector<Label> labels;
        for (const Found& f : nodes) {
            if (f.e->name != "g" || f.e->attrs.count("class") == 0 ||
                f.e->attrs.at("class").rfind("marker-label", 0) != 0)
                continue;
            const Element *line = nullptr, *text = nullptr;
            for (const Element& c : f.e->children) (c.name == "line" ? line : text) = &c;
            ASSERT_TRUE(line && text);
            labels.push_back({text->text, attr(*text, "x"), attr(*text, "y"), attr(*line, "x1")});
        }
        ASSERT_EQ(labels.size(), 5u) << t;  // the repeated raise once
        std::map<double, std::vector<const Label*>> columns;
        for (const Label& l : labels) columns[l.line].push_back(&l);
        ASSERT_EQ(columns.size(), 2u) << t;
        const std::vector<const Label*>& stack = (open > t ? columns.begin() : std::prev(columns.end()))->second;
        ASSERT_EQ(stack.size(), 4u) << t;
        std::vector<const Label*> byRow = stack;
        std::sort(byRow.begin(), byRow.end(), [](const Label* a, const Label* b) { return a->y < b->y; });
        const std::vector<std::string> ranked = {"stop (run command off)", "run command off",
                                                 "Fault_SafetyChainOpen (3) (not counted: run command off)",
                                                 "Fault_Flicker (9)"};
        for (std::size_t k = 0; k < byRow.size(); ++k) {
            EXPECT_EQ(byRow[k]->text, ranked[k]) << t;
            if (k > 0) {
                EXPECT_EQ(byRow[k]->y - byRow[k - 1]->y, 11) << t << " " << byRow[k]->text;  // the next row
            }
            const bool right = byRow[k]->x > byRow[k]->line;
            EXPECT_EQ(right, byRow[0]->x > byRow[0]->line) << t << " " << byRow[k]->text << ": not on the stack's side";
            EXPECT_EQ(right, t < 10) << t << " " << byRow[k]->text;  // the long trip label fits right of 7 s only
        }
        // No two labels overlap (6 px a character, one row each).
        for (const Label& a : labels)
            for (const Label& b : labels)
                if (&a != &b && a.y == b.y) {
                    EXPECT_TRUE(a.x + 6.0 * double(a.text.size()) <= b.x || b.x + 6.0 * double(b.text.size()) <= a.x)
                        << t << ": '" << a.text << "' and '" << b.text << "'";
                }
    }
}

// Series that lie on the same values stay distinguishable: each of a panel's
// series has its own colour and dash pattern, in the legend as on the plot;
// step traces of one panel are drawn 2 px apart, and the legend says so.
TEST(PlotSeriesStyle, OverlappingTracesStayDistinguishable) {
    PlotData d;
    PlotSeries a{"a", "V", {}, false, {}}, b{"b", "V", {}, false, {}}, c{"c", "V", {}, false, {}};
    PlotSeries s1{"s1", "", {}, true, {}}, s2{"s2", "", {}, true, {}};
    for (int k = 0; k < 100; ++k) {
        d.time.push_back(k * 0.01);
        for (PlotSeries* p : {&a, &b, &c}) p->values.push_back(1000.0 + k);  // identical
        s1.values.push_back(k < 50 ? 1 : 2);
        s2.values.push_back(k < 50 ? 1 : 2);
    }
    d.panels = {{"same values", {a, b, c}, {}}, {"same states", {s1, s2}, {}}};
    std::vector<Found> nodes;
    const Element root = parseSvg(d);
    collect(root, "", nodes);
    auto style = [](const Element& e) {
        return e.attrs.at("stroke") + " " + (e.attrs.count("stroke-dasharray") ? e.attrs.at("stroke-dasharray") : "");
    };
    std::vector<std::string> plotted, legend;
    std::vector<std::vector<std::pair<double, double>>> steps;
    for (const Found& f : nodes) {
        if ((f.e->name == "polyline" || f.e->name == "line") && hasClass(f, "series")) {
            if (!hasClass(f, "step")) plotted.push_back(style(*f.e));
            else steps.push_back(points(*f.e));
        }
        if (f.e->name == "line" && hasClass(f, "legend")) legend.push_back(style(*f.e));
    }
    ASSERT_EQ(plotted.size(), 3u);
    EXPECT_EQ(std::set<std::string>(plotted.begin(), plotted.end()).size(), 3u);
    ASSERT_GE(legend.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(legend.begin(), legend.begin() + 3), plotted);
    ASSERT_EQ(steps.size(), 2u);
    ASSERT_EQ(steps[0].size(), steps[1].size());
    for (std::size_t i = 0; i < steps[0].size(); ++i) EXPECT_NEAR(steps[0][i].second - steps[1][i].second, 2.0, 0.11);
    EXPECT_EQ(textsIn(root, "legend-note"), std::vector<std::string>{"(step traces drawn 2 px apart)"});
}

// Step traces that share a panel carry their state names at each change.
TEST(PlotSeriesStyle, SequencePanelsNameTheirStates) {
    PlotData d = sampleRun(3000);
    d.panels[2].stateNames.clear();
    d.panels[2].series[0].stateNames = {{0, "GSC_INIT"}, {2, "GSC_SYNC"}, {3, "GSC_RUN"}, {4, "GSC_FAULT"}};
    d.panels[2].series[1].stateNames = {{0, "LSC_IDLE"}, {3, "LSC_RUN"}};
    const std::vector<std::string> labels = textsIn(parseSvg(d), "state-label");
    for (const char* n : {"GSC_SYNC", "GSC_RUN", "GSC_FAULT", "LSC_RUN"})
        EXPECT_NE(std::find(labels.begin(), labels.end(), n), labels.end()) << n;
}

// The time axis of a window: ticks inside it, nothing drawn outside the frame.
TEST(PlotAxis, AWindowSetsTheTimeAxis) {
    PlotData d = sampleRun(30000);
    d.axisFrom = 6.0;
    d.axisTo = 6.6;
    std::vector<Found> nodes;
    const Element root = parseSvg(d);
    collect(root, "", nodes);
    double left = INFINITY, right = -INFINITY;
    for (const Found& f : nodes)
        if (f.e->name == "rect" && f.e->attrs.count("fill") && f.e->attrs.at("fill") == "none") {
            left = std::min(left, attr(*f.e, "x"));
            right = std::max(right, attr(*f.e, "x") + attr(*f.e, "width"));
        }
    for (const Found& f : nodes)
        if (f.e->name == "polyline" && hasClass(f, "series"))
            for (const auto& [x, y] : points(*f.e)) {
                EXPECT_GE(x, left - 1);
                EXPECT_LE(x, right + 1);
            }
    std::vector<std::string> ticks;
    for (const Found& f : nodes)
        if (f.e->name == "text" && f.e->attrs.count("text-anchor") && f.e->attrs.at("text-anchor") == "middle")
            ticks.push_back(f.e->text);
    ASSERT_FALSE(ticks.empty());
    EXPECT_EQ(ticks.front(), "6.00");
    EXPECT_EQ(ticks.back(), "6.60");
    // The trip at 6.5 s is on the axis, the raise at 6.0 s on its left edge.
    EXPECT_EQ(textsIn(root, "trip"), std::vector<std::string>{"Fault_DcUnderVolt (127) <trip>"});
    std::string svg, error;
    d.axisTo = 6.0;
    EXPECT_FALSE(simhost::renderSvg(d, svg, error));
    EXPECT_NE(error.find("time axis"), std::string::npos) << error;
}


// ---------------------------------------------------------------------------
// Values at the ends of what a double holds. Every coordinate is a finite
// number inside the picture (no "nan" or "inf" in the SVG, a PNG drawn under
// the sanitizers), the y ticks read the finite values where they are drawn,
// and +inf and -inf are drawn off-scale on the top and bottom edges.

constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kTiny = std::numeric_limits<double>::denorm_min();  // 5e-324

struct Frame {
    double left = 0, top = 0, width = 0, height = 0;
};

// A number that a text or an attribute holds whole, else NaN.
double numberIn(const std::string& s) {
    if (s.empty()) return NAN;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    return end == s.c_str() + s.size() ? v : NAN;
}

TEST(PlotRange, EveryValueADoubleHoldsIsDrawnAtAFiniteCoordinate) {
    struct Case {
        const char* what;
        std::vector<double> time, values;
        bool step = false;
        bool onFrame = false;  // drawn on the frame's edge, which covers it in the PNG
    };
    auto ramp = [](std::size_t n) {
        std::vector<double> t;
        for (std::size_t k = 0; k < n; ++k) t.push_back(0.01 * double(k));
        return t;
    };
    const Case cases[] = {
        {"a constant", ramp(4), {5, 5, 5, 5}},
        {"a subnormal constant", ramp(4), {kTiny, kTiny, kTiny, kTiny}},
        {"subnormals that differ", ramp(4), {0, kTiny, 2 * kTiny, kTiny}},
        {"-1e308 to 1e308 (the span overflows)", ramp(4), {-1e308, 0, 1e308, 0}},
        {"the largest doubles of both signs", ramp(3), {kMax, -kMax, kMax}},
        {"a constant at the largest double", ramp(3), {kMax, kMax, kMax}},
        {"a constant at the most negative double", ramp(3), {-kMax, -kMax, -kMax}},
        {"a value and the next double", ramp(4), {1.0, std::nextafter(1.0, 2.0), 1.0, 1.0}},
        {"1e308 and the next double", ramp(2), {1e308, std::nextafter(1e308, kMax)}},
        {"NaN only", ramp(4), {NAN, NAN, NAN, NAN}},
        {"infinities only", ramp(3), {INFINITY, -INFINITY, INFINITY}},
        {"infinities mixed in", ramp(6), {0, 1, INFINITY, 2, -INFINITY, 3}},
        {"infinities beside the largest doubles", ramp(4), {kMax, INFINITY, -kMax, -INFINITY}},
        {"a single sample", {0.0}, {7.5}},
        {"a single subnormal sample", {0.0}, {kTiny}},
        {"a single sample at the largest double", {0.0}, {kMax}},
        {"a step trace from -1e308 to 1e308", ramp(4), {-1e308, -1e308, 1e308, 1e308}, true},
        {"a step trace at a subnormal", ramp(4), {kTiny, kTiny, 0, 0}, true},
        {"a time axis whose span overflows", {-1e308, 0, 1e308}, {1, 2, 3}},
        // No time lies past the largest double: its one instant is on the right edge.
        {"a time axis of one instant at the largest double", {kMax}, {1}, false, true},
        {"a time axis of subnormal length", {0, kTiny}, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlotData d;
        d.title = "t";
        d.time = c.time;
        d.panels = {{"p", {{"s", "u", c.values, c.step, {}}}, {}}};
        std::string svg, error;
        ASSERT_TRUE(simhost::renderSvg(d, svg, error)) << error;
        std::string lower = svg;
        for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(lower.find("nan"), std::string::npos);
        EXPECT_EQ(lower.find("inf"), std::string::npos);

        // Every coordinate inside the picture; the series inside its frame.
        std::vector<Found> nodes;
        const Element root = XmlReader(svg).document();
        collect(root, "", nodes);
        const double W = attr(root, "width"), H = attr(root, "height");
        Frame frame;
        std::vector<std::pair<double, double>> drawn;  // the series' points
        std::vector<std::pair<double, double>> ticks;   // (value, y) of the y tick labels
        for (const Found& f : nodes) {
            for (const char* a : {"x", "y", "x1", "y1", "x2", "y2", "width", "height"})
                if (f.e->attrs.count(a) && f.e->attrs.at(a).find('%') == std::string::npos) {
                    const double v = attr(*f.e, a);
                    EXPECT_TRUE(std::isfinite(v) && v >= -1 && v <= std::max(W, H) + 1) << a << " " << v;
                }
            if (f.e->name == "rect" && f.e->attrs.count("fill") && f.e->attrs.at("fill") == "none" && frame.width == 0)
                frame = {attr(*f.e, "x") - 0.5, attr(*f.e, "y") - 0.5, attr(*f.e, "width"), attr(*f.e, "height")};
            if (hasClass(f, "series")) {
                if (f.e->name == "polyline")
                    for (const auto& p : points(*f.e)) drawn.push_back(p);
                if (f.e->name == "line") {
                    drawn.push_back({attr(*f.e, "x1"), attr(*f.e, "y1")});
                    drawn.push_back({attr(*f.e, "x2"), attr(*f.e, "y2")});
                }
            }
            if (f.e->name == "text" && f.e->attrs.count("text-anchor") && f.e->attrs.at("text-anchor") == "end")
                if (const double v = numberIn(f.e->text); std::isfinite(v)) ticks.push_back({v, attr(*f.e, "y")});
        }
        ASSERT_GT(frame.width, 0.0);
        const double bottom = frame.top + frame.height;
        for (const auto& [x, y] : drawn) {
            EXPECT_TRUE(x >= frame.left - 1 && x <= frame.left + frame.width + 1) << "x " << x;
            EXPECT_TRUE(y >= frame.top - 1.05 && y <= bottom + 1.05) << "y " << y;
        }

        // Y ticks, each its own value, higher values higher up.
        if (ticks.empty()) {
            ADD_FAILURE() << "no y ticks";
            continue;
        }
        for (std::size_t i = 1; i < ticks.size(); ++i) {
            EXPECT_GT(ticks[i].first, ticks[i - 1].first) << "tick " << i;
            EXPECT_LT(ticks[i].second, ticks[i - 1].second) << "tick " << i;
        }
        auto drawnNear = [&](double y) {
            return std::any_of(drawn.begin(), drawn.end(), [&](const auto& p) { return std::fabs(p.second - y) <= 1.5; });
        };
        double lo = INFINITY, hi = -INFINITY;
        bool up = false, down = false;
        for (double v : c.values) {
            if (std::isfinite(v)) lo = std::min(lo, v), hi = std::max(hi, v);
            up = up || v == INFINITY;
            down = down || v == -INFINITY;
        }
        // Where the ticks put the lowest and highest finite values, a point is
        // drawn (where a range reaches past the largest double, one tick may
        // be all there is: the values are then drawn clear of the edges).
        const long double v1 = ticks.front().first, y1 = ticks.front().second - 3.5;
        const long double v2 = ticks.back().first, y2 = ticks.back().second - 3.5;
        for (double v : {lo, hi}) {
            if (!std::isfinite(v)) continue;
            if (ticks.size() == 1) {
                EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(),
                                        [&](const auto& p) { return p.second > frame.top + 2 && p.second < bottom - 2; }));
                continue;
            }
            const double y = double(y1 + (v - v1) / (v2 - v1) * (y2 - y1));
            EXPECT_TRUE(drawnNear(y)) << "nothing drawn where the ticks read " << v << " (y " << y << ")";
        }
        EXPECT_TRUE(!up || drawnNear(frame.top - 1)) << "+inf on the top edge";
        EXPECT_TRUE(!down || drawnNear(bottom + 1)) << "-inf on the bottom edge";
        EXPECT_EQ(drawn.empty(), !up && !down && !std::isfinite(lo));

        if (!simhost::pngAvailable()) continue;
        Image img;
        ASSERT_NO_THROW(img = renderPng(d));
        EXPECT_EQ(std::to_string(img.height), root.attrs.at("height"));
        long trace = 0;  // the series' colour inside the frame
        for (std::uint32_t y = std::uint32_t(frame.top) - 1; y <= std::uint32_t(bottom) + 1; ++y)
            for (std::uint32_t x = std::uint32_t(frame.left); x <= std::uint32_t(frame.left + frame.width); ++x)
                trace += img.at(x, y) == 0x1f5fb4;
        EXPECT_EQ(trace > 0, !drawn.empty() && !c.onFrame);
    }
}

// ---------------------------------------------------------------------------
// Pictures pinned byte for byte: the SVG, and the PNG as it goes to zlib (its
// header, palette and rows of palette indices), so that a rearranged writer
// must draw exactly what it drew, whatever another zlib does to the bytes.

std::uint64_t fnv1a(const std::string& bytes) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    return h;
}

// The PNG's chunks (type and body) with the image data inflated.
std::string pngContent(const std::string& png) {
    std::string out;
    auto be32 = [&](std::size_t at) {
        return std::uint32_t(std::uint8_t(png[at])) << 24 | std::uint32_t(std::uint8_t(png[at + 1])) << 16 |
               std::uint32_t(std::uint8_t(png[at + 2])) << 8 | std::uint8_t(png[at + 3]);
    };
    std::vector<std::uint8_t> idat;
    std::size_t rawSize = 0;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t len = be32(at);
        const std::string type = png.substr(at + 4, 4);
        if (type == "IHDR") rawSize = std::size_t(be32(at + 8) + 1) * be32(at + 12);
        if (type == "IDAT")
            idat.insert(idat.end(), png.begin() + std::ptrdiff_t(at + 8), png.begin() + std::ptrdiff_t(at + 8 + len));
        else
            out += type + png.substr(at + 8, len);
        at += 12 + len;
    }
    const std::vector<std::uint8_t> raw = inflateZlib(idat, rawSize);
    return out + "IDAT" + std::string(raw.begin(), raw.end());
}

// A series over the time axis of `d`, from its sample index.
template <class F>
PlotSeries seriesOf(const PlotData& d, const char* name, const char* unit, F value) {
    PlotSeries s{name, unit, {}, false, {}};
    for (std::size_t k = 0; k < d.time.size(); ++k) s.values.push_back(value(k));
    return s;
}

PlotData timeAxis(long samples, double seconds) {
    PlotData d;
    d.title = "figure";
    for (long k = 0; k < samples; ++k) d.time.push_back(seconds * double(k) / double(samples - 1));
    return d;
}

// Step traces with their state names, markers of each kind, grid events.
PlotData everyMark() {
    PlotData d = sampleRun(3000);
    d.panels[2].stateNames.clear();
    d.panels[2].series[0].stateNames = {{0, "GSC_INIT"}, {2, "GSC_SYNC"}, {3, "GSC_RUN"}, {4, "GSC_FAULT"}};
    d.panels[2].series[1].stateNames = {{0, "LSC_IDLE"}, {3, "LSC_RUN"}};
    d.markers = {{3.0, "Fault_SafetyChainOpen (3) (not counted: run command off)", true, false},
                 {6.5, "Fault_DcUnderVolt (127)", true, true}};
    for (int i = 0; i < 30; ++i) d.markers.push_back({6.0 + 0.01 * i, "Fault_GridAcLineTran (48)", false});
    d.events = {{2.0, 2.5, "dip 0.2 pu"}, {6.0, 6.0, "jump 20\xc2\xb0"}, {14.8, 15.0, "swell 1.2 pu"}};
    return d;
}

PlotData windowOfALongRun() {
    PlotData d = sampleRun(30000);
    d.axisFrom = 5.9;
    d.axisTo = 6.7;
    return d;
}

// A constant, a series of NaN only, one sample: values every range copes with.
PlotData constantAndGaps() {
    PlotData d = timeAxis(2000, 2.0);
    d.panels = {{"constant", {seriesOf(d, "c", "V", [](std::size_t) { return 5.0; })}, {}},
                {"zero", {seriesOf(d, "z", "A", [](std::size_t) { return 0.0; })}, {}},
                {"gaps only", {seriesOf(d, "g", "", [](std::size_t) { return NAN; })}, {}},
                {"one sample of a step", {seriesOf(d, "s", "", [](std::size_t k) { return k == 700 ? 2.0 : NAN; })}, {}}};
    d.panels.back().series[0].stepLine = true;
    return d;
}

PlotData hugeValues() {
    PlotData d = timeAxis(2000, 2.0);
    d.panels = {{"huge", {seriesOf(d, "h", "W", [](std::size_t k) { return 1e300 * std::sin(double(k) * 0.01); })}, {}}};
    return d;
}

PlotData infinitiesMixedIn() {
    PlotData d = timeAxis(2000, 2.0);
    d.panels = {{"with infinities", {seriesOf(d, "w", "pu", [](std::size_t k) {
                     return k % 400 == 100 ? INFINITY : k % 400 == 300 ? -INFINITY : std::sin(double(k) * 0.01);
                 })}, {}}};
    return d;
}

// Three sequences stepping between 0.1 and 2.5 s of a 15 s run, as a
// start-up does: no two state labels meet, no step trace crosses one, and
// every change is labelled or listed under the legend with its time.
TEST(PlotLabels, StateLabelsNeverOverlapAndTheRestAreListed) {
    struct Trace {
        const char* name;
        int states;
        double every;  // s between changes
    };
    const Trace traces[] = {{"LSC_SEQ_", 9, 0.13}, {"GSC_SEQ_", 7, 0.21}, {"SYNC_", 8, 0.17}};
    for (const double every : {4.0, 0.1}) {  // sparse, then dense
        PlotData d = timeAxis(15001, 15.0);
        d.panels = {{"sequences", {}, {}}};
        std::size_t changes = 0;
        for (const Trace& tr : traces) {
            PlotSeries s = seriesOf(d, tr.name, "", [&](std::size_t k) {
                const double t = d.time[k];
                return t < 0.1   ? 0.0
                       : t > 2.5 ? tr.states - 1.0
                                 : double(int((t - 0.1) / (tr.every * every)) % tr.states);
            });
            s.stepLine = true;
            for (int k = 0; k < tr.states; ++k)
                s.stateNames.push_back({k, tr.name + std::string("STATE_") + char('A' + k)});
            for (std::size_t k = 0; k < s.values.size(); ++k) changes += k == 0 || s.values[k] != s.values[k - 1];
            d.panels[0].series.push_back(s);
        }
        SCOPED_TRACE(every);
        std::vector<Found> nodes;
        const Element root = parseSvg(d);
        collect(root, "", nodes);
        struct Box {
            double x0, x1, y0, y1;
            std::string text;
        };
        std::vector<Box> boxes;
        std::vector<std::pair<double, double>> pts;  // step traces, a break between polylines as NaN
        std::size_t listed = 0, more = 0;
        for (const Found& f : nodes) {
            if (f.e->name == "text" && hasClass(f, "state-label")) {
                const double x = attr(*f.e, "x"), y = attr(*f.e, "y");
                boxes.push_back({x, x + 6.0 * double(f.e->text.size()), y - 8, y + 1, f.e->text});
            }
            if (f.e->name == "text" && hasClass(f, "legend-note")) {
                const std::string& t = f.e->text;
                if (t.find("_STATE_") != std::string::npos && t.find(" at ") != std::string::npos && t.back() == 's')
                    ++listed;
                if (t.rfind("and ", 0) == 0) more += std::stoul(t.substr(4));
            }
            if (hasClass(f, "step") && (f.e->name == "polyline" || f.e->name == "line")) {
                if (f.e->name == "polyline")
                    for (const auto& p : points(*f.e)) pts.push_back(p);
                else
                    pts.insert(pts.end(), {{attr(*f.e, "x1"), attr(*f.e, "y1")}, {attr(*f.e, "x2"), attr(*f.e, "y2")}});
                pts.push_back({NAN, NAN});
            }
        }
        ASSERT_GT(boxes.size(), 5u);
        EXPECT_EQ(boxes.size() + listed + more, changes);
        if (every > 1) {
            EXPECT_GT(boxes.size(), listed);
        }
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            const Box& a = boxes[i];
            for (std::size_t j = i + 1; j < boxes.size(); ++j) {
                const Box& b = boxes[j];
                EXPECT_FALSE(a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1)
                    << "'" << a.text << "' meets '" << b.text << "'";
            }
            for (std::size_t k = 1; k < pts.size(); ++k) {
                const auto [x0, y0] = pts[k - 1];
                const auto [x1, y1] = pts[k];
                EXPECT_FALSE(std::min(x0, x1) < a.x1 && std::max(x0, x1) > a.x0 && std::min(y0, y1) < a.y1 &&
                             std::max(y0, y1) > a.y0)
                    << "'" << a.text << "' crossed by a step trace at x = " << x0;
            }
        }
    }
}

// A panel's natural range: a frequency that reads 0 before its first
// computation keeps the range of the quantity (its 0.4 Hz swing is tens of
// px high, the 0 drawn on the frame's edge and named); values of which none
// lies within the range are all in it.
TEST(PlotRange, ANaturalRangeKeepsStartUpValuesFromFlatteningThePanel) {
    struct Case {
        double lo, hi;
        double minSwingPx, maxSwingPx;
        const char* note;
    };
    const Case cases[] = {
        {45, 55, 15, 40, "(values outside 45 .. 55 Hz drawn on the frame: f 0 .. 0.002 s)"},
        {-INFINITY, INFINITY, 0, 2, ""},
        {100, 200, 0, 2, ""},  // none within: as without a range
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lo);
        PlotData d = timeAxis(3001, 3.0);
        d.panels = {{"frequency", {seriesOf(d, "f", "Hz", [&](std::size_t k) {
                         const double t = d.time[k];
                         return t < 0.003 ? 0.0 : t < 0.1 ? 53.0 : 50.0 + 0.2 * std::sin(2 * M_PI * t);
                     })}, {}, c.lo, c.hi}};
        std::vector<Found> nodes;
        const Element root = parseSvg(d);
        collect(root, "", nodes);
        std::vector<std::pair<double, double>> pts;
        for (const Found& f : nodes)
            if (f.e->name == "polyline" && hasClass(f, "series"))
                for (const auto& p : points(*f.e)) pts.push_back(p);
        ASSERT_GT(pts.size(), 100u);
        double lo = INFINITY, hi = -INFINITY;  // y px from 0.5 s on
        const double from = pts.front().first + (pts.back().first - pts.front().first) / 6;
        for (const auto& [x, y] : pts)
            if (x > from) lo = std::min(lo, y), hi = std::max(hi, y);
        EXPECT_GE(hi - lo, c.minSwingPx);
        EXPECT_LE(hi - lo, c.maxSwingPx);
        const std::vector<std::string> notes = textsIn(root, "legend-note");
        EXPECT_EQ(notes.empty() ? "" : notes.front(), c.note);
    }
}

TEST(PlotDigest, RepresentativeFiguresKeepTheirBytes) {
    struct Case {
        const char* what;
        PlotData (*figure)();
        std::uint64_t svg, png;
    };
    const Case cases[] = {
        {"three panels, named states, a raise and a trip", [] { return sampleRun(3000); },
         0x427a1fed67a79ede, 0xe4359bdf9c98ecf2},
        {"step traces with state names, markers of each kind, grid events", everyMark, 0x77df25a8243ca344,
         0x78dd0ee2036d9325},
        {"a long run reduced per pixel", [] { return sampleRun(300000); }, 0xb07af35918803880, 0xa2419fbf26d1d8bf},
        {"a window of a long run", windowOfALongRun, 0xfea8a14214dff675, 0x567c2e7ad05e52cb},
        {"a constant, zero, gaps only, one sample", constantAndGaps, 0x3b7613e6d5f8577c, 0x983720d1c9f01eda},
        {"huge values", hugeValues, 0x4e01477e09cb482c, 0x9f5f8db843f1ba77},
        {"infinities mixed in", infinitiesMixedIn, 0x75bd08cef29dbb72, 0x2d73bcf758482122},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PlotData d = c.figure();
        std::string svg, png, error;
        ASSERT_TRUE(simhost::renderSvg(d, svg, error)) << error;
        EXPECT_EQ(fnv1a(svg), c.svg) << std::hex << "svg 0x" << fnv1a(svg);
        if (!simhost::pngAvailable()) continue;
        ASSERT_TRUE(simhost::renderPng(d, png, error)) << error;
        EXPECT_EQ(fnv1a(pngContent(png)), c.png) << std::hex << "png 0x" << fnv1a(pngContent(png)) << " bytes 0x"
                                                  << fnv1a(png);
    }
}

}  // namespace
