// The source folders read top-down: no folder includes a header of a later
// folder, the engine includes no game header, and no two folders include
// from each other; at link time no folder's objects call what only a later
// folder defines.
#include "includeLayers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <cstdlib>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

TEST(IncludeLayers, TheSourceTreeReadsTopDown)
{
    const std::vector<std::string> problems = layers::findLayerProblems(QE_SOURCE_DIR);
    EXPECT_TRUE(problems.empty()) << joined(problems);
}

TEST(LinkLayers, TheBuiltObjectsCallOnlyDownwards)
{
    const std::vector<std::string> problems = layers::findLinkProblems(QE_SOURCE_DIR, QE_BINARY_DIR);
    EXPECT_TRUE(problems.empty()) << joined(problems);
}

// A small tree laid out like the real one: two engine folders (one of them
// split in two by its own build file), two game folders and the
// application, each including only from below, and one include of a header
// outside the tree.
class FixtureTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = fs::temp_directory_path() / ("include-layers-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        write("qelib/CMakeLists.txt", "add_subdirectory(src/core)\nadd_subdirectory(src/render)\nadd_subdirectory(tests)\n");
        write("qelib/src/core/CMakeLists.txt", "qe_library(qe_core SOURCES qeCore.cpp)\n");
        write("qelib/src/core/qeCore.h", "#pragma once\n#include <vector>\n#include \"winBase.h\"\n");
        write("qelib/src/render/CMakeLists.txt", "add_subdirectory(frame)  # the device\nadd_subdirectory(screen)\n");
        write("qelib/src/render/frame/qeFrame.h", "#include \"qeCore.h\"\n");
        write("qelib/src/render/screen/qeScreen.cpp", "  #  include \"qeFrame.h\"\n");
        write("zidore/CMakeLists.txt", "# folders (bottom up)\nset(ZIDORE_FOLDERS low\n    high)\nqe_library(zidore)\n");
        write("zidore/src/low/Low.h", "#include \"qeFrame.h\"\n");
        write("zidore/src/high/High.h", "#include \"Low.h\"\n");
        write("zidore/app/App.h", "#pragma once\n");
        write("zidore/app/App.cpp", "#include \"App.h\"\n#include \"High.h\"\n#include \"qeCore.h\"\n");
    }
    void TearDown() override { fs::remove_all(root_); }

    void write(const std::string& path, const std::string& text)
    {
        fs::create_directories((root_ / path).parent_path());
        std::ofstream(root_ / path) << text;
    }

    // Compiles a source of the tree (relative to its target's folder) where
    // the build tree keeps a target's objects.
    void compile(const std::string& folder, const std::string& target, const std::string& source)
    {
        const fs::path object = build() / folder / "CMakeFiles" / (target + ".dir") / (source + ".o");
        fs::create_directories(object.parent_path());
        const std::string command = std::string(QE_CXX_COMPILER) + " -c -o '" + object.string() + "' '" +
                                    (root_ / folder / source).string() + "'";
        ASSERT_EQ(0, std::system(command.c_str())) << command;
    }

    fs::path build() const { return root_ / "build"; }

    fs::path root_;
};

TEST_F(FixtureTree, TheOrderComesFromTheBuildFiles)
{
    const std::vector<std::string> expected = {"qelib/src/core", "qelib/src/render/frame", "qelib/src/render/screen",
                                               "zidore/src/low", "zidore/src/high", "zidore/app"};
    EXPECT_EQ(layers::readFolderOrder(root_), expected);
    EXPECT_TRUE(layers::findLayerProblems(root_).empty()) << joined(layers::findLayerProblems(root_));
}

struct FaultCase {
    const char* what;
    const char* path;
    const char* text;
    std::vector<std::string> problems;
};

TEST_F(FixtureTree, EachFaultIsReported)
{
    const FaultCase cases[] = {
        {"an upward include, which closes a cycle", "zidore/src/low/Low.cpp", "#include \"Low.h\"\n#include \"High.h\"\n",
         {"zidore/src/low/Low.cpp -> High.h (zidore/src/low -> zidore/src/high)",
          "folders in a cycle: zidore/src/low zidore/src/high"}},
        {"an upward include inside the engine", "qelib/src/core/qeCore.cpp", "#include \"qeFrame.h\"\n",
         {"qelib/src/core/qeCore.cpp -> qeFrame.h (qelib/src/core -> qelib/src/render/frame)",
          "folders in a cycle: qelib/src/core qelib/src/render/frame"}},
        {"the game's application included from below", "zidore/src/high/High.cpp", "#include \"App.h\"\n",
         {"zidore/src/high/High.cpp -> App.h (zidore/src/high -> zidore/app)",
          "folders in a cycle: zidore/src/high zidore/app"}},
        {"engine code including a game header", "qelib/src/render/screen/qeScreen.h", "#include \"Low.h\"\n",
         {"qelib/src/render/screen/qeScreen.h -> Low.h (qelib/src/render/screen -> zidore/src/low): engine code "
          "includes a game header"}},
        {"a header name found twice", "zidore/src/high/qeFrame.h", "#pragma once\n",
         {"qeFrame.h is in qelib/src/render/frame and zidore/src/high"}},
        {"a folder the build files do not order", "zidore/src/stray/Stray.h", "#include \"High.h\"\n",
         {"zidore/src/stray/Stray.h is in zidore/src/stray, which the build files do not order"}},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.what);
        write(c.path, c.text);
        EXPECT_EQ(layers::findLayerProblems(root_), c.problems);
        fs::remove(root_ / c.path);
    }
}

// Objects of the game's two folders in one library and the engine's core in
// its own: the low folder calling what only the high one defines is
// reported; calls down, into a library, and to an inline function both
// folders define are not.
TEST_F(FixtureTree, AnObjectCallingUpIsReported)
{
    EXPECT_EQ(layers::findLinkProblems(root_, build()),
              std::vector<std::string>{"no built object of the tree under " + build().generic_string()});

    write("qelib/src/core/qeCore.cpp", "int coreValue() { return 2; }\n");
    write("zidore/src/low/Low.cpp",
          "#include <cstdlib>\n"
          "inline int shared() { return 3; }\n"
          "int coreValue();\nint highValue();\n"
          "int lowValue() { return coreValue() + shared() + std::abs(-1); }\n"
          "int lowCallsUp() { return highValue(); }\n");
    write("zidore/src/high/High.cpp",
          "inline int shared() { return 3; }\n"
          "int lowValue();\n"
          "int highValue() { return lowValue() + shared(); }\n");
    compile("qelib/src/core", "qe_core", "qeCore.cpp");
    compile("zidore", "zidore", "src/low/Low.cpp");
    compile("zidore", "zidore", "src/high/High.cpp");
    EXPECT_EQ(layers::findLinkProblems(root_, build()),
              std::vector<std::string>{"zidore/src/low/Low.cpp uses highValue(), defined only in zidore/src/high "
                                       "(zidore/src/low -> zidore/src/high)"});

    write("zidore/src/low/Low.cpp", "int coreValue();\nint lowValue() { return coreValue(); }\n");
    compile("zidore", "zidore", "src/low/Low.cpp");
    EXPECT_TRUE(layers::findLinkProblems(root_, build()).empty()) << joined(layers::findLinkProblems(root_, build()));
}

}  // namespace
