// Saving captured cube maps: numbered files in "cubeEnvMap/" under the
// resource root, the folder made when missing, failures reported and
// nothing left behind, on a cube render target of the real device.
#include "qeModTexture.h"
#include "renderDeviceFixture.h"
#include "testTempFolder.h"
#include "toolEnvmapCapture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <vector>
#include <string>

namespace {

namespace fs = std::filesystem;

// Both tests run on the real device fixture; the static helpers below list, seed and name the
// files in the cube map folder.
class EnvmapSave : public RenderDeviceFixture {
protected:
    static std::set<std::string> filesIn(const fs::path& folder)
    {
        std::set<std::string> names;
        std::error_code error;
        // The error_code overload turns a missing folder, or a file standing where the folder
        // should be, into an empty set instead of an exception, so a snapshot can be taken before
        // the saver has made anything.
        for (const auto& entry : fs::directory_iterator(folder, error)) names.insert(entry.path().filename().string());
        return names;
    }
    // The default contents "old" are what the failure test reads back to prove that a kept file
    // was not overwritten.
    static void touch(const fs::path& path, const char* contents = "old")
    {
        std::ofstream(path) << contents;
    }
    static std::string numbered(int n)
    {
        char name[16];
        // Four digits with zero padding, so 5 gives "0005.dds" and 1023 gives "1023.dds".
        std::snprintf(name, sizeof name, "%04d.dds", n);
        return name;
    }
};

TEST_F(EnvmapSave, TakesTheFirstFreeNumberAndMakesTheFolder)
{
    ASSERT_TRUE(createDevice());
    qe::module::Texture* cube = qe::module::Texture::createCube(4, 1, d3d9::D3DUSAGE_RENDERTARGET, d3d9::D3DFMT_A8R8G8B8);
    ASSERT_NE(cube, nullptr);
    // A DDS file of 128 header bytes plus six faces of 4 by 4 pixels at 4 bytes each for A8R8G8B8,
    // with a single level: 128 + 384 = 512 bytes.
    constexpr std::uintmax_t kCubeFileSize = 128 + 6 * 4 * 4 * 4;

    struct Case {
        const char* name;
        std::function<void(const fs::path& folder)> prepare;
        std::string expected;
    };
    const Case cases[] = {
        {"no folder yet", [](const fs::path&) {}, "0000.dds"},
        {"five taken",
         [](const fs::path& folder) {
             fs::create_directories(folder);
             for (int n = 0; n < 5; ++n) touch(folder / numbered(n));
         },
         "0005.dds"},
        {"a gap is filled first",
         [](const fs::path& folder) {
             fs::create_directories(folder);
             // With 0, 1, 3 and 4 taken, the expected name is 0002.dds, the lowest free number,
             // not the one after the highest.
             for (int n : {0, 1, 3, 4}) touch(folder / numbered(n));
         },
         "0002.dds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh temporary root for each case, so no case sees another case's files.
        qetest::TempFolder root;
        const fs::path folder = fs::path(root.path()) / "cubeEnvMap";
        c.prepare(folder);
        const std::set<std::string> before = filesIn(folder);
        // Cleared right before the call, so the message check below only sees this save's output.
        capture.clear();

        const EnvmapSaveResult result = saveCubeEnvMap(*cube, root.path());
        EXPECT_EQ(result.outcome, EnvmapSaveResult::Saved);
        // The returned name is the full path without its extension: root + "cubeEnvMap/0005.dds"
        // minus ".dds" in the second case.
        EXPECT_EQ(result.name + ".dds", (folder / c.expected).string());
        EXPECT_TRUE(capture.contains("CubeEnvMap Saved:" + result.name));
        std::set<std::string> after = before;
        after.insert(c.expected);
        // Everything seeded must still be there, with exactly one file added.
        EXPECT_EQ(filesIn(folder), after) << "one new file, nothing beside it";
        EXPECT_EQ(fs::file_size(folder / c.expected), kCubeFileSize);
    }
    cube->release();
}

// A folder that cannot be written, or no free number: reported on the debug
// output, nothing written and the files that were there unchanged.
TEST_F(EnvmapSave, FailuresAreReportedAndLeaveTheFolderAsItWas)
{
    ASSERT_TRUE(createDevice());
    qe::module::Texture* cube = qe::module::Texture::createCube(4, 1, d3d9::D3DUSAGE_RENDERTARGET, d3d9::D3DFMT_A8R8G8B8);
    ASSERT_NE(cube, nullptr);

    struct Case {
        const char* name;
        std::function<std::string(const fs::path& root)> prepare;  // answers the resource root
        EnvmapSaveResult::Outcome outcome;
    };
    std::vector<Case> cases = {
        {"a file in the folder's place",
         [](const fs::path& root) {
             // A regular file named cubeEnvMap stops the folder from being made.
             touch(root / "cubeEnvMap");
             return root.string();
         },
         EnvmapSaveResult::Failed},
        // Read-only for every user, root included.
        {"a read-only file system", [](const fs::path&) { return std::string("/proc/"); }, EnvmapSaveResult::Failed},
        {"every number taken",
         [](const fs::path& root) {
             fs::create_directories(root / "cubeEnvMap");
             // All 1024 names from 0000.dds to 1023.dds exist, and the saver is expected to give
             // up with NoFreeName instead of overwriting one.
             for (int n = 0; n < 1024; ++n) touch(root / "cubeEnvMap" / numbered(n));
             return root.string();
         },
         EnvmapSaveResult::NoFreeName},
    };
    // The root user ignores permission bits, so a folder without write permission stops the save
    // only for other users, and the case is added only for them.
    if (geteuid() != 0) {
        cases.push_back({"a read-only folder",
                         [](const fs::path& root) {
                             fs::create_directories(root / "cubeEnvMap");
                             touch(root / "cubeEnvMap" / "0000.dds");
                             // The folder stays readable and listable but not writable, with
                             // 0000.dds already inside so that its contents can be checked
                             // afterwards.
                             fs::permissions(root / "cubeEnvMap", fs::perms::owner_read | fs::perms::owner_exec);
                             return root.string();
                         },
                         EnvmapSaveResult::Failed});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qetest::TempFolder root;
        const std::string resourceRoot = c.prepare(root.path());
        // The root is joined to "cubeEnvMap" by plain string concatenation, so it must end in a
        // separator, as "/proc/" does.
        const std::set<std::string> before = filesIn(resourceRoot + "cubeEnvMap");
        capture.clear();

        const EnvmapSaveResult result = saveCubeEnvMap(*cube, resourceRoot);
        EXPECT_EQ(result.outcome, c.outcome);
        // Every outcome, NoFreeName included, must print the same failure message.
        EXPECT_TRUE(capture.contains("CubeEnvMap Saved Fail !! :")) << capture.text();
        EXPECT_EQ(filesIn(resourceRoot + "cubeEnvMap"), before);
        // Only the cases that seeded 0000.dds check that its contents are still "old".
        if (fs::is_regular_file(fs::path(root.path()) / "cubeEnvMap" / "0000.dds")) {
            std::ifstream kept(fs::path(root.path()) / "cubeEnvMap" / "0000.dds");
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "old");
        }
        std::error_code ignored;
        // Write permission is given back so the temporary folder's entries can be removed again;
        // where cubeEnvMap is missing, the error is discarded.
        fs::permissions(fs::path(root.path()) / "cubeEnvMap", fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    cube->release();
}

}  // namespace
