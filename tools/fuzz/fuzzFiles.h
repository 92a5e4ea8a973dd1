// Shared by the fuzz targets that hand their input to a reader as a file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace fuzz {

// Writes the bytes to path; false when the file could not be written whole.
inline bool writeFile(const std::string& path, const uint8_t* data, size_t size)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        return false;
    }
    const bool ok = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && ok;
}

}  // namespace fuzz
