// The gallery's renderer: the engine's renderer on the surfaceless device,
// named scenes of the project's own content, and the pixels of each frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gallery {

constexpr unsigned kWidth = 320;
constexpr unsigned Height = 240;

struct Image {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<std::uint8_t> rgba;
};

// Every scene, in gallery order.
const std::vector<std::string>& sceneNames();

class Renderer {
public:
    // resourceRoot: the runtime resource tree ("<build>/runtime/resource/").
    explicit Renderer(const std::string& resourceRoot);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    bool ready() const { return ready_; }
    // Draws the scene for its frames and answers the last one; false for an
    // unknown scene or a frame that could not be read.
    bool render(const std::string& scene, Image& out);
    // The frame as a PNG through the Direct3D layer's texture saving.
    bool savePng(const std::string& scene, const std::string& path);

private:
    bool ready_ = false;
};

// Reads a PNG written by the layer (8-bit RGBA, stored blocks).
bool readPng(const std::string& path, Image& out);

}  // namespace gallery
