/*
 * Implements the utility services. Command-line lookups fetch the argument list anew on each call
 * and match switch names without regard to ASCII case. Resource-relative paths compare lower-cased
 * absolute paths against a root kept in a function-local static, which setResourceRootForPaths
 * fills. File enumeration walks folders depth first with the Win32 find calls and keeps a stack of
 * open folders to stop link cycles. runProgram polls a child process until it ends, Mutex holds a
 * named mutex for its whole lifetime, and Timer turns performance-counter ticks into microseconds.
 */
#include "qeUtillity.h"

#include "qeDebug.h"
#include "winCommandLine.h"
#include "winFind.h"
#include "winMutex.h"
#include "winProcess.h"
#include "winTime.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace qe {
namespace {

// Longest absolute path toResourceRelativePath accepts (a 512-byte buffer).
constexpr std::size_t kMaxAbsolutePath = 511;

// Only ASCII letters change, so the bytes of a multibyte UTF-8 character are
// never touched.
std::string toLowerAscii(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

bool equalsIgnoringCase(const std::string& a, const char* b)
{
    // Both sides are lowered, so "NoSound" matches "nosound"; bytes outside A to Z must match
    // exactly.
    return toLowerAscii(a) == toLowerAscii(b);
}

// The path with '\' as '/', made absolute and with "." and ".." resolved;
// "" when that fails or the result is too long.
std::string absolutePath(const char* path)
{
    // A null or empty path gives "", the same answer callers already treat as failure.
    if (!path || !*path) {
        return "";
    }
    std::string slashed(path);
    for (char& c : slashed) {
        if (c == '\\') c = '/';
    }
    std::error_code error;
    // The error_code overload reports a failure instead of throwing it.
    const std::filesystem::path absolute = std::filesystem::absolute(slashed, error);
    if (error) {
        return "";
    }
    // lexically_normal resolves "." and ".." by text alone, without the disk, and generic_string
    // writes '/' separators: "C:\game\res\..\data" becomes "C:/game/data".
    std::string result = absolute.lexically_normal().generic_string();
    return result.size() <= kMaxAbsolutePath ? result : "";
}

std::string& resourceRoot()
{
    // Starts as "", so toResourceRelativePath refuses every path until a root is set.
    static std::string root;
    return root;
}

bool isSwitchArgument(const std::string& argument)
{
    return !argument.empty() && (argument[0] == '/' || argument[0] == '-');
}

// A following argument that is no switch: an absolute path starts with '/'
// too, but only a path has a second '/'.
bool isSwitchValue(const std::string& argument)
{
    if (argument.empty() || argument[0] == '-') return false;
    // Traced: "run.txt" and "/data/run.txt" are values; "-x" and "/nosound" (no second '/') are
    // not.
    return argument[0] != '/' || argument.find('/', 1) != std::string::npos;
}

// The switch's name within an argument: after the lead character, up to '='.
std::string switchName(const std::string& argument) { return argument.substr(1, argument.find('=') - 1); }

}  // namespace

b32 hasCommandLineSwitch(const char* name)
{
    if (!name) {
        return false;
    }
    for (const std::string& argument : win::GetCommandLineArguments()) {
        if (isSwitchArgument(argument) && equalsIgnoringCase(switchName(argument), name)) {
            return true;
        }
    }
    return false;
}

b32 getCommandLineSwitchValue(const char* name, std::string& value)
{
    if (!name) {
        return false;
    }
    const std::vector<std::string> arguments = win::GetCommandLineArguments();
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // The loop handles only the first argument that names the switch, since every branch below
        // returns, so a later repetition is never read.
        if (!isSwitchArgument(argument) || !equalsIgnoringCase(switchName(argument), name)) {
            continue;
        }
        const std::size_t equals = argument.find('=');
        if (equals != std::string::npos) {
            // "-replay=" has an empty value and counts as having none; the next argument is not
            // tried.
            if (equals + 1 == argument.size()) return false;
            value = argument.substr(equals + 1);
            return true;
        }
        if (i + 1 < arguments.size() && isSwitchValue(arguments[i + 1])) {
            value = arguments[i + 1];
            return true;
        }
        return false;
    }
    return false;
}

b32 getExtension(std::string& target, const char* path)
{
    // strrchr scans the whole path, so "dir.v2/file" gives "v2/file".
    const char* dot = path ? std::strrchr(path, '.') : nullptr;
    if (!dot) {
        return false;
    }
    target = dot + 1;
    return true;
}

b32 replaceExtension(std::string& path, const char* extension)
{
    // "model.fbx" with "mot" becomes "model.mot"; a null extension leaves "model.".
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos) {
        return false;
    }
    path.erase(dot);
    path += '.';
    path += extension ? extension : "";
    return true;
}

b32 getFileName(std::string& target, const char* path)
{
    if (!path || !*path) {
        target.clear();
        return false;
    }
    const std::string text(path);
    std::size_t cut = text.find_last_of("/\\");
    if (cut == std::string::npos) {
        // No separator falls back to a drive colon, so "C:file" gives "file".
        cut = text.rfind(':');
    }
    if (cut == std::string::npos) {
        QE_FAIL("パス区切り文字が取れない。パスがおかしい？");
        target = text;
        return true;
    }
    target = text.substr(cut + 1);
    return true;
}

void setResourceRootForPaths(const char* root)
{
    // A root that cannot be made absolute is stored as "", which turns resource-relative lookups
    // off.
    std::string absolute = absolutePath(root);
    // A root without its closing '/' would also take in "resource2/...".
    if (!absolute.empty() && absolute.back() != '/') {
        absolute += '/';
    }
    resourceRoot() = absolute;
}

const std::string& getResourceRootForPaths() { return resourceRoot(); }

b32 toResourceRelativePath(std::string& target, const char* path)
{
    const std::string& root = resourceRoot();
    const std::string absolute = absolutePath(path);
    if (root.empty() || absolute.empty()) {
        return false;
    }
    // The result is lower-cased too: root "C:/Game/Res/" with "c:\game\res\Tex\A.dds" gives
    // "tex/a.dds".
    const std::string lowerPath = toLowerAscii(absolute);
    const std::string lowerRoot = toLowerAscii(root);
    // A path shorter than the root compares unequal here and is refused.
    if (lowerPath.compare(0, lowerRoot.size(), lowerRoot) != 0) {
        return false;
    }
    target = lowerPath.substr(lowerRoot.size());
    return true;
}

namespace {

// Folders being listed, outermost first, by their real path: a link back to
// one of them (a symbolic link to an enclosing folder) would list it again
// without end.
u32 enumerateFolder(const std::string& folderPath, std::vector<std::string>& files, const char* pattern,
                    b32 recurse, std::vector<std::filesystem::path>& openFolders)
{
    std::error_code error;
    // canonical resolves links, so a link and its target compare equal; when it fails the folder
    // is listed without the cycle check.
    std::filesystem::path realFolder = std::filesystem::canonical(folderPath, error);
    if (!error && std::find(openFolders.begin(), openFolders.end(), realFolder) != openFolders.end()) {
        return 0;
    }
    win::WIN32_FIND_DATAA data;
    const win::HANDLE search = win::FindFirstFileA((folderPath + "*.*").c_str(), &data);
    if (search == win::INVALID_HANDLE_VALUE) {
        return 0;
    }
    // Pushed only once the search is open, so the two early returns above need no pop and the pop
    // below matches this push.
    openFolders.push_back(std::move(realFolder));
    u32 count = 0;
    do {
        if (data.dwFileAttributes & (win::FILE_ATTRIBUTE_HIDDEN | win::FILE_ATTRIBUTE_SYSTEM)) {
            // continue in a do-while jumps to the FindNextFileA condition, so a skipped entry
            // still advances the search.
            continue;
        }
        const char* name = data.cFileName;
        if (data.dwFileAttributes & win::FILE_ATTRIBUTE_DIRECTORY) {
            // "." and ".." are left out; following them would list the same folder again.
            if (recurse && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) {
                count += enumerateFolder(folderPath + name + "/", files, pattern, recurse, openFolders);
            }
            continue;
        }
        // strstr is a plain case-sensitive substring test; an empty pattern matches every file.
        if (std::strstr(name, pattern)) {
            files.push_back(folderPath + name);
            ++count;
        }
    } while (win::FindNextFileA(search, &data));
    win::FindClose(search);
    openFolders.pop_back();
    return count;
}

}  // namespace

u32 enumerateFiles(const char* folder, std::vector<std::string>& files, const char* pattern, b32 recurse)
{
    if (!folder || !pattern) {
        return 0;
    }
    std::string folderPath(folder);
    // An empty folder stays empty, so the search pattern becomes "*.*" in the current directory.
    if (!folderPath.empty() && folderPath.back() != '/' && folderPath.back() != '\\') {
        folderPath += '/';
    }
    std::vector<std::filesystem::path> openFolders;
    return enumerateFolder(folderPath, files, pattern, recurse, openFolders);
}

b32 runProgram(const std::vector<std::string>& arguments)
{
    win::PROCESS_INFORMATION process;
    if (!win::CreateProcessA(arguments, &process)) {
        return false;
    }
    // A zero timeout only tests whether the process has ended; the exit code is not read, so true
    // means started and finished.
    while (win::WaitForSingleObject(process.hProcess, 0) == win::WAIT_TIMEOUT) {
        win::Sleep(10);
    }
    win::CloseHandle(process.hProcess);
    return true;
}

Mutex::Mutex(const char* name) : name_(name)
{
    // The same name opens the existing mutex, and the infinite wait blocks until this thread owns
    // it; if creation fails, no lock is held.
    handle_ = win::CreateMutexA(nullptr, win::FALSE, name_);
    if (handle_) {
        win::WaitForSingleObject(handle_, win::INFINITE);
    }
}

Mutex::~Mutex()
{
    if (handle_) {
        // Ownership is given up before the handle closes, letting a waiting holder of the same
        // name go on.
        win::ReleaseMutex(handle_);
        win::CloseHandle(handle_);
    }
}

Timer::Timer()
{
    win::LARGE_INTEGER frequency{};
    win::QueryPerformanceFrequency(&frequency);
    frequency_ = frequency.QuadPart;
    restart();
}

void Timer::restart()
{
    win::LARGE_INTEGER now{};
    win::QueryPerformanceCounter(&now);
    startCount_ = now.QuadPart;
}

s64 Timer::getMicroseconds()
{
    win::LARGE_INTEGER now{};
    win::QueryPerformanceCounter(&now);
    // Multiplying before dividing keeps sub-tick precision: frequency 10,000,000 and 25,000,000
    // elapsed ticks give 2,500,000 microseconds; a zero frequency gives 0.
    lastMicroseconds_ = frequency_ > 0 ? (now.QuadPart - startCount_) * 1000000 / frequency_ : 0;
    return lastMicroseconds_;
}

}  // namespace qe
