// A fresh folder under the system's temporary folder, removed with all its
// contents when the test ends.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace qetest {

class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qetest-XXXXXX").string();
        if (char* made = mkdtemp(pattern.data())) {
            path_ = made;
        }
    }

    // A folder whose whole path is lower case ("/tmp/<prefix><pid>-<n>"), for
    // code that lower-cases the paths it looks up.
    static TempFolder lowerCase(const std::string& prefix)
    {
        static int counter = 0;
        TempFolder folder(std::filesystem::path("/tmp") /
                          (prefix + std::to_string(::getpid()) + "-" + std::to_string(counter++)));
        return folder;
    }
    TempFolder(TempFolder&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    ~TempFolder()
    {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder's path, ending in '/'.
    std::string path() const { return path_.string() + "/"; }
    std::string root() const { return path(); }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

    // Writes a file at the relative path, creating its folders.
    std::string write(const std::string& relative, const std::string& contents = {}) const
    {
        const std::filesystem::path file = path_ / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << contents;
        return file.string();
    }

private:
    explicit TempFolder(std::filesystem::path path) : path_(std::move(path))
    {
        std::filesystem::create_directories(path_);
    }

    std::filesystem::path path_;
};

inline void writeFile(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace qetest
