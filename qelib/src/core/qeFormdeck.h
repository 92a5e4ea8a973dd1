// The game's binding of the inspector form library: libformdeck.so is loaded
// at start-up from the executable's own folder and the five functions the
// game calls are resolved by their names. Without the library the game must
// not start.
#pragma once

#include "qeGuiForm.h"

#include <string>

namespace qe::gui {

// The library file, next to the game's executable.
inline constexpr const char* FormLibraryFileName = "libformdeck.so";

struct FormLibrary {
    decltype(&gui::init) init = nullptr;
    decltype(&gui::update) update = nullptr;
    decltype(&gui::term) term = nullptr;
    bool (*createForm)(FormSubject* object, QWidget* parent) = nullptr;
    decltype(&gui::createFormByCurrentLocater) createFormByCurrentLocater = nullptr;
    void* handle = nullptr;
};

// Loads the library from the executable's folder; see loadFormLibraryFrom.
bool loadFormLibrary(FormLibrary& library);
// Loads folder/libformdeck.so and resolves the five imports. On failure the
// reason (the file that is missing or cannot load, or the name that is not
// found) goes to an "Error" message box, library stays empty and the answer
// is false. A loaded library stays for the rest of the process.
bool loadFormLibraryFrom(const std::string& folder, FormLibrary& library);

// The folder of the running executable, with a trailing '/'.
std::string executableFolder();

}  // namespace qe::gui
