// bfxc: builds a ".bfx" effect container from an effect source in data/shader/.
// The source is the container format itself plus '@include "file"' lines
// (paths relative to the including file), which are expanded here; the result
// is checked with the same parser the game loads it with, and the samplers
// the renderer addresses by stage number must be bound to those stages.
#include "d3dx9.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

constexpr int kMaxIncludeDepth = 8;

bool readText(const std::string& path, std::string* out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), {});
    return true;
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool expand(const std::string& path, int depth, std::string* out, std::string* error)
{
    if (depth > kMaxIncludeDepth) {
        *error = path + ": includes nested too deeply";
        return false;
    }
    std::string text;
    if (!readText(path, &text)) {
        *error = path + ": cannot be read";
        return false;
    }
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const size_t start = line.find_first_not_of(" \t");
        if (start != std::string::npos && line.compare(start, 8, "@include") == 0) {
            const size_t open = line.find('"', start);
            const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
            if (close == std::string::npos) {
                *error = path + ": bad include line \"" + line + "\"";
                return false;
            }
            if (!expand(folderOf(path) + line.substr(open + 1, close - open - 1), depth + 1, out, error)) return false;
            continue;
        }
        *out += line;
        *out += '\n';
    }
    return true;
}

// The mesh shaders' samplers the renderer addresses by stage number (it sets
// their mip-map bias on stages 0..3): an effect that declares one must bind it
// to that stage.
struct FixedUnit {
    const char* name;
    int unit;
};
constexpr FixedUnit kMeshSamplerUnits[] = {
    {"TexDiffuse", 0},
    {"TexNormal", 1},
    {"TexSpecular", 2},
    {"TexEmissive", 3},
};

bool checkFixedUnits(const d3dx::EffectSource& effect, std::string* error)
{
    for (const d3dx::EffectSource::Parameter& parameter : effect.parameters) {
        for (const FixedUnit& fixed : kMeshSamplerUnits) {
            if (parameter.name != fixed.name || parameter.unit == fixed.unit) continue;
            *error = "texture \"" + parameter.name + "\" must name its unit: Unit=" + std::to_string(fixed.unit);
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // A file-size limit makes a write fail, and the save then fails cleanly;
    // its signal would end the program with the file half written.
    std::signal(SIGXFSZ, SIG_IGN);
    if (argc != 3) {
        std::fprintf(stderr, "usage: bfxc <source.fx> <output.bfx>\n");
        return 2;
    }
    std::string text, error;
    if (!expand(argv[1], 0, &text, &error)) {
        std::fprintf(stderr, "bfxc: %s\n", error.c_str());
        return 1;
    }
    d3dx::EffectSource parsed;
    if (!d3dx::parseEffectSource(text, &parsed, &error) || !checkFixedUnits(parsed, &error)) {
        std::fprintf(stderr, "bfxc: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    const std::string output = argv[2];
    const std::string temporary = output + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) {
            std::fprintf(stderr, "bfxc: %s cannot be written\n", output.c_str());
            std::remove(temporary.c_str());
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), output.c_str()) != 0) {
        std::fprintf(stderr, "bfxc: %s cannot be written\n", output.c_str());
        std::remove(temporary.c_str());
        return 1;
    }
    return 0;
}
