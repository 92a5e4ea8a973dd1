// The anti-aliasing lookup tables from their definitions.
#include "qeAntiAliasTables.h"

namespace qe::render::post::aa {

namespace {

// Where the rebuilt line starts at an end, in pixels above the edge.
float endHeight(Crossing crossing)
{
    switch (crossing) {
    case CrossBelow: return -0.5f;
    case CrossAbove: return 0.5f;
    default: return 0.0f;  // no crossing, or both: the end stays on the edge
    }
}

// Adds the parts of a straight piece (s0, h0)..(s1, h1) above and below zero.
void addPiece(double s0, double h0, double s1, double h1, AreaWeights& out)
{
    if (s1 <= s0) return;
    if ((h0 >= 0.0 && h1 >= 0.0) || (h0 <= 0.0 && h1 <= 0.0)) {
        const double area = (h0 + h1) * 0.5 * (s1 - s0);
        if (area > 0.0) out.above += float(area);
        else out.below += float(-area);
        return;
    }
    const double root = s0 + (s1 - s0) * h0 / (h0 - h1);
    addPiece(s0, h0, root, 0.0, out);
    addPiece(root, 0.0, s1, h1, out);
}

bool bit(int code, int index) { return (code >> index & 1) != 0; }

}  // namespace

AreaWeights areaWeights(Crossing leftEnd, Crossing rightEnd, int left, int right)
{
    AreaWeights weights;
    if (left < 0 || right < 0) return weights;
    const double length = double(left) + double(right) + 1.0;
    const double middle = length * 0.5;
    const double hLeft = endHeight(leftEnd), hRight = endHeight(rightEnd);
    // The line's height at s along it: from the left end down to the edge at
    // the middle, then from there out to the right end.
    const auto height = [&](double s) {
        return s <= middle ? hLeft * (1.0 - s / middle) : hRight * (s - middle) / (length - middle);
    };
    const double s0 = left, s1 = left + 1.0;
    if (s0 < middle && middle < s1) {
        addPiece(s0, height(s0), middle, 0.0, weights);
        addPiece(middle, 0.0, s1, height(s1), weights);
    } else {
        addPiece(s0, height(s0), s1, height(s1), weights);
    }
    return weights;
}

SearchStep searchStep(SearchDirection direction, int lineCode, int crossingCode)
{
    // Bits 3 and 1 belong to the pair's second pixel (a+1), bits 2 and 0 to its first (a).
    const bool lineFirst = bit(lineCode, 2), lineSecond = bit(lineCode, 3);
    const bool crossFirst = bit(crossingCode, 2) || bit(crossingCode, 0);
    const bool crossSecond = bit(crossingCode, 3) || bit(crossingCode, 1);
    if (direction == SearchDirection::Backward) {
        // Nearer pixel x = a+1, then x-1 = a.
        if (!lineSecond) return {0, false};
        if (crossSecond || !lineFirst) return {1, false};
        if (crossFirst) return {2, false};
        return {2, true};
    }
    // Nearer pixel x = a, then x+1 = a+1.
    if (!lineFirst || crossFirst) return {0, false};
    if (!lineSecond || crossSecond) return {1, false};
    return {2, true};
}

PresetValues presetValues(Preset preset)
{
    switch (preset) {
    case Preset::Low: return {0.15f, 4};
    case Preset::Medium: return {0.1f, 8};
    case Preset::Ultra: return {0.05f, 32};
    case Preset::High:
    default: return {0.1f, 16};
    }
}

}  // namespace qe::render::post::aa
