/*
 * Finds the inspector form library next to the running executable, loads it and looks up its five
 * entry points by their exported names. A FormLibrary comes back filled only when the load and all
 * five lookups succeed. Any failure shows an error box, closes the handle and leaves the library
 * empty.
 */
#include "qeFormdeck.h"

#include "qeDebug.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace qe::gui {
namespace {

// The exported names: the compiler's names of the declarations in
// qeGuiForm.h, which the library's export list keeps.
constexpr const char* InitName = "_ZN2qe3gui4initEPFPNS_4task7LocaterEvE";
constexpr const char* UpdateName = "_ZN2qe3gui6updateEv";
constexpr const char* TermName = "_ZN2qe3gui4termEv";
constexpr const char* CreateFormName = "_ZN2qe3gui10createFormEPNS_6ObjectEP7QWidget";
constexpr const char* CreateFormByCurrentLocaterName = "_ZN2qe3gui26createFormByCurrentLocaterEv";

// On a missing symbol, reports the file and the name in an error box. It returns whether the
// lookup succeeded, so the caller's || chain stops at the first miss.
template <class Function>
bool resolve(void* handle, const char* name, Function& target, const std::string& file)
{
    target = reinterpret_cast<Function>(dlsym(handle, name));
    if (!target) {
        messageBox(MessageKind::Error, "%s: the function %s is missing", file.c_str(), name);
    }
    return target != nullptr;
}

}  // namespace

// Takes the executable's full path from /proc/self/exe and keeps everything up to and including
// the last '/'.
std::string executableFolder()
{
    char path[PATH_MAX];
    // readlink does not append a NUL, so the length it returns bounds the string and one byte is
    // kept spare. A failed or empty read falls back to "./".
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0) return "./";
    const std::string executable(path, static_cast<std::size_t>(length));
    // With no '/' at all, rfind gives npos and npos + 1 wraps to 0, so the result is empty.
    // loadFormLibraryFrom then turns that into "./".
    return executable.substr(0, executable.rfind('/') + 1);
}

bool loadFormLibrary(FormLibrary& library) { return loadFormLibraryFrom(executableFolder(), library); }

bool loadFormLibraryFrom(const std::string& folder, FormLibrary& library)
{
    // Cleared first so that every failure path leaves the caller with an empty library, not a
    // stale one.
    library = FormLibrary{};
    // An empty folder means the current one, and a missing trailing '/' is added: "bin" becomes
    // "bin/" before the file name.
    std::string file = folder.empty() ? "./" : folder;
    if (file.back() != '/') file += '/';
    file += FormLibraryFileName;

    // An absolute or folder-relative path: never a search of the system's folders.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        messageBox(MessageKind::Error, "Cannot load the inspector form library %s: %s", file.c_str(),
                   reason ? reason : "unknown error");
        return false;
    }
    // Filled into a local copy and handed over only after all five lookups succeed.
    FormLibrary loaded;
    loaded.handle = handle;
    if (!resolve(handle, InitName, loaded.init, file) || !resolve(handle, UpdateName, loaded.update, file) ||
        !resolve(handle, TermName, loaded.term, file) || !resolve(handle, CreateFormName, loaded.createForm, file) ||
        !resolve(handle, CreateFormByCurrentLocaterName, loaded.createFormByCurrentLocater, file)) {
        dlclose(handle);
        return false;
    }
    library = loaded;
    return true;
}

}  // namespace qe::gui
