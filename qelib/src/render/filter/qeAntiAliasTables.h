// The lookup tables of the morphological anti-aliasing: what the area and
// search textures hold, computed from their definitions. The texture
// generator writes them into DDS files; the effect reads them with the same
// layout; tests check values worked out by hand.
//
// An edge line runs along the edge between two rows (a horizontal line) or
// two columns (a vertical line). Described for a horizontal line between row
// y-1 ("above") and row y ("below"); a vertical line is the same with
// columns x-1 ("left", like above) and x ("right", like below).
#pragma once

#include <array>
#include <cstdint>

namespace qe::render::post::aa {

// Longest distance from a pixel to an end of its line the area table knows;
// longer distances read the last entry.
constexpr int kAreaDistances = 64;
// Crossing edges at one end of a line: none, one into the row below, one
// into the row above, both.
enum Crossing : int { CrossNone = 0, CrossBelow = 1, CrossAbove = 2, CrossBoth = 3, CrossingKinds = 4 };
constexpr int kAreaWidth = kAreaDistances * CrossingKinds;   // left crossing, distance to the left end
constexpr int kAreaHeight = kAreaDistances * CrossingKinds;  // right crossing, distance to the right end

// Blend weights of the two pixels beside one line pixel: how much of the
// pixel above takes the colour from below, and how much of the pixel below
// takes the colour from above.
struct AreaWeights {
    float above = 0.0f;
    float below = 0.0f;
};

// Weights of the pixel whose edge lies `left` pixels from the left end and
// `right` pixels from the right end of its line (the pixel itself counts as
// neither). The line is rebuilt as in the published technique: from each
// end with a crossing edge a straight line starts at half a pixel into the
// crossing's row and reaches the edge at the middle of the line; ends
// without a crossing (or with crossings on both sides) stay on the edge.
AreaWeights areaWeights(Crossing leftEnd, Crossing rightEnd, int left, int right);

// The texel of the area texture for one case.
inline int areaTexelX(Crossing leftEnd, int left) { return int(leftEnd) * kAreaDistances + left; }
inline int areaTexelY(Crossing rightEnd, int right) { return int(rightEnd) * kAreaDistances + right; }

// --- search ----------------------------------------------------------------------
// The search walks along a line two pixels per step with one filtered fetch
// of the edges texture placed so that the four texels' weights are 8, 4, 2
// and 1 fifteenths: each channel then reads as a 4-bit code. For a line
// between rows y-1 and y and the pixel pair (a, a+1):
//   bit 3: pixel (a+1, y), bit 2: (a, y), bit 1: (a+1, y-1), bit 0: (a, y-1).
// The fetch sits at (a + 7/6, y + 3/10) in pixel units (y - 1/2 + 4/5).
// The line code reads the edge kind the line is made of, the crossing code
// the edges across it.
constexpr float kPairFetchAlong = 7.0f / 6.0f;
constexpr float kPairFetchAcross = 0.3f;
constexpr int kCodeCount = 16;
// Search texture: the backward table (towards smaller coordinates) in
// columns 0..15, the forward table in 16..31; column = table + line code,
// row = crossing code. Red: pixels of the pair that belong to the line, as
// a half (0, 0.5, 1); green: 1 when the search goes on past the pair.
constexpr int kSearchWidth = kCodeCount * 2;
constexpr int kSearchHeight = kCodeCount;

enum class SearchDirection { Backward, Forward };

struct SearchStep {
    int pixels = 0;    // 0, 1 or 2 pixels of the pair still on the line
    bool goOn = false;  // both are, and nothing crosses the line: the next pair is read
};

// Backward, the pair is (x-1, x) with x the nearer pixel; forward it is
// (x, x+1) with x the nearer. A pixel is on the line when it has the line's
// edge. Crossing edges are kept by the pixel after them, so one at pixel x
// ends the line at x's backward side: going backward x still belongs to the
// line, going forward x does not.
SearchStep searchStep(SearchDirection direction, int lineCode, int crossingCode);

// The 8-bit value a weight is stored with.
inline std::uint8_t toByte(float value)
{
    const float clamped = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
    return std::uint8_t(clamped * 255.0f + 0.5f);
}

// --- quality presets -----------------------------------------------------------------
enum class Preset : int { Low = 0, Medium = 1, High = 2, Ultra = 3 };

struct PresetValues {
    float threshold;     // edge threshold of the preset (the settings' threshold replaces it)
    int maxSearchSteps;  // pairs read towards each end of a line
};

PresetValues presetValues(Preset preset);

}  // namespace qe::render::post::aa
