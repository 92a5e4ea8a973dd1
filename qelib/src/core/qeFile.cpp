#include "qeFile.h"

#include "qeDebug.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <vector>

namespace qe {
namespace {

// One system call moves at most this much; larger transfers loop.
constexpr u64 kMaxTransferPerCall = 1u << 30;

int openSystemFile(const char* path, StreamMode mode)
{
    switch (mode) {
    case eStreamRead: return ::open(path, O_RDONLY | O_CLOEXEC);
    case eStreamWrite: return ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    default:
        QE_FAIL("事前チェックしているのでありえぬ");
        return ::open(path, O_RDONLY | O_CLOEXEC);
    }
}

// A folder opens for reading on Linux but is no file: it cannot be opened,
// like any other path that names no file.
int openHandle(const char* path, StreamMode mode)
{
    const int handle = openSystemFile(path, mode);
    struct stat info;
    if (handle >= 0 && (::fstat(handle, &info) != 0 || S_ISDIR(info.st_mode))) {
        ::close(handle);
        return -1;
    }
    return handle;
}

bool pathExists(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// The entry of the folder whose name matches without regard to case.
std::string findEntryIgnoringCase(const std::string& folder, const std::string& name)
{
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) {
        return {};
    }
    const std::string wanted = lowerCaseLetters(name);
    std::string found;
    while (const dirent* entry = ::readdir(dir)) {
        if (lowerCaseLetters(entry->d_name) == wanted) {
            found = entry->d_name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

}  // namespace

std::unique_ptr<File> File::create(const char* path, StreamMode mode)
{
    if (mode == eStreamNone) {
        QE_FAIL("eStreamNoneは指定できません");
    }
    auto file = std::make_unique<File>();
    if (!file->open(path, mode)) {
        return nullptr;
    }
    return file;
}

std::unique_ptr<File> File::createNew(const char* path)
{
    // O_EXCL with O_CREAT never follows a link at the path: a link there,
    // even one to a file elsewhere, makes the open fail.
    const int handle = path ? ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644) : -1;
    if (handle < 0) {
        return nullptr;
    }
    auto file = std::make_unique<File>();
    file->attach(handle, path, eStreamWrite);
    return file;
}

File::~File() { close(); }

b32 File::open(const char* path, StreamMode mode)
{
    close();
    if (!path) {
        return false;
    }
    const int handle = openHandle(path, mode);
    if (handle < 0) {
        return false;
    }
    attach(handle, path, mode);
    return true;
}

void File::attach(int handle, const char* path, StreamMode mode)
{
    handle_ = handle;
    position_ = 0;
    writeFailed_ = false;
    mode_ = mode == eStreamWrite ? eStreamWrite : eStreamRead;
    path_ = path;
}

void File::close()
{
    if (handle_ >= 0) {
        ::close(handle_);
    }
    handle_ = -1;
    mode_ = eStreamNone;
}

u64 File::getSize() const
{
    struct stat info;
    if (handle_ < 0 || ::fstat(handle_, &info) != 0 || info.st_size < 0) {
        return 0;
    }
    return static_cast<u64>(info.st_size);
}

u64 File::getPosition() const
{
    return handle_ < 0 ? 0 : position_;
}

b32 File::seek(s64 offset, u32 origin, s64* moved)
{
    if (moved) {
        *moved = 0;
    }
    if (handle_ < 0) {
        return false;
    }
    int whence = SEEK_CUR;
    s64 originPoint = 0;
    switch (origin) {
    case eSeekBegin: whence = SEEK_SET; break;
    case eSeekCurrent: whence = SEEK_CUR; originPoint = static_cast<s64>(getPosition()); break;
    case eSeekEnd: whence = SEEK_END; originPoint = static_cast<s64>(getSize()); break;
    default: QE_FAIL("switch default"); break;
    }
    const off_t position = ::lseek(handle_, offset, whence);
    if (position < 0) {
        return false;
    }
    position_ = static_cast<u64>(position);
    if (moved) {
        *moved = static_cast<s64>(position) - originPoint;
    }
    return true;
}

b32 File::read(void* buffer, u64 count, u64* bytesRead)
{
    if (bytesRead) {
        *bytesRead = 0;
    }
    if (mode_ != eStreamRead) {
        QE_FAIL("Readステートでない状態で読み込もうとしています");
    }
    if (handle_ < 0) {
        return false;
    }
    u64 done = 0;
    bool ok = true;
    while (done < count) {
        const ssize_t got = ::read(handle_, static_cast<u8*>(buffer) + done, std::min(count - done, kMaxTransferPerCall));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            ok = got == 0;  // the end of the file is a short read, not an error
            break;
        }
        done += static_cast<u64>(got);
    }
    position_ += done;
    if (bytesRead) {
        *bytesRead = done;
    }
    return ok;
}

b32 File::write(const void* buffer, u64 count, u64* bytesWritten)
{
    if (bytesWritten) {
        *bytesWritten = 0;
    }
    if (mode_ != eStreamWrite) {
        QE_FAIL("Writeステートでない状態で読み込もうとしています");
    }
    if (handle_ < 0) {
        return false;
    }
    u64 done = 0;
    bool ok = true;
    while (done < count) {
        const ssize_t put =
            ::write(handle_, static_cast<const u8*>(buffer) + done, std::min(count - done, kMaxTransferPerCall));
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            ok = false;
            break;
        }
        done += static_cast<u64>(put);
    }
    position_ += done;
    if (bytesWritten) {
        *bytesWritten = done;
    }
    writeFailed_ = writeFailed_ || !ok;
    return ok;
}

b32 File::flush()
{
    return handle_ >= 0 && ::fsync(handle_) == 0;
}

b32 File::getModifiedTime(u64& seconds) const
{
    struct stat info;
    if (handle_ < 0 || ::fstat(handle_, &info) != 0) {
        return false;
    }
    const time_t modified = info.st_mtime;
    struct tm local;
    if (!::localtime_r(&modified, &local)) {
        return false;
    }
    seconds = static_cast<u64>(static_cast<s64>(modified) + local.tm_gmtoff);
    return true;
}

namespace {

// Tries of a free temporary name; only a folder full of our own names (or
// someone racing for them) ever needs more than the first.
constexpr int kTemporaryNameTries = 100;

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Eight letters that another process (or another save of this one) does
// not pick at the same moment.
std::string randomSuffix()
{
    static std::atomic<u64> serial{0};
    static const u64 seed = std::random_device{}() ^ (u64(::getpid()) << 32);
    std::mt19937_64 generator((seed + serial.fetch_add(1) * 0x9E3779B97F4A7C15ull) ^ u64(std::time(nullptr)));
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix(8, 'a');
    for (char& letter : suffix) {
        letter = kLetters[generator() % (sizeof(kLetters) - 1)];
    }
    return suffix;
}

// A temporary file of our own beside the path, "<path>.saving.<random>";
// null (with `temporary` empty) when none could be made.
std::unique_ptr<File> createTemporaryBeside(const std::string& path, std::string& temporary)
{
    for (int i = 0; i < kTemporaryNameTries; ++i) {
        temporary = path + ".saving." + randomSuffix();
        if (auto file = File::createNew(temporary.c_str())) {
            return file;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    temporary.clear();
    return nullptr;
}

// Makes a rename in the folder last across a power cut.
void syncFolder(const std::string& path)
{
    const int handle = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0) {
        return;
    }
    ::fsync(handle);
    ::close(handle);
}

b32 giveUp(const std::string& path, const std::string& temporary, int error, const char* why, int* failure)
{
    debugPrintf("××%s: not saved, %s; what was there is unchanged××\n", path.c_str(), why);
    if (!temporary.empty()) {
        ::unlink(temporary.c_str());
    }
    if (failure) {
        *failure = error;
    }
    return false;
}

}  // namespace

b32 writeFileSafely(const std::string& path, const std::function<b32(StreamBase&)>& write,
                    const std::function<b32()>& beforeReplace, int* failure)
{
    std::string temporary;
    std::unique_ptr<File> file = createTemporaryBeside(path, temporary);
    if (!file) {
        const int error = errno;
        return giveUp(path, temporary, error, std::strerror(error), failure);
    }
    // The stream's own record of a short write counts too: a writer that
    // overlooked one result must not pass a cut file as complete.
    errno = 0;
    const b32 written = write(*file) && !file->hasWriteFailed();
    const int writeError = errno;
    if (!written) {
        return giveUp(path, temporary, writeError,
                      writeError ? std::strerror(writeError) : "its contents could not be written", failure);
    }
    if (!file->flush()) {
        const int error = errno;
        return giveUp(path, temporary, error, std::strerror(error), failure);
    }
    file.reset();
    // A refusal of the caller's own step has no error number of ours: an
    // errno it left would name a call that did not fail. The caller says why.
    if (beforeReplace && !beforeReplace()) {
        return giveUp(path, temporary, 0, "the previous file could not be dealt with", failure);
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        return giveUp(path, temporary, error, std::strerror(error), failure);
    }
    syncFolder(path);
    return true;
}

b32 splitPath(const std::string& path, std::string& fileName, std::string& folder)
{
    std::size_t at = path.rfind('/');
    if (at == std::string::npos) {
        at = path.rfind('\\');
    }
    if (at == std::string::npos) {
        at = path.rfind(':');
    }
    if (at == std::string::npos) {
        return false;
    }
    folder = path.substr(0, at + 1);
    fileName = path.substr(at + 1);
    return true;
}

std::string lowerCaseLetters(const std::string& text)
{
    std::string lower = text;
    for (std::size_t i = 0; i < lower.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(lower[i]);
        if (c >= 'A' && c <= 'Z') {
            lower[i] = static_cast<char>(c - 'A' + 'a');
        } else if (c == 0xEF && i + 2 < lower.size() && static_cast<unsigned char>(lower[i + 1]) == 0xBC) {
            // Full-width A..Z (U+FF21..U+FF3A) become U+FF41..U+FF5A.
            const unsigned char last = static_cast<unsigned char>(lower[i + 2]);
            if (last >= 0xA1 && last <= 0xBA) {
                lower[i + 1] = static_cast<char>(0xBD);
                lower[i + 2] = static_cast<char>(last - 0xA1 + 0x81);
            }
            i += 2;
        } else if (c >= 0xC0) {
            // Skip the continuation bytes of other characters.
            const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            i += length - 1;
        }
    }
    return lower;
}

std::string findPathIgnoringCase(const std::string& path)
{
    if (path.empty()) {
        return {};
    }
    if (pathExists(path)) {
        return path;
    }
    std::string normal = path;
    std::replace(normal.begin(), normal.end(), '\\', '/');

    // Walk the folders one name at a time, taking the exact name when it
    // exists and a case-insensitive match otherwise.
    std::string resolved = normal[0] == '/' ? "/" : "";
    std::size_t start = normal[0] == '/' ? 1 : 0;
    while (start <= normal.size()) {
        std::size_t end = normal.find('/', start);
        if (end == std::string::npos) {
            end = normal.size();
        }
        const std::string name = normal.substr(start, end - start);
        const bool last = end == normal.size();
        if (!name.empty()) {
            std::string candidate = resolved + name;
            if (name != "." && name != ".." && !pathExists(candidate)) {
                const std::string match = findEntryIgnoringCase(resolved, name);
                if (match.empty()) {
                    return {};
                }
                candidate = resolved + match;
            }
            resolved = last ? candidate : candidate + "/";
        }
        start = end + 1;
    }
    return pathExists(resolved) ? resolved : std::string{};
}

}  // namespace qe
