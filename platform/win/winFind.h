// File search with FindFirstFile / FindNextFile semantics: every entry of one
// folder whose name matches the pattern, "." and ".." included, in the order
// the file system lists them.
#pragma once

#include "winHandle.h"

namespace win {

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x4;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    char cFileName[MAX_PATH];
};

// The pattern is a folder path (either separator) followed by a name pattern
// with '*' and '?' ("*.*" and "*" match every name), compared without regard
// to case. Hidden: a name starting with '.' (other than "." and ".."); system
// files: anything that is neither a regular file nor a folder.
// INVALID_HANDLE_VALUE when the folder cannot be read or nothing matches.
HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data);
BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA* data);
BOOL FindClose(HANDLE search);

}  // namespace win
