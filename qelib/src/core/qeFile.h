// Operating-system files as streams, and path helpers for files.
#pragma once

#include "qeStream.h"

#include <functional>
#include <memory>
#include <string>

namespace qe {

class File : public StreamBase {
public:
    File() = default;
    ~File() override;

    // A new file opened in the mode, or null when it cannot be opened.
    // eStreamRead opens an existing file; eStreamWrite creates or empties it.
    static std::unique_ptr<File> create(const char* path, StreamMode mode);
    // A file made now for writing, or null when the name is taken by
    // anything at all (a file, a folder, a link that is never followed).
    static std::unique_ptr<File> createNew(const char* path);

    // Closes what this object holds, then opens; false leaves it closed.
    b32 open(const char* path, StreamMode mode);
    void close();
    b32 isOpen() const { return handle_ >= 0; }
    // Waits until everything written has reached the disk; false when the
    // system reports a failure (the written data may then be lost).
    b32 flush();
    // True once any write fell short, whether or not its caller looked.
    b32 hasWriteFailed() const { return writeFailed_; }
    const std::string& getPath() const { return path_; }
    // Last write time as local-time seconds since 1970-01-01.
    b32 getModifiedTime(u64& seconds) const;

    b32 isFile() const override { return true; }
    StreamMode getMode() const override { return mode_; }
    u64 getSize() const override;
    u64 getPosition() const override;
    b32 seek(s64 offset, u32 origin, s64* moved = nullptr) override;
    b32 read(void* buffer, u64 count, u64* bytesRead = nullptr) override;
    b32 write(const void* buffer, u64 count, u64* bytesWritten = nullptr) override;
    std::string getName() const override { return path_; }

private:
    void attach(int handle, const char* path, StreamMode mode);

    StreamMode mode_ = eStreamNone;
    int handle_ = -1;
    std::string path_;
    // Kept in step with every transfer and seek, so asking for the position
    // costs no system call (pack entry streams ask before every operation).
    u64 position_ = 0;
    b32 writeFailed_ = false;
};

// Replaces the file at `path` only once its new contents are complete on
// disk: `write` fills a temporary file made beside it under a name of its
// own ("<path>.saving.<random>", created exclusively, never through a link),
// which is flushed and then renamed over the path. `beforeReplace`, when
// given, runs between the two and may still give up. On any failure the
// temporary file is removed, whatever stood at the path stays as it was, and
// the answer is false (the reason goes to the debug output, and the error
// number of the step that failed, 0 when it has none, to `failure`).
b32 writeFileSafely(const std::string& path, const std::function<b32(StreamBase&)>& write,
                    const std::function<b32()>& beforeReplace = {}, int* failure = nullptr);

// Splits at the last '/', else '\', else ':'. The folder keeps its separator.
// False, outputs untouched, when the path has none of them.
b32 splitPath(const std::string& path, std::string& fileName, std::string& folder);

// Lower-cases ASCII and full-width Latin letters; other characters stay.
std::string lowerCaseLetters(const std::string& text);

// The existing file whose path equals this one without regard to the case of
// its letters (ASCII and full-width), '\' taken as '/'; empty when none.
// The exact path wins when it exists.
std::string findPathIgnoringCase(const std::string& path);

}  // namespace qe
