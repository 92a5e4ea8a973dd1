/*
 * Loads the inspector form library from a folder by an explicit path and fills a FormLibrary with
 * its five entry points, each found by dlsym. Any failure goes to an error message box and leaves
 * the caller's FormLibrary empty.
 */
#include "qeFormdeck.h"

#include "formdeckExports.h"
#include "qeDebug.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace qe::gui {
namespace {

// The library's exports by their linker names.
namespace names = formdeck::exports;

// Stores dlsym's answer cast to the member's function type. A null answer shows a message box
// naming the file and the missing export, and returns false.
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

std::string executableFolder()
{
    char path[PATH_MAX];
    // readlink writes no terminating zero, so the string is built from the returned length; one
    // byte of the buffer is held back.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0) return "./";
    const std::string executable(path, static_cast<std::size_t>(length));
    // Keeps everything up to and including the last '/'. With no '/' at all, npos + 1 wraps to 0
    // and the answer is empty, which loadFormLibraryFrom turns into "./".
    return executable.substr(0, executable.rfind('/') + 1);
}

bool loadFormLibrary(FormLibrary& library) { return loadFormLibraryFrom(executableFolder(), library); }

bool loadFormLibraryFrom(const std::string& folder, FormLibrary& library)
{
    library = FormLibrary{};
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
    FormLibrary loaded;
    loaded.handle = handle;
    // The chain stops at the first missing export, so only that name is reported. The handle is
    // then closed and library keeps the empty value set at the start.
    if (!resolve(handle, names::Init, loaded.init, file) || !resolve(handle, names::Update, loaded.update, file) ||
        !resolve(handle, names::Term, loaded.term, file) ||
        !resolve(handle, names::CreateForm, loaded.createForm, file) ||
        !resolve(handle, names::CreateFormByCurrentLocater, loaded.createFormByCurrentLocater, file)) {
        dlclose(handle);
        return false;
    }
    library = loaded;
    return true;
}

}  // namespace qe::gui
