/*
 * Paints square HUD images from a JSON spec in one of three patterns: "balloon", a sheet of
 * speech-balloon frame pieces; "faces", a 4 x 4 sheet of faces; and any other pattern, which runs
 * a "draw" list of shapes and text over an optional background. Every pattern draws into a Canvas,
 * which keeps straight (unpremultiplied) colours on a 0–255 scale and blends each shape over what
 * lies below by the share of the pixel it covers. Smooth edges come from testing a 4 x 4 grid of
 * sample points per pixel. paint returns the finished pixels row by row, and isPainted names the
 * three patterns.
 */
#include "hudPaint.h"

#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>

namespace hudpaint {
namespace {

using nlohmann::json;

// 16 samples per pixel, so coverage comes in steps of 1/16.
constexpr int kSamples = 4;  // per side, for the edges of round shapes

// Takes [r, g, b, a] from a JSON array; at() throws when it has fewer than four entries.
Rgba colourOf(const json& value)
{
    return {value.at(0).get<float>(), value.at(1).get<float>(), value.at(2).get<float>(), value.at(3).get<float>()};
}

// A size x size grid stored row-major, each pixel starting as a value-initialized Rgba.
class Canvas {
public:
    explicit Canvas(int size) : size_(size), pixels_(size_t(size) * size) {}

    // Blends `colour` over every pixel by the share of its samples that
    // `inside` accepts (coordinates in pixels, sample positions).
    void cover(const Rgba& colour, const std::function<bool(float, float)>& inside)
    {
        // Calls `inside` 16 times for every pixel of the canvas, whatever the shape's extent.
        for (int y = 0; y < size_; ++y) {
            for (int x = 0; x < size_; ++x) {
                int hits = 0;
                for (int sy = 0; sy < kSamples; ++sy)
                    for (int sx = 0; sx < kSamples; ++sx)
                        hits += inside(x + (sx + 0.5f) / kSamples, y + (sy + 0.5f) / kSamples);
                // For example, 6 accepted samples blend the colour at coverage 6/16 = 0.375;
                // pixels with no hits stay untouched.
                if (hits) blend(x, y, colour, float(hits) / (kSamples * kSamples));
            }
        }
    }
    // Source-over blending with straight alpha. Example: an opaque colour at coverage 0.5 over a
    // pixel of alpha 0 gives sa = 0.5 and oa = 0.5, so the pixel takes the colour unchanged with
    // alpha 127.5.
    void blend(int x, int y, const Rgba& c, float coverage)
    {
        // Points off the canvas are dropped, so offset text stamps near an edge are clipped rather
        // than wrapped.
        if (x < 0 || y < 0 || x >= size_ || y >= size_) return;
        Rgba& d = pixels_[size_t(y) * size_ + x];
        const float sa = c.a / 255.0f * coverage;
        const float da = d.a / 255.0f;
        const float oa = sa + da * (1.0f - sa);
        // Both source and destination are transparent here; returning early avoids dividing by
        // zero.
        if (oa <= 0.0f) return;
        d.r = (c.r * sa + d.r * da * (1.0f - sa)) / oa;
        d.g = (c.g * sa + d.g * da * (1.0f - sa)) / oa;
        d.b = (c.b * sa + d.b * da * (1.0f - sa)) / oa;
        d.a = oa * 255.0f;
    }
    int size() const { return size_; }
    // Moves the pixels out, leaving the canvas empty, so it is the last call made on a canvas.
    std::vector<Rgba> take() { return std::move(pixels_); }

private:
    int size_;
    std::vector<Rgba> pixels_;
};

// --- the pixel font ---------------------------------------------------------------

using Glyph = std::array<std::string, 7>;

// Font file: a line "= X" starts glyph X, and up to 7 following lines are its rows, with '#'
// marking ink. Empty lines never count as rows, so a blank row needs spaces. Lines before the
// first header are ignored because row starts at 7, and a repeated header rewrites that glyph's
// rows.
std::map<char, Glyph> readFont(const std::filesystem::path& path)
{
    std::ifstream in(path);
    if (!in) throw std::runtime_error("font " + path.string() + " not found");
    std::map<char, Glyph> glyphs;
    std::string line;
    char current = 0;
    int row = 7;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#' ) {
            // A line starting with '#' is a row while a glyph is still being read and is skipped
            // otherwise.
            if (row < 7 && !line.empty()) glyphs[current][row++] = line;  // a row may start with ink
            continue;
        }
        if (line.size() >= 3 && line[0] == '=' && line[1] == ' ') {
            current = line[2];
            row = 0;
        } else if (row < 7) {
            glyphs[current][row++] = line;
        }
    }
    return glyphs;
}

// Glyphs are 5 x 7 cells on an advance of 6, all times scale, and the width leaves out the last
// gap. Example: "HP" at scale 2 is 2 * 12 - 2 = 22 wide, so a centre of (50, 20) gives x0 = 39 and
// y0 = 20 - 7 = 13.
void drawText(Canvas& canvas, const std::map<char, Glyph>& font, const json& op)
{
    const std::string text = op.at("text");
    const int scale = op.value("scale", 1);
    const int advance = 6 * scale;
    const int width = int(text.size()) * advance - scale;
    int x0, y0;
    if (op.contains("centre")) {
        x0 = op["centre"].at(0).get<int>() - width / 2;
        y0 = op["centre"].at(1).get<int>() - 7 * scale / 2;
    } else {
        x0 = op.at("at").at(0);
        y0 = op.at("at").at(1);
    }
    // Each ink cell becomes a scale x scale block at full coverage; characters missing from the
    // font leave one advance of blank space.
    auto stamp = [&](const Rgba& colour, int dx, int dy) {
        for (size_t i = 0; i < text.size(); ++i) {
            const auto found = font.find(text[i]);
            if (found == font.end()) continue;
            for (int gy = 0; gy < 7; ++gy)
                for (int gx = 0; gx < 5; ++gx) {
                    if (gx >= int(found->second[gy].size()) || found->second[gy][gx] != '#') continue;
                    for (int py = 0; py < scale; ++py)
                        for (int px = 0; px < scale; ++px)
                            canvas.blend(x0 + int(i) * advance + gx * scale + px + dx, y0 + gy * scale + py + dy,
                                         colour, 1.0f);
                }
        }
    };
    // The outline goes first, stamped at every offset of a (2w+1)-square except the centre (24
    // stamps for w = 2). The shadow follows, offset by scale/2 + 1 down and right, and the main
    // colour goes last so it sits on top.
    if (op.contains("outline")) {
        const Rgba outline = colourOf(op["outline"]);
        const int w = op.value("outlineWidth", 2);
        for (int dy = -w; dy <= w; ++dy)
            for (int dx = -w; dx <= w; ++dx)
                if (dx || dy) stamp(outline, dx, dy);
    }
    if (op.contains("shadow")) stamp(colourOf(op["shadow"]), scale / 2 + 1, scale / 2 + 1);
    stamp(colourOf(op.at("colour")), 0, 0);
}

// --- shapes ---------------------------------------------------------------------------

bool inTriangle(float px, float py, const float (&p)[6])
{
    // Cross product of edge a→b with the point. Accepting all-nonnegative or all-nonpositive signs
    // makes the vertex order irrelevant and counts points on an edge as inside.
    auto side = [&](int a, int b) {
        return (p[b * 2] - p[a * 2]) * (py - p[a * 2 + 1]) - (p[b * 2 + 1] - p[a * 2 + 1]) * (px - p[a * 2]);
    };
    const float s0 = side(0, 1), s1 = side(1, 2), s2 = side(2, 0);
    return (s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0);
}

// Clamps the point into the rectangle shrunk by r and accepts it within r of that clamped point;
// with r = 0 the clamp returns the point itself, giving a plain rectangle.
bool inRoundRect(float px, float py, float x, float y, float w, float h, float r)
{
    if (px < x || py < y || px > x + w || py > y + h) return false;
    const float cx = std::fmin(std::fmax(px, x + r), x + w - r);
    const float cy = std::fmin(std::fmax(py, y + r), y + h - r);
    return (px - cx) * (px - cx) + (py - cy) * (py - cy) <= r * r;
}

// "at" holds the numbers: rect x y w h, roundRect x y w h r, disc cx cy r, ring cx cy r thickness,
// triangle three x, y pairs. need throws when there are too few, and extra numbers are ignored.
void drawShape(Canvas& canvas, const std::map<char, Glyph>* font, const json& op)
{
    const std::string kind = op.at("op");
    const Rgba colour = op.contains("colour") ? colourOf(op["colour"]) : Rgba{};
    std::vector<float> v;
    if (op.contains("at")) v = op["at"].get<std::vector<float>>();
    auto need = [&](size_t n) {
        if (v.size() < n) throw std::runtime_error("op \"" + kind + "\" needs " + std::to_string(n) + " numbers");
    };
    if (kind == "rect") {
        need(4);
        // Half-open bounds: rect [2, 2, 3, 3] fully covers pixels 2 to 4 on each axis and touches
        // no sample of pixel 5.
        canvas.cover(colour,
                     [&](float x, float y) { return x >= v[0] && y >= v[1] && x < v[0] + v[2] && y < v[1] + v[3]; });
    } else if (kind == "roundRect") {
        need(5);
        canvas.cover(colour, [&](float x, float y) { return inRoundRect(x, y, v[0], v[1], v[2], v[3], v[4]); });
    } else if (kind == "disc") {
        need(3);
        canvas.cover(colour, [&](float x, float y) { return std::hypot(x - v[0], y - v[1]) <= v[2]; });
    } else if (kind == "ring") {
        need(4);
        canvas.cover(colour, [&](float x, float y) {
            const float d = std::hypot(x - v[0], y - v[1]);
            // The ring is the band from r - thickness out to r.
            return d <= v[2] && d >= v[2] - v[3];
        });
    } else if (kind == "triangle") {
        need(6);
        // Copied into a fixed array because inTriangle takes a float[6] by reference.
        const float p[6] = {v[0], v[1], v[2], v[3], v[4], v[5]};
        canvas.cover(colour, [&](float x, float y) { return inTriangle(x, y, p); });
    } else if (kind == "text") {
        if (!font) throw std::runtime_error("text without a \"font\"");
        drawText(canvas, *font, op);
    } else {
        throw std::runtime_error("unknown op \"" + kind + "\"");
    }
}

// --- the balloon frame sheet ------------------------------------------------------------
// 4 x 4 cells: corners, edges, inside and a tip cell on the top and bottom
// rows. Each sample is classified by how far it lies outside the body.

Rgba balloonSample(const json& spec, int cell, float x, float y)
{
    // Cells are `cell` pixels wide. Column 0 and column 3 are the left and right sides, and rows 0
    // and 2 are the top and bottom pieces; ly is flipped on row 2 so ly = c is the body side there
    // too. Rows other than 0 to 2 return Rgba{}.
    const float margin = spec.value("margin", 10.0f);
    const float border = spec.value("border", 3.0f);
    const Rgba fill = colourOf(spec.at("fill"));
    const Rgba line = colourOf(spec.at("line"));
    const int cx = int(x) / cell, cy = int(y) / cell;
    float lx = x - cx * cell, ly = y - cy * cell;
    const float c = float(cell);
    if (cy == 2) ly = c - ly;  // the bottom row mirrors the top row
    const bool tipCell = cx == 2 && (cy == 0 || cy == 2);
    float outside;  // distance outside the body; <= 0 inside
    if (cy == 1) {
        // Example with cell 64, margin 10, border 3 on the left edge: lx = 5 gives outside 5
        // (nothing), lx = 11 gives -1 (line) and lx = 20 gives -10 (fill).
        if (cx == 0) outside = margin - lx;
        else if (cx == 3) outside = lx - (c - margin);
        else outside = -c;
    } else if (cy == 0 || cy == 2) {
        if (cx == 0 || cx == 3) {
            const float ix = cx == 0 ? c : 0.0f;  // the inner corner
            // The corner is a quarter circle centred on the cell's body-side corner with radius c
            // - margin, so outside grows with the distance from that centre.
            outside = std::hypot(lx - ix, ly - c) - (c - margin);
        } else {
            outside = margin - ly;
        }
    } else {
        return {};
    }
    if (tipCell) {
        // A leaning pointer from the edge out to the cell's outer side.
        const float tip[6] = {c * 0.3f, margin + border, c * 0.85f, margin + border, c * 0.12f, 0.5f};
        const float inner[6] = {c * 0.3f + border, margin + border + 0.5f, c * 0.85f - border * 1.5f,
                                margin + border + 0.5f, c * 0.12f + border * 0.6f, border * 1.6f};
        // The inner triangle is tested first so the pointer's middle is filled and only its rim
        // takes the line colour; samples in neither fall through to the edge rule.
        if (inTriangle(lx, ly, inner)) return fill;
        if (inTriangle(lx, ly, tip)) return line;
    }
    // Past the body gives nothing, a band border deep gives line, and anything deeper gives fill.
    if (outside > 0.0f) return {};
    return outside > -border ? line : fill;
}

// --- the face sheet -----------------------------------------------------------------------
// 4 x 4 expressions: the column picks the eyes, the row the mouth.

void paintFaces(Canvas& canvas, const json& spec)
{
    const int cell = canvas.size() / 4;
    const Rgba skin = colourOf(spec.at("skin"));
    const Rgba hair = colourOf(spec.at("hair"));
    const Rgba ink = colourOf(spec.value("ink", json::array({40, 30, 30, 255})));
    const Rgba mouthColour = colourOf(spec.value("mouth", json::array({170, 40, 50, 255})));
    // Faces are laid out on a 64-unit cell and scaled: size 256 gives s = 1, size 512 gives s = 2.
    const float s = cell / 64.0f;
    for (int index = 0; index < 16; ++index) {
        const float ox = float(index % 4 * cell), oy = float(index / 4 * cell);
        const float cx = ox + 32 * s, cy = oy + 34 * s;
        // Makes a disc test in design units, relative to this cell's corner.
        auto at = [&](float x, float y, float r) {
            return [=](float px, float py) { return std::hypot(px - (ox + x * s), py - (oy + y * s)) <= r * s; };
        };
        // Order matters because each cover lies over the last: back hair, face, fringe (the top
        // half of a circle at y 22), then eyes and mouth.
        canvas.cover(hair, at(32, 30, 28));
        canvas.cover(skin, [=](float px, float py) { return std::hypot(px - cx, py - cy) <= 22 * s; });
        canvas.cover(hair, [=](float px, float py) {
            return std::hypot(px - cx, py - (oy + 22 * s)) <= 20 * s && py < oy + 22 * s;
        });
        const int eyes = index % 4, mouth = index / 4;
        for (const float ex : {24.0f, 40.0f}) {
            switch (eyes) {
            case 0: canvas.cover(ink, at(ex, 33, 3)); break;
            case 1:
                canvas.cover(ink, [=](float px, float py) {
                    return std::fabs(py - (oy + 33 * s)) <= 1.2f * s && std::fabs(px - (ox + ex * s)) <= 4 * s;
                });
                break;
            case 2:
                canvas.cover(Rgba{255, 255, 255, 255}, at(ex, 33, 5));
                canvas.cover(ink, at(ex, 33, 2.5f));
                break;
            default: {
                canvas.cover(ink, at(ex, 34, 2.5f));
                // For the left eye (ex 24) the brow centre runs from y 26 at dx = -5 to y 30 at dx
                // = 5, lower on the nose side; the right eye mirrors it.
                const float lean = ex < 32 ? 1.0f : -1.0f;  // brows down toward the nose
                canvas.cover(ink, [=](float px, float py) {
                    const float dx = px - (ox + ex * s);
                    return std::fabs(dx) <= 5 * s && std::fabs(py - (oy + (28 + lean * dx / s * 0.4f) * s)) <= 1.2f * s;
                });
            }
            }
        }
        const float my = 44;
        switch (mouth) {
        case 0:
            // Only the part of a ring centred 5 units above my that lies below my - 3 is kept,
            // giving a downward arc; case 3 mirrors it upward.
            canvas.cover(mouthColour, [=](float px, float py) {
                const float d = std::hypot(px - cx, py - (oy + (my - 5) * s));
                return d <= 7 * s && d >= 5 * s && py > oy + (my - 3) * s;
            });
            break;
        case 1:
            canvas.cover(mouthColour, [=](float px, float py) {
                return std::fabs(py - (oy + my * s)) <= 1.2f * s && std::fabs(px - cx) <= 6 * s;
            });
            break;
        case 2: canvas.cover(mouthColour, at(32, my, 4.5f)); break;
        default:
            canvas.cover(mouthColour, [=](float px, float py) {
                const float d = std::hypot(px - cx, py - (oy + (my + 5) * s));
                return d <= 7 * s && d >= 5 * s && py < oy + (my + 3) * s;
            });
        }
    }
}

}  // namespace

// at() throws when "pattern" is missing, and get throws when it is not a string.
bool isPainted(const json& spec)
{
    const std::string pattern = spec.at("pattern");
    return pattern == "canvas" || pattern == "balloon" || pattern == "faces";
}

std::vector<Rgba> paint(const json& spec, int size, const std::filesystem::path& dataDir)
{
    Canvas canvas(size);
    const std::string pattern = spec.at("pattern");
    if (pattern == "balloon") {
        // Cells are size/4 pixels, truncated.
        const int cell = size / 4;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                // Average the samples' colours (alpha-weighted) for smooth edges.
                float r = 0, g = 0, b = 0, a = 0;
                for (int sy = 0; sy < kSamples; ++sy)
                    for (int sx = 0; sx < kSamples; ++sx) {
                        const Rgba c = balloonSample(spec, cell, x + (sx + 0.5f) / kSamples, y + (sy + 0.5f) / kSamples);
                        r += c.r * c.a; g += c.g * c.a; b += c.b * c.a; a += c.a;
                    }
                // Colours are averaged weighted by alpha, and the summed alpha sets the coverage:
                // 8 opaque samples of one colour and 8 of alpha 0 blend that colour at coverage
                // 0.5.
                if (a > 0) canvas.blend(x, y, {r / a, g / a, b / a, 255.0f}, a / (255.0f * kSamples * kSamples));
            }
        return canvas.take();
    }
    if (pattern == "faces") {
        paintFaces(canvas, spec);
        return canvas.take();
    }
    std::map<char, Glyph> font;
    // The font path is relative to dataDir, and readFont throws when the file cannot be opened.
    if (spec.contains("font")) font = readFont(dataDir / spec["font"].get<std::string>());
    if (spec.contains("background")) {
        const Rgba background = colourOf(spec["background"]);
        canvas.cover(background, [](float, float) { return true; });
    }
    // With no "font" key the pointer is null, so a text op throws; ops are drawn in array order,
    // later ones over earlier ones.
    const std::map<char, Glyph>* usedFont = spec.contains("font") ? &font : nullptr;
    for (const json& op : spec.value("draw", json::array())) drawShape(canvas, usedFont, op);
    return canvas.take();
}

}  // namespace hudpaint
