/*
 * Finds the per-user data folder from XDG_DATA_HOME or the home folder, and creates folders
 * through std::filesystem, mapping its error codes onto Win32 error numbers.
 */
#include "winShell.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include <pwd.h>
#include <unistd.h>

namespace win {
namespace {

std::string homeFolder()
{
    const char* home = std::getenv("HOME");
    // A relative HOME is passed over in favour of the password database; an empty result means no
    // home folder was found.
    if (home && home[0] == '/') {
        return home;
    }
    const passwd* user = getpwuid(getuid());
    return user && user->pw_dir ? user->pw_dir : "";
}

std::string appDataFolder()
{
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    std::string folder;
    if (dataHome && dataHome[0] == '/') {
        folder = dataHome;
    } else {
        const std::string home = homeFolder();
        if (home.empty()) {
            return "";
        }
        folder = home + "/.local/share";
    }
    // Trailing slashes are dropped but a lone root stays: "/data//" becomes "/data" and "/" stays
    // "/".
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    return folder;
}

}  // namespace

HRESULT SHGetFolderPathA(HWND, int folder, void*, DWORD, char* path)
{
    if (!path || folder != CSIDL_APPDATA) {
        return E_FAIL;
    }
    const std::string found = appDataFolder();
    // The terminating zero needs a byte too, so at most 259 characters fit the 260-byte buffer.
    if (found.empty() || found.size() >= MAX_PATH) {
        path[0] = '\0';
        return E_FAIL;
    }
    std::memcpy(path, found.c_str(), found.size() + 1);
    return S_OK;
}

int SHCreateDirectoryExA(HWND, const char* path, void*)
{
    if (!path || !*path) {
        return ERROR_BAD_PATHNAME;
    }
    std::string folder(path);
    for (char& c : folder) {
        if (c == '\\') c = '/';
    }
    namespace fs = std::filesystem;
    std::error_code error;
    // The error_code overload does not throw; a missing path gives a status that is neither a
    // folder nor existing.
    const fs::file_status status = fs::status(folder, error);
    if (fs::is_directory(status)) {
        return ERROR_ALREADY_EXISTS;
    }
    if (fs::exists(status)) {
        return ERROR_FILE_EXISTS;
    }
    fs::create_directories(folder, error);
    if (!error) {
        return ERROR_SUCCESS;
    }
    if (error == std::errc::permission_denied || error == std::errc::read_only_file_system) {
        return ERROR_ACCESS_DENIED;
    }
    // These mean that some part of the path above is a file.
    if (error == std::errc::file_exists || error == std::errc::not_a_directory) {
        return ERROR_FILE_EXISTS;
    }
    return ERROR_PATH_NOT_FOUND;
}

}  // namespace win
