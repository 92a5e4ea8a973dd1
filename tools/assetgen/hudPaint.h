// The HUD's 2D textures painted from a description: a canvas of shapes and
// pixel-font text, the speech-balloon frame sheet and the face-icon sheets.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <vector>

namespace hudpaint {

struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;  // 0..255
};

// True when the pattern is one of the painted kinds.
bool isPainted(const nlohmann::json& spec);
// Paints a size x size image, rows top to bottom; `dataDir` resolves the
// description's font file. Throws on a malformed description.
std::vector<Rgba> paint(const nlohmann::json& spec, int size, const std::filesystem::path& dataDir);

}  // namespace hudpaint
