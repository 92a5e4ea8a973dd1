// A resource folder over the build's content with the title mission
// replaced (compiled from source by the game's script compiler), for runs
// that go from the title straight to the mission under test. Needs
// QE_RUNTIME_DIR and QE_SQC_PATH.
#pragma once

#include "qeUtillity.h"

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

namespace qetest {

// Builds `folder`/resource: the build's content with the title compiled
// from `source`; false when the compiler failed.
inline bool useTitleMission(const std::filesystem::path& folder, const std::string& source)
{
    namespace fs = std::filesystem;
    const fs::path built = QE_RUNTIME_DIR "/resource";
    const fs::path resources = folder / "resource";
    fs::create_directories(resources / "mission");
    for (const auto& entry : fs::directory_iterator(built)) {
        if (entry.path().filename() != "mission") fs::create_symlink(entry.path(), resources / entry.path().filename());
    }
    for (const char* resident : {"mission.bnt", "gameValues.bnt"}) {
        fs::create_symlink(built / "mission" / resident, resources / "mission" / resident);
    }
    const fs::path nut = folder / "title.nut";
    std::ofstream(nut) << source;
    const fs::path title = resources / "mission/ms105.bnt";
    return qe::runProgram({QE_SQC_PATH, nut.string(), title.string()}) && fs::exists(title);
}

// The build's compiled missions beside the replaced title.
inline void linkBuiltMissions(const std::filesystem::path& folder, std::initializer_list<const char*> missions)
{
    for (const char* mission : missions) {
        std::filesystem::create_symlink(std::filesystem::path(QE_RUNTIME_DIR "/resource/mission") / mission,
                                        folder / "resource/mission" / mission);
    }
}

// A title that goes straight to the mission the first time and, when the
// run comes back to it, logs kBackAtTitle and stays.
inline constexpr const char* kBackAtTitle = "ms105: back at the title";
inline std::string titleJumpingTo(int mission)
{
    return "function setupProc(scene) {\n"
           "    if (\"titleVisited\" in getroottable()) { print(\"" + std::string(kBackAtTitle) + "\\n\"); return; }\n"
           "    ::titleVisited <- true;\n"
           "    JumpMission(" + std::to_string(mission) + ");\n"
           "}\n";
}

}  // namespace qetest
