// gallery: draws every named scene (or those named on the command line) and
// writes each as "<output folder>/<scene>.png".
//
//   gallery <resource root> <output folder> [scene ...]
#include "galleryScenes.h"

#include <csignal>
#include <cstdio>
#include <filesystem>

int main(int argc, char** argv)
{
    // A file-size limit makes a write fail, and the save then fails cleanly;
    // its signal would end the program with the file half written.
    std::signal(SIGXFSZ, SIG_IGN);
    if (argc < 3) {
        std::fprintf(stderr, "usage: gallery <resource root> <output folder> [scene ...]\n");
        return 2;
    }
    std::vector<std::string> scenes(argv + 3, argv + argc);
    if (scenes.empty()) scenes = gallery::sceneNames();
    std::filesystem::create_directories(argv[2]);
    gallery::Renderer renderer(argv[1]);
    if (!renderer.ready()) {
        std::fprintf(stderr, "gallery: the renderer did not start\n");
        return 1;
    }
    int failures = 0;
    for (const std::string& scene : scenes) {
        const std::string path = std::string(argv[2]) + "/" + scene + ".png";
        if (renderer.savePng(scene, path)) {
            std::printf("%s\n", path.c_str());
        } else {
            std::fprintf(stderr, "gallery: scene \"%s\" not drawn\n", scene.c_str());
            ++failures;
        }
    }
    return failures ? 1 : 0;
}
