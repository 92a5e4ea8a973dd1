/*
 * Tests the resource system: typed resources loaded through a registry keyed by path, the header
 * version check that can upgrade and re-save a file, references stored as names relative to the
 * referring file, extension keys, and loading from mounted archives. Three test types derive from
 * TestResource and register at static initialisation, and resourceFile writes their files byte by
 * byte from the header layout. The ResourceTest fixture creates a Resource system rooted at a
 * lower-case temporary folder before each test and terminates it afterwards, so root-relative
 * loads resolve inside that folder. The last test starts the engine with only the pack and
 * resource systems.
 */
#include "qeDebug.h"
#include "qeEngine.h"
#include "qeFile.h"
#include "qePack.h"
#include "qeResource.h"

#include "testTempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::string;

// A resource whose data is one u32; it remembers where its load started.
template <class Self>
class TestResource : public qe::resource::ResourceT<Self> {
public:
    // Records the stream position where the data starts (256 after a header, 0 for a headerless
    // type) and whether a header was passed. It succeeds only when exactly four bytes were read,
    // so a header with no data fails to load.
    qe::b32 load(qe::StreamBase& stream, const qe::u8* header) override
    {
        loadedAt = stream.getPosition();
        sawHeader = header != nullptr;
        return stream.read(&value, sizeof(value), &got) && got == sizeof(value);
    }
    // failSave lets a test make every save of this type fail.
    qe::b32 save(qe::StreamBase& stream) override { return !failSave && stream.writeExact(&value, sizeof(value)); }
    // Counts final releases. The counters are static members of the template, so each Self has its
    // own.
    void onFinalRelease() override { ++unloads; }

    qe::u32 value = 0;
    // All bits set marks a resource whose load was never called.
    qe::u64 loadedAt = ~0ull;
    qe::u64 got = 0;
    bool sawHeader = false;
    static inline bool failSave = false;
    static inline int unloads = 0;
};

class TestModel : public TestResource<TestModel> {
public:
    // The registration reads these four constants: file extension, type name, current version and
    // whether files carry a header.
    static constexpr const char* Extension = "tmd";
    static constexpr const char* TypeName = "TestModel";
    static constexpr qe::u32 kVersion = 3;
    static constexpr qe::b32 kHeaderless = false;
};

class TestCollision : public TestResource<TestCollision> {
public:
    static constexpr const char* Extension = "tcl";
    static constexpr const char* TypeName = "TestCollision";
    static constexpr qe::u32 kVersion = 2;
    static constexpr qe::b32 kHeaderless = false;
};

class TestScript : public TestResource<TestScript> {
public:
    static constexpr const char* Extension = "tsc";
    static constexpr const char* TypeName = "TestScript";
    static constexpr qe::u32 kVersion = 1;
    // Headerless: a script file is its data alone, with no 256-byte header in front.
    static constexpr qe::b32 kHeaderless = true;
};

// Namespace-scope objects register the three types before any test runs.
const qe::resource::RegisterType<TestModel> registerTestModel;
const qe::resource::RegisterType<TestCollision> registerTestCollision;
const qe::resource::RegisterType<TestScript> registerTestScript;

// Appends the four bytes of the value in host byte order.
void putU32(Bytes& out, qe::u32 value) { out.append(reinterpret_cast<const char*>(&value), 4); }

// A resource file written from the header layout, not by the engine.
Bytes resourceFile(const char* extension, qe::u32 version, qe::u32 value, bool withData = true)
{
    // The layout is a 16-byte magic text, a 16-byte zero-padded extension, a 128-byte name field,
    // three u32s (a fixed value, 1 and the version), then zero padding.
    Bytes header = "QeResourceHeader";
    Bytes field(16, '\0');
    std::memcpy(field.data(), extension, std::strlen(extension));
    header += field;
    Bytes name(128, '\0');
    std::memcpy(name.data(), "NoSet", 5);
    header += name;
    putU32(header, 0x44447777);
    putU32(header, 1);
    putU32(header, version);
    // Padding to 256 puts the data at offset 256, the loadedAt the tests expect for accepted
    // headers. With withData false the file ends there, and the load's read fails.
    header.resize(256, '\0');
    if (withData) {
        putU32(header, value);
    }
    return header;
}

// Stored string form: a u32 length, the text, then a terminating zero. For example, "a.tmd" takes
// 4 + 5 + 1 = 10 bytes.
Bytes storedString(const std::string& text)
{
    Bytes out;
    putU32(out, static_cast<qe::u32>(text.size()));
    out += text;
    out += '\0';
    return out;
}

// Keys hold the archive's folder and lookups are lower-cased: the folder's
// path must be lower case.
struct TempFolder : qetest::TempFolder {
    TempFolder() : qetest::TempFolder(qetest::TempFolder::lowerCase("qe-resource-")) {}
};

using qetest::readFile;
using qetest::writeFile;

class ResourceTest : public ::testing::Test {
protected:
    // A fresh system per test. TearDown also resets the headless confirm answer so no test leaks
    // its choice into the next.
    void SetUp() override
    {
        resources = new qe::system::Resource();
        ASSERT_TRUE(resources->initWithRoot(folder.root().c_str()));
    }
    void TearDown() override
    {
        qe::diag::setHeadlessConfirmAnswer(false);
        resources->term();
        delete resources;
    }

    TempFolder folder;
    qe::system::Resource* resources = nullptr;
};

// A root-relative load and an absolute load of the same file return one object with reference
// count 2. The release message appears only on the last release, and the entry is then gone from
// the registry.
TEST_F(ResourceTest, RequestsForOnePathShareOneResource)
{
    writeFile(folder / "a.tmd", resourceFile("tmd", 3, 7));
    const int unloadsBefore = TestModel::unloads;

    TestModel* first = qe::resource::loadFromRoot<TestModel>("a.tmd");
    TestModel* second = qe::resource::load<TestModel>((folder.root() + "a.tmd").c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->getRefCount(), 2);
    EXPECT_EQ(first->value, 7u);
    EXPECT_EQ(first->getPath(), folder.root() + "a.tmd");
    EXPECT_TRUE(first->isRegistered());
    EXPECT_STREQ(first->getTypeName(), "TestModel");
    EXPECT_EQ(std::memcmp(first->getHeader(), "QeResourceHeadertmd", 19), 0);

    // Another spelling of the path is another resource, loaded from the same file.
    TestModel* upper = qe::resource::loadFromRoot<TestModel>("A.TMD");
    ASSERT_NE(upper, nullptr);
    EXPECT_NE(upper, first);
    EXPECT_EQ(upper->value, 7u);
    upper->release();

    qe::diag::Capture capture;
    first->release();
    EXPECT_TRUE(capture.lines().empty());
    second->release();
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"●● リソースを開放しました(TestModel) (" + folder.root() +
                                                        "a.tmd) ●●\n"});
    EXPECT_EQ(TestModel::unloads, unloadsBefore + 2);
    EXPECT_EQ(resources->find(folder.root() + "a.tmd"), nullptr);
}

// Each case gives the file bytes, the answer to the upgrade question, and the expected load
// result, failed checks, number of questions, file bytes afterwards and data offset. loadedAt 0
// for the tiny file means the rejected header was skipped and the load read from the start. ~0 for
// the newer version means load was never called.
TEST_F(ResourceTest, HeaderDecidesLoadUpgradeOrRefusal)
{
    struct Case {
        const char* what;
        Bytes file;
        bool confirm;
        bool loads;
        std::vector<std::string> checks;
        int boxes;        // upgrade questions asked
        Bytes fileAfter;  // the file's bytes afterwards
        qe::u64 loadedAt;
    };
    // current matches TestModel::kVersion 3. A confirmed upgrade re-saves the file, so afterwards
    // it equals current byte for byte.
    const Bytes current = resourceFile("tmd", 3, 42);
    const Bytes older = resourceFile("tmd", 2, 42);
    const Bytes olderWithoutData = resourceFile("tmd", 2, 42, false);
    const Bytes newer = resourceFile("tmd", 4, 42);
    const Bytes otherType = resourceFile("tcl", 3, 42);
    const Bytes tiny(100, 'x');
    const Case cases[] = {
        {"current version", current, true, true, {}, 0, current, 256},
        {"older, OK re-saves", older, true, true, {}, 1, current, 256},
        {"older, Cancel keeps the file", older, false, true, {}, 1, older, 256},
        {"older and failing load is never saved", olderWithoutData, true, false, {}, 1, olderWithoutData, 256},
        {"newer version", newer, true, false, {"リソースが未知のバージョン（新しい）"}, 0, newer, ~0ull},
        {"header of another type", otherType, true, true, {"リソースヘッダが不正です。"}, 0, otherType, 256},
        {"shorter than a header", tiny, true, true, {"リソースヘッダが不正です。"}, 0, tiny, 0},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A separate file per case keeps each case's registry entry apart from the others.
        const std::string name = "case" + std::to_string(index++) + ".tmd";
        writeFile(folder / name, c.file);
        qe::diag::setHeadlessConfirmAnswer(c.confirm);
        qe::diag::Capture capture;

        TestModel* model = qe::resource::loadFromRoot<TestModel>(name.c_str());
        EXPECT_EQ(model != nullptr, c.loads);
        EXPECT_EQ(capture.failedChecks(), c.checks);
        const auto boxes = capture.boxes();
        int questions = 0;
        for (const auto& box : boxes) {
            if (box.kind == qe::MessageKind::Confirm) {
                ++questions;
                EXPECT_EQ(box.text, "リソースのバージョンが古いのでアップデートして保存します\nType:TestModel, Path:" +
                                        folder.root() + name + " \nVersion:2 -> 3");
            }
        }
        EXPECT_EQ(questions, c.boxes);
        EXPECT_EQ(readFile(folder / name), c.fileAfter);
        if (model) {
            EXPECT_EQ(model->loadedAt, c.loadedAt);
            EXPECT_TRUE(model->sawHeader);
            model->release();
        } else {
            EXPECT_EQ(resources->find(folder.root() + name), nullptr);
        }
    }
}

// When the re-save of an upgraded resource fails, the old file keeps its bytes and the folder
// holds only that one file, so no partial output is left.
TEST_F(ResourceTest, FailedSaveKeepsTheOldFile)
{
    const Bytes older = resourceFile("tmd", 2, 42);
    writeFile(folder / "keep.tmd", older);
    qe::diag::setHeadlessConfirmAnswer(true);
    TestModel::failSave = true;
    TestModel* model = qe::resource::loadFromRoot<TestModel>("keep.tmd");
    TestModel::failSave = false;
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(readFile(folder / "keep.tmd"), older);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
    model->release();
}

// A missing file is reported once with the type and path. A headerless script reads from offset 0,
// receives no header, has a zero first header byte, and saves only its four data bytes.
TEST_F(ResourceTest, MissingFilesAndHeaderlessTypes)
{
    qe::diag::Capture capture;
    EXPECT_EQ(qe::resource::loadFromRoot<TestModel>("missing.tmd"), nullptr);
    EXPECT_EQ(capture.lines(),
              std::vector<std::string>{"××リソースパスが見つかりません:TestModel, " + folder.root() + "missing.tmd××\n"});

    Bytes script;
    putU32(script, 99);
    writeFile(folder / "s.tsc", script);
    TestScript* loaded = qe::resource::loadFromRoot<TestScript>("s.tsc");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->value, 99u);
    EXPECT_EQ(loaded->loadedAt, 0u);
    EXPECT_FALSE(loaded->sawHeader);
    EXPECT_EQ(loaded->getHeader()[0], 0);
    EXPECT_TRUE(loaded->saveFile((folder / "copy.tsc").c_str()));
    EXPECT_EQ(readFile(folder / "copy.tsc"), script);
    loaded->release();
}

// A path already loaded as TestModel cannot be loaded as TestCollision: the load fails with one
// failed check and the model's count stays 1.
TEST_F(ResourceTest, SameFileAsAnotherTypeIsRefused)
{
    writeFile(folder / "x.tmd", resourceFile("tmd", 3, 1));
    TestModel* model = qe::resource::loadFromRoot<TestModel>("x.tmd");
    ASSERT_NE(model, nullptr);
    qe::diag::Capture capture;
    EXPECT_EQ(qe::resource::loadFromRoot<TestCollision>("x.tmd"), nullptr);
    EXPECT_EQ(capture.failedChecks().size(), 1u);
    EXPECT_EQ(model->getRefCount(), 1);
    model->release();
}

// After setPath, the release still removes the entry registered under the original path, and the
// message names both paths.
TEST_F(ResourceTest, ReleaseAfterAPathChangeFindsTheEntryByIdentity)
{
    writeFile(folder / "moved.tmd", resourceFile("tmd", 3, 1));
    TestModel* model = qe::resource::loadFromRoot<TestModel>("moved.tmd");
    ASSERT_NE(model, nullptr);
    model->setPath("elsewhere.tmd");
    qe::diag::Capture capture;
    model->release();
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"●● リソースを開放しました(TestModel). 実行中のパス変更(" +
                                                        folder.root() + "moved.tmd)→(elsewhere.tmd) ●●\n"});
    EXPECT_EQ(resources->find(folder.root() + "moved.tmd"), nullptr);
}

// Stored names resolve only in the referring file's folder. "a.tmd" loads stage/a.tmd (value 5),
// not the root a.tmd (value 6). An empty name gives null and an empty target without a report.
// Parent steps, absolute paths, a leading backslash or a drive prefix are reported missing and
// clear the target.
TEST_F(ResourceTest, ReferencesResolveBesideTheReferringFileOnly)
{
    writeFile(folder / "stage/a.tmd", resourceFile("tmd", 3, 5));
    writeFile(folder / "a.tmd", resourceFile("tmd", 3, 6));
    struct Case {
        const char* stored;
        bool loads;
        std::string target;
        bool reportedMissing;
    };
    const Case cases[] = {
        {"a.tmd", true, folder.root() + "stage/a.tmd", false},
        {"", false, "", false},
        {"../a.tmd", false, "", true},
        {"sub\\..\\..\\a.tmd", false, "", true},
        {"/tmp/a.tmd", false, "", true},
        {"\\a.tmd", false, "", true},
        {"c:a.tmd", false, "", true},
    };
    // All names are written back to back and read in order from one stream.
    Bytes fields;
    for (const Case& c : cases) {
        fields += storedString(c.stored);
    }
    writeFile(folder / "stage/refs.tcl", fields);

    auto stream = qe::File::create((folder / "stage/refs.tcl").c_str(), qe::eStreamRead);
    ASSERT_NE(stream, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        qe::diag::Capture capture;
        // Starting from "stale" shows readReference overwrites the target in every case.
        std::string target = "stale";
        TestModel* model = qe::resource::readReference<TestModel>(target, *stream);
        EXPECT_EQ(model != nullptr, c.loads);
        EXPECT_EQ(target, c.target);
        EXPECT_EQ(capture.contains("××リソースパスが見つかりません:TestModel, " + std::string(c.stored) + "××"),
                  c.reportedMissing);
        if (model) {
            EXPECT_EQ(model->value, 5u);
            model->release();
        }
    }
    EXPECT_EQ(resources->find(folder.root() + "a.tmd"), nullptr);  // never loaded
}

// Only the file name is written: "./resource/stage/b.tmd" becomes "b.tmd" and "c:x.tmd" becomes
// "x.tmd". A null model or an empty path writes an empty string and returns false. A name with no
// separator is written but reported.
TEST(ResourceReferences, WrittenAsFileNames)
{
    qe::MemoryBlockT<0>* block = new qe::MemoryBlockT<0>();
    block->allocate(64);
    qe::MemoryStream stream;
    stream.open(block, qe::eStreamWrite, "refs");
    block->release();

    TestModel* model = new TestModel();
    model->setPath("./resource/stage/b.tmd");
    EXPECT_TRUE(qe::resource::writeReference(model, stream));
    EXPECT_FALSE(qe::resource::writeReference(nullptr, stream));
    EXPECT_TRUE(qe::resource::writeRelativePath("c:x.tmd", stream));
    EXPECT_FALSE(qe::resource::writeRelativePath("", stream));
    qe::diag::Capture capture;
    EXPECT_TRUE(qe::resource::writeRelativePath("bare.tmd", stream));
    EXPECT_EQ(capture.failedChecks(), std::vector<std::string>{"パス区切り文字が取れない。パスがおかしい？"});

    // Reopens the same block for reading from the start.
    stream.open(stream.getBlock(), qe::eStreamRead, "refs");
    std::string text;
    for (const char* expected : {"b.tmd", "", "x.tmd", "", "bare.tmd"}) {
        qe::readString(stream, text);
        EXPECT_EQ(text, expected);
    }

    std::string target = "stale";
    // The target is the referring file's folder plus the name. An empty referring path gives an
    // empty target.
    qe::resource::makeAbsolutePath(target, "./resource/stage/x.sge", "a.tmd");
    EXPECT_EQ(target, "./resource/stage/a.tmd");
    qe::resource::makeAbsolutePath(target, "", "a.tmd");
    EXPECT_EQ(target, "");
    // The model was never registered, so its release has no entry to remove.
    model->release();  // never registered: nothing to unregister
}

TEST(ResourceTypes, ExtensionKeysNeverReadPastTheText)
{
    struct Case {
        const char* extension;
        qe::u32 key;
        bool reported;
    };
    // Characters are packed first-lowest: in "abcd", 'a' (0x61) is the low byte. Three or four
    // characters pass silently. Shorter extensions still get a key but are reported, and longer
    // ones are cut to four and reported.
    const Case cases[] = {
        {"mdl", 0x006C646Du, false}, {"abcd", 0x64636261u, false}, {"ab", 0x00006261u, true},
        {"a", 0x00000061u, true},   {"abcde", 0x64636261u, true}, {"", 0u, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        qe::diag::Capture capture;
        EXPECT_EQ(qe::resource::makeExtensionKey(c.extension), c.key);
        EXPECT_EQ(capture.contains("リソース拡張子は3-4文字でないといけない"), c.reported);
    }
}

// The type is found from the path's extension regardless of case. A path without an extension
// finds nothing. Asking for the index equal to the count returns null and reports it.
TEST_F(ResourceTest, TypesAreFoundByExtension)
{
    const qe::resource::ResourceTypeInfo* info = resources->findTypeInfo("model/x.TMD");
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->getTypeName(), "TestModel");
    EXPECT_EQ(info->getVersion(), 3u);
    EXPECT_EQ(resources->findTypeInfo("model/noextension"), nullptr);

    writeFile(folder / "by-info.tmd", resourceFile("tmd", 3, 11));
    qe::resource::ResourceBase* loaded = info->loadFromRoot("by-info.tmd");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(static_cast<TestModel*>(loaded)->value, 11u);
    loaded->release();

    qe::diag::Capture capture;
    EXPECT_EQ(qe::resource::getTypeInfo(qe::resource::getTypeInfoCount()), nullptr);
    EXPECT_EQ(capture.failedChecks(),
              std::vector<std::string>{"リソース型情報：登録されている要素数を超えてアクセスされた"});
}

// Both a null and an empty root are refused and leave the absolute root empty. A valid root is
// joined to the current directory without its "./", and term clears it.
TEST(ResourceSystem, InitNeedsARoot)
{
    qe::system::Resource resources;
    qe::EngineInitParams params = qe::defaultEngineInitParams();
    for (const char* missing : {static_cast<const char*>(nullptr), ""}) {
        params.resourceRoot = missing;
        qe::diag::Capture capture;
        EXPECT_FALSE(resources.init(&params));
        EXPECT_EQ(capture.failedChecks(), std::vector<std::string>{"リソースパスが設定されていません"});
        EXPECT_EQ(resources.getAbsoluteRootPath(), "");
    }
    params.resourceRoot = "./resource/";
    EXPECT_TRUE(resources.init(&params));
    EXPECT_EQ(resources.getRootPath(), "./resource/");
    EXPECT_EQ(resources.getAbsoluteRootPath(), fs::current_path().generic_string() + "/resource/");
    resources.term();
    EXPECT_EQ(resources.getRootPath(), "");
}

// The archive stores "model/packed.tmd", yet "Model/Packed.tmd" finds it, while the resource keeps
// the spelling it was asked for.
TEST_F(ResourceTest, LoadsFromAMountedArchive)
{
    writeFile(folder / "src/packed.tmd", resourceFile("tmd", 3, 77));
    const std::string archive = folder / "rpack01.dat";
    ASSERT_TRUE(qe::writePackArchive(archive.c_str(), {{"model/packed.tmd", folder / "src/packed.tmd"}}));
    qe::system::Pack pack;
    ASSERT_TRUE(pack.mount(archive.c_str()));

    TestModel* model = qe::resource::loadFromRoot<TestModel>("Model/Packed.tmd");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->value, 77u);
    EXPECT_EQ(model->getPath(), folder.root() + "Model/Packed.tmd");
    model->release();
    pack.term();
}

}  // namespace

namespace {

TEST(EngineStart, MountsThePacksInOrderAndSetsTheResourceRoot)
{
    TempFolder folder;
    writeFile(folder / "src/one.tmd", resourceFile("tmd", 3, 1));
    writeFile(folder / "src/two.tmd", resourceFile("tmd", 3, 2));
    const std::string first = folder / "rpack01.dat";
    const std::string second = folder / "rpack02.dat";
    ASSERT_TRUE(qe::writePackArchive(first.c_str(), {{"a.tmd", folder / "src/one.tmd"}}));
    ASSERT_TRUE(qe::writePackArchive(second.c_str(), {{"a.tmd", folder / "src/two.tmd"}}));

    qe::EngineInitParams params = qe::defaultEngineInitParams();
    const std::string root = folder.root();
    // params holds pointers into these strings, which stay alive until the engine is terminated.
    params.resourceRoot = root.c_str();
    params.packNames[0] = first.c_str();
    params.packNames[1] = nullptr;
    // Pack slots 0 and 2 are set and slot 1 is null. Both archives hold a.tmd, and the later one's
    // value is the one loaded.
    params.packNames[2] = second.c_str();
    // A program of the io module alone: its two systems, nothing else.
    qe::engine::registerSystemSlot(qe::engine::SystemSlot::Pack, qe::engine::makeSystemSlot<qe::system::Pack>());
    qe::engine::registerSystemSlot(qe::engine::SystemSlot::Resource,
                                   qe::engine::makeSystemSlot<qe::system::Resource>());
    // Only the two registered systems are created. resetSystemRegistrations at the end removes the
    // registrations so later tests start without them.
    qe::engine::omitUnregisteredSystems();
    ASSERT_TRUE(qe::initEngine(params));
    ASSERT_NE(qe::system::Pack::getInstance(), nullptr);
    ASSERT_NE(qe::system::Resource::getInstance(), nullptr);
    EXPECT_EQ(qe::system::Resource::getInstance()->getRootPath(), root);

    TestModel* model = qe::resource::loadFromRoot<TestModel>("a.tmd");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->value, 2u);  // the later archive wins
    model->release();
    qe::termEngine();
    EXPECT_EQ(qe::system::Pack::getInstance(), nullptr);
    EXPECT_EQ(qe::system::Resource::getInstance(), nullptr);
    qe::engine::resetSystemRegistrations();
}

}  // namespace
