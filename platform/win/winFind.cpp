/*
 * Emulates FindFirstFileA, FindNextFileA and FindClose with POSIX directory reading.
 * FindFirstFileA splits the pattern into a folder and a name pattern, opens the folder, and
 * returns a FindObject handle already past its first match. FindNextFileA reads on through the
 * same directory stream, and FindClose deletes the object, which closes the folder. Entries are
 * filtered by Win32 wildcards without regard to ASCII case and described through stat.
 */
#include "winFind.h"

#include <cstring>
#include <string>

#include <dirent.h>
#include <sys/stat.h>

namespace win {
namespace {

// Only ASCII A-Z is folded; other bytes compare as they are.
char foldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Win32 wildcards: '*' any run of characters, '?' any one; every other
// character stands for itself, compared without regard to case.
bool matchesWildcard(const char* pattern, const char* name)
{
    // The last '*' is remembered. On a mismatch, that star takes one more name character and
    // matching resumes after it. Example: "*.TXT" against "a.b.txt" first fails at "b", then the
    // star grows until ".txt" lines up.
    const char* starPattern = nullptr;
    const char* starName = nullptr;
    while (*name) {
        if (*pattern == '*') {
            starPattern = ++pattern;
            starName = name;
        } else if (*pattern == '?' || (*pattern && foldAscii(*pattern) == foldAscii(*name))) {
            ++pattern;
            ++name;
        } else if (starPattern) {
            pattern = starPattern;
            name = ++starName;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    // Trailing stars match the empty rest; the match holds only if the pattern is used up.
    return *pattern == '\0';
}

class FindObject final : public KernelObject {
public:
    FindObject(DIR* folder, std::string folderPath, std::string namePattern)
        : folder_(folder), folderPath_(std::move(folderPath)), namePattern_(std::move(namePattern))
    {
    }

    // Closing the directory here means deleting the object is the whole cleanup, both for
    // FindClose and for a failed FindFirstFileA.
    ~FindObject() override { closedir(folder_); }

    bool next(WIN32_FIND_DATAA* data)
    {
        // Entries that do not match or cannot be described are skipped. False means the directory
        // is exhausted.
        while (const dirent* entry = readdir(folder_)) {
            if (matches(entry->d_name) && describe(entry->d_name, data)) {
                return true;
            }
        }
        return false;
    }

private:
    bool matches(const char* name) const
    {
        // "*" and "*.*" take every entry. matchesWildcard with "*.*" would reject names without a
        // dot, such as "abc".
        if (namePattern_ == "*" || namePattern_ == "*.*") {
            return true;
        }
        return matchesWildcard(namePattern_.c_str(), name);
    }

    bool describe(const char* name, WIN32_FIND_DATAA* data) const
    {
        const std::size_t length = std::strlen(name);
        if (length >= MAX_PATH) {
            return false;  // cannot be reported whole
        }
        struct stat info {};
        const std::string path = folderPath_ + name;
        // stat follows symbolic links; the lstat fallback still reports a dangling link, described
        // as the link itself.
        if (stat(path.c_str(), &info) != 0 && lstat(path.c_str(), &info) != 0) {
            return false;  // vanished since it was listed
        }
        DWORD attributes = 0;
        if (S_ISDIR(info.st_mode)) {
            attributes |= FILE_ATTRIBUTE_DIRECTORY;
        } else if (!S_ISREG(info.st_mode)) {
            // Anything neither a regular file nor a directory is marked as a system entry.
            attributes |= FILE_ATTRIBUTE_SYSTEM;
        }
        const bool dotEntry = std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
        if (name[0] == '.' && !dotEntry) {
            attributes |= FILE_ATTRIBUTE_HIDDEN;
        }
        if ((info.st_mode & S_IWUSR) == 0) {
            attributes |= FILE_ATTRIBUTE_READONLY;
        }
        // FILE_ATTRIBUTE_NORMAL is used only when no other attribute applies.
        if (attributes == 0) {
            attributes = FILE_ATTRIBUTE_NORMAL;
        }
        if (data) {
            // Only regular files report a size. It is split into 32-bit halves, so 5 GiB gives
            // high 1 and low 1 GiB.
            const auto size = static_cast<std::uint64_t>(S_ISREG(info.st_mode) ? info.st_size : 0);
            data->dwFileAttributes = attributes;
            data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
            data->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
            // Copies the terminator too; the length check above keeps it inside cFileName.
            std::memcpy(data->cFileName, name, length + 1);
        }
        return true;
    }

    DIR* folder_;
    std::string folderPath_;  // "" or ending in '/'
    std::string namePattern_;
};

FindObject* asFind(HANDLE handle)
{
    // Answers null for an unusable handle or for a handle of another kind.
    return isUsableHandle(handle) ? dynamic_cast<FindObject*>(handle) : nullptr;
}

}  // namespace

HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data)
{
    if (!pattern || !*pattern) {
        return INVALID_HANDLE_VALUE;
    }
    std::string path(pattern);
    for (char& c : path) {
        // Backslashes become slashes and the folder keeps its trailing slash, so the folder path
        // plus a name makes a path. Example: "data\\*.bin" gives folder "data/" and pattern
        // "*.bin".
        if (c == '\\') c = '/';
    }
    const std::size_t slash = path.rfind('/');
    const std::string folderPath = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string namePattern = slash == std::string::npos ? path : path.substr(slash + 1);
    // A pattern ending in a separator has no name part and is refused.
    if (namePattern.empty()) {
        return INVALID_HANDLE_VALUE;
    }
    DIR* folder = opendir(folderPath.empty() ? "." : folderPath.c_str());
    if (!folder) {
        return INVALID_HANDLE_VALUE;
    }
    auto* search = new FindObject(folder, folderPath, namePattern);
    // A search with no match gives INVALID_HANDLE_VALUE instead of a handle with nothing in it.
    if (!search->next(data)) {
        delete search;
        return INVALID_HANDLE_VALUE;
    }
    return search;
}

BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA* data)
{
    FindObject* object = asFind(search);
    // An unusable handle answers FALSE, the same as the end of the entries.
    return object && object->next(data) ? TRUE : FALSE;
}

BOOL FindClose(HANDLE search)
{
    FindObject* object = asFind(search);
    if (!object) {
        return FALSE;
    }
    delete object;
    return TRUE;
}

}  // namespace win
