// Shell folders: the user's application-data folder and folder creation.
#pragma once

#include "winTypes.h"

namespace win {

constexpr int CSIDL_APPDATA = 0x001A;

// Writes the folder (no trailing separator) into path, a buffer of MAX_PATH
// bytes. CSIDL_APPDATA is $XDG_DATA_HOME when that is an absolute path, else
// $HOME/.local/share. E_FAIL for other folders, a missing home folder or a
// path that does not fit. The owner, token and flags are ignored.
HRESULT SHGetFolderPathA(HWND owner, int folder, void* token, DWORD flags, char* path);

// Creates the folder and every missing folder above it. ERROR_SUCCESS,
// ERROR_ALREADY_EXISTS when the folder was there, ERROR_FILE_EXISTS when a
// file stands in the way, ERROR_BAD_PATHNAME for an empty path,
// ERROR_ACCESS_DENIED or ERROR_PATH_NOT_FOUND otherwise.
int SHCreateDirectoryExA(HWND owner, const char* path, void* security);

}  // namespace win
