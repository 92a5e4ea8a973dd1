// Shared by the sound readers' fuzz targets: a private folder that holds the
// input as a file of the resource tree, removed when the fuzzer ends.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzzsound {

inline const std::string& root()
{
    // Never destroyed: the exit handler below still needs it.
    static const std::string* path = [] {
        auto* folder = new std::string("/tmp/qe-fuzz-sound-" + std::to_string(::getpid()) + "/");
        std::filesystem::create_directories(*folder);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(root(), ignored);
        });
        return folder;
    }();
    return *path;
}

inline bool writeFile(const std::string& relative, const uint8_t* data, size_t size)
{
    const std::string path = root() + relative;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        return false;
    }
    const bool ok = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && ok;
}

}  // namespace fuzzsound
