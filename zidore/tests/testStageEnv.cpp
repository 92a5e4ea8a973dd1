// The stage environment file: byte layout of the header, the groups and every
// element type's block, a save / load / save that repeats the bytes, and the
// refusals of damaged files.
#include "ResStageEnv.h"
#include "StageElements.h"
#include "qeCollisionModel.h"
#include "qeDebug.h"
#include "qeResource.h"
#include "qeStream.h"
#include "testTempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using qe::u32;
using Env = ResStageEnv;

// The file header is 256 bytes and an environment header of 64 bytes follows it, so the first
// 32-byte group header starts at byte 320.
constexpr u32 kHeaderSize = 256;
constexpr u32 kFirstGroup = kHeaderSize + 64;

// The class names in file order, written out here so that the ids are
// computed from the names and not from the code under test.
const char* const kClassNames[19] = {
    "ElementModel",     "ElementLightDir",      "ElementLightPoint",  "ElementLightAmbient", "ElementObject",
    "ElementReflection", "ElementDepthFog",     "ElementHeightFog",   "ElementGlare",        "ElementTonemap",
    "ElementSSAO",      "ElementDOF",           "ElementEventTask",   "ElementEffectLocater", "ElementPlayLocator",
    "ElementEnvmap",    "ElementWindControl",   "ElementProjection",  "ElementRenderConfig",
};

// A 32-bit FNV-1 hash: multiply by the prime first, then xor the byte. Each byte is read as
// unsigned char so that bytes above 0x7F are not sign-extended. An empty name hashes to the
// starting value 0x811C9DC5. The loader matches these ids against each group's third word.
u32 fnv1(const char* name)
{
    u32 hash = 0x811C9DC5u;
    for (; *name; ++name) hash = (hash * 16777619u) ^ static_cast<unsigned char>(*name);
    return hash;
}

// Reads four bytes at any offset through memcpy, so no alignment is needed; the value is in host
// byte order, and the caller keeps at + 4 within bytes.
u32 wordAt(const std::string& bytes, std::size_t at)
{
    u32 value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof(value));
    return value;
}

float floatAt(const std::string& bytes, std::size_t at)
{
    float value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof(value));
    return value;
}

// The inverse of wordAt: the four host-order bytes of value, ready to append to file bytes.
std::string word(u32 value) { return std::string(reinterpret_cast<const char*>(&value), sizeof(value)); }

// Environments are released, never destroyed while referenced.
struct Release {
    // The deleter hands the environment back through release instead of delete, so EnvPtr follows
    // the same reference counting as the code under test.
    void operator()(Env* env) const { env->release(); }
};
using EnvPtr = std::unique_ptr<Env, Release>;

EnvPtr newEnv() { return EnvPtr(new Env()); }

// A reference as laid out on file: a length word counting only the text, the text, then a zero
// byte. "ab" gives 4 + 2 + 1 = 7 bytes, and an empty text gives 5 zero bytes.
std::string lengthString(const std::string& text) { return word(static_cast<u32>(text.size())) + text + '\0'; }

// A collision model of one triangle, as the collision writer lays it out.
std::string oneTriangleCollision()
{
    // The prototype exists only to write a valid resource header into the first kHeaderSize bytes;
    // it is released before the body is appended.
    auto* prototype = new qe::resource::ModelCollision();
    std::string bytes(qe::resource::kHeaderSize, '\0');
    prototype->fillHeader(reinterpret_cast<qe::u8*>(bytes.data()));
    prototype->release();
    // Two counts of three, then 24 bytes of 0xFF, the nine floats of the triangle's corners, its
    // indices 0, 1 and 2, three records of 0xFFFFFFFF with twelve zero bytes each, and a closing
    // 0xFFFFFFFF.
    bytes += word(3) + word(3) + std::string(24, '\xFF');
    const float positions[9] = {0, 0, 0, 0, 0, 1, 1, 0, 0};
    bytes.append(reinterpret_cast<const char*>(positions), sizeof(positions));
    bytes += word(0) + word(1) + word(2);
    for (int i = 0; i < 3; ++i) bytes += word(0xFFFFFFFFu) + std::string(12, '\0');
    return bytes + word(0xFFFFFFFFu);
}

class StageEnvFile : public ::testing::Test {
protected:
    // Relative references in loaded files resolve against the temp folder; an ASSERT failing in
    // SetUp stops the test body from running.
    void SetUp() override { ASSERT_TRUE(resources_.initWithRoot(folder_.path().c_str())); }

    // Saves env under name in the folder and answers the file's bytes.
    std::string saved(Env& env, const std::string& name)
    {
        const std::string path = folder_ / name;
        EXPECT_TRUE(env.saveFile(path.c_str()));
        return qetest::readFile(path);
    }

    // A new environment read from the bytes; null when the load refused them.
    Env* loaded(const std::string& bytes, const std::string& name = "read.sge")
    {
        const std::string path = folder_.write(name, bytes);
        auto* env = new Env();
        // On success the caller owns the returned environment and must release it.
        if (env->loadFile(path.c_str())) return env;
        // A refused file leaves nothing behind.
        EXPECT_EQ(env->getElementTotal(), 0u);
        EXPECT_TRUE(env->getKeptResources().empty());
        env->release();
        return nullptr;
    }

    std::string emptyFile()
    {
        // The temporary EnvPtr is released at the end of the statement, after its bytes have been
        // read back.
        return saved(*newEnv(), "empty.sge");
    }

    // The file's header and environment header for groupCount groups, followed by the groups.
    std::string fileWithGroups(u32 groupCount, const std::string& groups)
    {
        // Keeps the file header and environment header of an empty save and patches only the group
        // count at +4. The element total at +8 stays zero, so tests that compare a re-save byte
        // for byte set it themselves.
        std::string bytes = emptyFile().substr(0, kFirstGroup);
        std::memcpy(bytes.data() + kHeaderSize + 4, &groupCount, sizeof(groupCount));
        return bytes + groups;
    }

    static std::string group(u32 typeIndex, u32 count, u32 typeId, const std::string& elements)
    {
        // A group header is 32 bytes: type index, element count, type id, then 20 zero bytes.
        return word(typeIndex) + word(count) + word(typeId) + std::string(20, '\0') + elements;
    }

    // The file bytes of one default element of the type.
    std::string defaultElement(u32 typeIndex)
    {
        EnvPtr env = newEnv();
        Env::ElementBase* element = newStageElement(typeIndex);
        env->addElement(typeIndex, element);
        // Only the test's reference is dropped here; the environment's hold keeps the element for
        // the save.
        element->release();
        const std::string bytes = saved(*env, "one.sge");
        // In a save holding one element, that element's bytes sit right after its own group
        // header, at 320 + 32 × (typeIndex + 1), and run for the file size less 320 and all 19
        // headers. For type 2 the file is 320 + 608 + 128 = 1056 bytes, so the element is the 128
        // bytes from 416.
        return bytes.substr(kFirstGroup + 32 * (typeIndex + 1), bytes.size() - kFirstGroup - 32 * 19);
    }

    // Declared before resources_, so the folder exists when the resource root is set and outlives
    // it on teardown.
    qetest::TempFolder folder_;
    qe::system::Resource resources_;
    // Collects message boxes and warnings raised while the test runs, so tests can count them.
    qe::diag::Capture capture_;
};

TEST_F(StageEnvFile, EmptyEnvironmentWritesNineteenEmptyGroupsWithNameHashes)
{
    const std::string bytes = emptyFile();
    // 320 header bytes plus 19 empty group headers of 32 bytes is 928.
    ASSERT_EQ(bytes.size(), kFirstGroup + 19 * 32u);
    EXPECT_EQ(std::string(bytes.data() + 16, 3), "sge");
    // The word at 168 is the file version: an empty save writes 3, and the version-2 test patches
    // the same offset.
    EXPECT_EQ(wordAt(bytes, 168), 3u);
    EXPECT_EQ(wordAt(bytes, kHeaderSize + 0), 0u);
    EXPECT_EQ(wordAt(bytes, kHeaderSize + 4), 19u);
    EXPECT_EQ(wordAt(bytes, kHeaderSize + 8), 0u);
    EXPECT_EQ(wordAt(bytes, kHeaderSize + 12), 0u);
    EXPECT_EQ(bytes.substr(kHeaderSize + 16, 48), std::string(48, '\0'));
    for (u32 i = 0; i < 19; ++i) {
        const std::size_t at = kFirstGroup + 32 * i;
        EXPECT_EQ(wordAt(bytes, at), i);
        EXPECT_EQ(wordAt(bytes, at + 4), 0u);
        EXPECT_EQ(wordAt(bytes, at + 8), fnv1(kClassNames[i])) << kClassNames[i];
        EXPECT_EQ(bytes.substr(at + 12, 20), std::string(20, '\0'));
    }
    // Even an environment with no elements must load back.
    Env* env = loaded(bytes);
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(env->getElementTotal(), 0u);
    env->release();
}

// Spot values of each type's default block, and its size on file.
TEST_F(StageEnvFile, DefaultBlocksHoldTheirDefaultsAndZeroTails)
{
    // fileSize is the block plus the five bytes of each empty reference; from payload up to the
    // block's size every byte must be zero. floats and words are spot checks at block offsets.
    struct Case {
        u32 type;
        u32 fileSize;  // block and references
        u32 payload;
        std::vector<std::pair<u32, float>> floats;
        std::vector<std::pair<u32, u32>> words;
    };
    // An empty reference costs five bytes: a zero length word and the terminating zero.
    const u32 emptyRef = 5;
    // The word at offset 0, where present, is the reference count, and it matches the number of
    // emptyRef bytes in fileSize: type 0 has 4, so 256 + 20 = 276.
    const Case cases[] = {
        {0, 256 + 4 * emptyRef, 84, {{32, 1.0f}, {56, 1.0f}}, {{0, 4}}},
        {1, 128, 100, {{32, 1.0f}, {72, 1.0f}, {80, -1.0f}, {88, 0.0f}, {96, 0.3f}}, {{92, 1}}},
        {2, 128, 96, {{64, 1.0f}, {68, 0.0f}, {88, 0.3f}}, {{60, 0}, {76, 1}, {84, 1}, {92, 0}}},
        {3, 128, 104, {{64, 0.3f}, {68, 0.2f}, {72, 0.1f}, {76, 1.0f}, {92, 1.0f}, {100, 0.3f}}, {{60, 0}, {96, 1}}},
        {4, 256 + 4 * emptyRef, 84, {{32, 1.0f}}, {{0, 4}}},
        {5, 256 + 2 * emptyRef, 100, {{92, 1.0f}, {88, 0.0f}}, {{0, 2}, {72, 0}}},
        {6, 256, 92, {{64, 1.0f}, {76, 0.85f}, {80, 2000.0f}, {84, 8000.0f}}, {{48, 1}, {88, 1}}},
        {7, 128, 84, {{56, 1.0f}, {60, 1.0f}, {68, 2000.0f}, {76, 1.0f}}, {{32, 1}, {80, 0}}},
        // The record's unused word at 48 (block 80) is zero, not whatever memory held.
        {8, 256, 140, {{48, 0.8f}, {64, -0.35f}, {76, 0.2f}, {124, 100.0f}}, {{80, 0}, {88, 1}, {112, 3}, {136, 1}}},
        {9, 256, 164, {{60, 0.35f}, {76, 0.0f}, {80, 1.0f}, {128, 1.0f}, {132, 0.15f}, {156, 1.0f}},
         {{4, 1}, {52, 1}, {112, 0}, {116, 0}, {120, 0}, {124, 0}, {160, 0}}},
        {10, 256, 112, {{60, 8.0f}, {108, 0.5f}}, {{32, 0}, {48, 1}, {88, 1}}},
        {11, 256, 188, {{104, 1.0f}, {128, 8.0f}, {156, 0.5f}, {176, 0.4f}}, {{32, 0}, {36, 256}, {48, 1}, {68, 3}, {184, 0}}},
        {12, 256 + emptyRef, 96, {{60, 50.0f}, {68, 50.0f}, {88, 50.0f}, {56, 1.0f}}, {{0, 1}, {92, 1}}},
        {13, 256 + emptyRef, 72, {{32, 1.0f}, {56, 1.0f}}, {{0, 1}}},
        {14, 128, 88, {{80, 1.0f}, {84, 1.0f}}, {{72, 0}, {76, 1}}},
        {15, 128 + emptyRef, 72, {{32, 1.0f}}, {{0, 1}}},
        {16, 128, 88, {{76, 20.0f}, {80, 30.0f}, {84, 1.0f}}, {{72, 0}}},
        {17, 256 + emptyRef, 216, {{80, 10000.0f}, {84, 30.0f}, {88, 1000.0f}, {100, 10000.0f}, {136, 1.0f}, {212, 1.0f}},
         {{0, 1}, {72, 0}, {104, 0}}},
        {18, 256, 192, {{64, 1.0f}, {140, 0.4f}, {156, 2.0f}, {188, 1.5f}}, {{32, 1}, {48, 1}, {52, 0}, {60, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kClassNames[c.type]);
        const std::string bytes = defaultElement(c.type);
        ASSERT_EQ(bytes.size(), c.fileSize);
        for (const auto& [offset, value] : c.floats) EXPECT_EQ(floatAt(bytes, offset), value) << offset;
        for (const auto& [offset, value] : c.words) EXPECT_EQ(wordAt(bytes, offset), value) << offset;
        const u32 kBlockSize = getStageElementBlockSize(c.type);
        EXPECT_EQ(bytes.substr(c.payload, kBlockSize - c.payload), std::string(kBlockSize - c.payload, '\0'));
        // Each reference after the block is checked as five zero bytes, i.e. an empty name.
        for (u32 at = kBlockSize; at < c.fileSize; at += emptyRef) EXPECT_EQ(bytes.substr(at, 5), std::string(5, '\0'));
    }
}

// One element of every type with changed values: saving what was loaded
// repeats the file byte for byte.
TEST_F(StageEnvFile, EveryTypeSavedLoadedAndSavedAgainIsIdentical)
{
    EnvPtr owner = newEnv();
    Env& env = *owner;
    for (u32 type = 0; type < 19; ++type) {
        Env::ElementBase* element = newStageElement(type);
        ASSERT_TRUE(isStageElementOfType(type, element));
        env.addElement(type, element);
        element->release();
    }
    auto& model = static_cast<Env::ElementModel&>(*env.getElements(0)[0]);
    model.block.transform.translation = {10.0f, -2.5f, 300.0f};
    // These files are never created, so the round trip also covers references whose targets are
    // missing.
    model.paths[stage::SlotModel] = folder_ / "ground.mdl";
    model.paths[stage::SlotCollision] = folder_ / "ground.col";
    static_cast<Env::ElementLightPoint&>(*env.getElements(2)[0]).block.color = {1.0f, 0.8f, 0.6f, 1.0f};
    static_cast<Env::ElementGlare&>(*env.getElements(8)[0]).block.glare.crossEnable = 0;
    static_cast<Env::ElementTonemap&>(*env.getElements(9)[0]).block.tonemap.gamma = 2.2f;
    static_cast<Env::ElementEventTask&>(*env.getElements(12)[0]).paths[0] = folder_ / "goal.bnt";
    static_cast<Env::ElementEnvmap&>(*env.getElements(15)[0]).paths[0] = "cubeEnvMap/default.dds";
    static_cast<Env::ElementProjection&>(*env.getElements(17)[0]).block.params.scrollSpeed[0][1] = 0.25f;
    // Written as 1 at +12 of the environment header, as checked below.
    env.setStageScriptNamed(true);

    const std::string first = saved(env, "all.sge");
    // The element total at +8 counts one element of each of the 19 types.
    EXPECT_EQ(wordAt(first, kHeaderSize + 8), 19u);
    EXPECT_EQ(wordAt(first, kHeaderSize + 12), 1u);
    Env* back = loaded(first);
    ASSERT_NE(back, nullptr);
    for (u32 type = 0; type < 19; ++type) {
        ASSERT_EQ(back->getElements(type).size(), 1u) << type;
        EXPECT_TRUE(isStageElementOfType(type, back->getElements(type)[0])) << type;
    }
    // Only the object's list holds an object; it also passes as a model.
    EXPECT_FALSE(isStageElementOfType(4, back->getElements(0)[0]));
    EXPECT_TRUE(isStageElementOfType(0, back->getElements(4)[0]));
    EXPECT_EQ(static_cast<Env::ElementTonemap&>(*back->getElements(9)[0]).block.tonemap.gamma, 2.2f);
    // The second save must match byte for byte, missing model and script files included, so paths
    // survive a load even when their files do not.
    EXPECT_TRUE(saved(*back, "again.sge") == first);
    // The stage script beside the file is missing: one warning, and the flag is still written.
    ASSERT_EQ(capture_.boxes().size(), 1u);
    EXPECT_EQ(capture_.boxes()[0].text, "ステージスクリプトが登録されているにもかかわらず、ロードに失敗しました。");
    EXPECT_EQ(back->getStageScript(), nullptr);

    // A clone is a separate element holding the test's single reference, with the same paths as
    // the model written out.
    Env::ElementBase* copy = back->getElements(0)[0]->clone();
    EXPECT_EQ(static_cast<Env::ElementModel*>(copy)->paths, model.paths);
    EXPECT_EQ(copy->getRefCount(), 1);
    copy->release();
    back->release();
}

// Files whose groups are in another order, incomplete, damaged or pointing
// outside their folder.
TEST_F(StageEnvFile, DamagedAndUnusualFiles)
{
    const std::string point = defaultElement(2);
    const std::string locator = defaultElement(14);
    const std::string model = defaultElement(0);
    const u32 modelId = fnv1("ElementModel");
    // The model's references, replaced: model name first, then three empty ones.
    auto modelWith = [&](u32 count, const std::string& name) {
        std::string block = model.substr(0, 256);
        std::memcpy(block.data(), &count, sizeof(count));
        std::string refs = lengthString(name);
        for (u32 i = 1; i < count; ++i) refs += lengthString("");
        return block + refs;
    };

    {
        SCOPED_TRACE("groups out of order, two of nineteen");
        capture_.clear();
        // Each group's index word disagrees with its id. The elements land in the lists named by
        // the ids (14 and 2), and two warnings are recorded. The element total in this file is
        // zero, yet three elements are read.
        const std::string groups = group(0, 1, fnv1("ElementPlayLocator"), locator) +
                                   group(1, 2, fnv1("ElementLightPoint"), point + point);
        Env* env = loaded(fileWithGroups(2, groups));
        ASSERT_NE(env, nullptr);
        EXPECT_EQ(env->getElements(14).size(), 1u);
        EXPECT_EQ(env->getElements(2).size(), 2u);
        EXPECT_EQ(env->getElementTotal(), 3u);
        EXPECT_EQ(capture_.warnings().size(), 2u);
        env->release();
    }
    struct Refused {
        const char* what;
        std::string bytes;
    };
    // Each file differs from a loadable one in one respect. The id of "ElementLightpoint" hashes
    // to no known type; the environment header case stops 40 bytes into its 64.
    const Refused refused[] = {
        {"unknown type id", fileWithGroups(2, group(2, 1, fnv1("ElementLightPoint"), point) +
                                                  group(3, 1, fnv1("ElementLightpoint"), point))},
        {"fewer bytes than the count needs",
         fileWithGroups(1, group(2, 2, fnv1("ElementLightPoint"), point + point.substr(0, 100)))},
        {"truncated block", fileWithGroups(1, group(9, 1, fnv1("ElementTonemap"), defaultElement(9).substr(0, 200)))},
        {"element count 0xFFFFFFFF", fileWithGroups(1, group(2, 0xFFFFFFFFu, fnv1("ElementLightPoint"), point))},
        {"group count 0xFFFFFFFF", fileWithGroups(0xFFFFFFFFu, group(2, 1, fnv1("ElementLightPoint"), point))},
        {"reference longer than the file", fileWithGroups(1, group(0, 1, modelId, model.substr(0, 256) +
                                                                                    word(0xFFFFFFFFu) + "x"))},
        {"reference over 1,024 bytes", fileWithGroups(1, group(0, 1, modelId, modelWith(1, std::string(1025, 'a'))))},
        {"five references", fileWithGroups(1, group(0, 1, modelId, modelWith(5, "a.mdl")))},
        {"truncated environment header", emptyFile().substr(0, kHeaderSize + 40)},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.what);
        Env* env = loaded(r.bytes);
        EXPECT_EQ(env, nullptr);
        if (env) env->release();
    }
    {
        SCOPED_TRACE("a name that leaves the folder is refused, the element stays");
        // The name escapes the stage folder: the load succeeds, but the model keeps an empty path
        // in that slot.
        Env* env = loaded(fileWithGroups(1, group(0, 1, modelId, modelWith(4, "../x.mdl"))));
        ASSERT_NE(env, nullptr);
        ASSERT_EQ(env->getElements(0).size(), 1u);
        EXPECT_EQ(static_cast<Env::ElementModel&>(*env->getElements(0)[0]).paths[0], "");
        env->release();
    }
    {
        SCOPED_TRACE("a root path that leaves the root is refused");
        // The envmap's 128-byte block carries one reference, here a root-relative path that climbs
        // out of the root.
        std::string envmap = defaultElement(15).substr(0, 128) + lengthString("../outside.dds");
        Env* env = loaded(fileWithGroups(1, group(15, 1, fnv1("ElementEnvmap"), envmap)));
        ASSERT_NE(env, nullptr);
        EXPECT_EQ(static_cast<Env::ElementEnvmap&>(*env->getElements(15)[0]).paths[0], "");
        env->release();
    }
    {
        SCOPED_TRACE("an event area read without its script reference is saved with one, and says so");
        std::string event = defaultElement(12).substr(0, 256);
        // Clearing the reference count means the event block is read with no reference after it.
        // The locator group that follows shows the reader did not consume any reference bytes.
        std::memset(event.data(), 0, 4);
        Env* env = loaded(fileWithGroups(2, group(12, 1, fnv1("ElementEventTask"), event) +
                                                group(14, 1, fnv1("ElementPlayLocator"), locator)));
        ASSERT_NE(env, nullptr);
        EXPECT_EQ(env->getElements(14).size(), 1u);
        // The re-save is loaded again under another name, so both groups must still parse after
        // the event gained a reference.
        Env* again = loaded(saved(*env, "event.sge"), "event-again.sge");
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->getElements(12).size(), 1u);
        EXPECT_EQ(again->getElements(14).size(), 1u);
        again->release();
        env->release();
    }
    {
        SCOPED_TRACE("a file beside the stage is loaded, kept, and written back by name");
        // A real collision file next to the stage, so this load keeps a resource instead of only a
        // path.
        folder_.write("ground.col", oneTriangleCollision());
        std::string refs = lengthString("") + lengthString("ground.col") + lengthString("") + lengthString("");
        // Group 0 holds the model with the collision name in its second slot. The 18 empty group
        // headers of a fresh save follow, so a re-save can reproduce every byte.
        std::string bytes = fileWithGroups(19, group(0, 1, modelId, model.substr(0, 256) + refs) +
                                                   emptyFile().substr(kFirstGroup + 32));
        // Set because saving writes the true total, and the comparison below needs the same byte.
        bytes[kHeaderSize + 8] = 1;  // the element total
        Env* env = loaded(bytes, "kept.sge");
        ASSERT_NE(env, nullptr);
        ASSERT_EQ(env->getKeptResources().size(), 1u);
        qe::resource::ResourceBase* collision = env->getKeptResources()[0];
        // The kept resource carries the full path, yet the save below writes back only the bare
        // name.
        EXPECT_EQ(collision->getPath(), folder_ / "ground.col");
        EXPECT_TRUE(saved(*env, "kept.sge") == bytes);
        // The extra reference shows that clearElements drops the environment's hold: only the
        // test's reference remains, 1.
        collision->addRef();
        env->clearElements();
        EXPECT_EQ(collision->getRefCount(), 1);
        collision->release();
        env->release();
    }
    {
        SCOPED_TRACE("a missing file keeps its path and is written back");
        std::string bytes = fileWithGroups(19, group(0, 1, modelId, modelWith(4, "ground.mdl")) +
                                                   emptyFile().substr(kFirstGroup + 32));
        bytes[kHeaderSize + 8] = 1;  // the element total
        Env* env = loaded(bytes, "missing.sge");
        ASSERT_NE(env, nullptr);
        // The missing model keeps its path resolved against the folder, but no resource is kept;
        // the save still writes the original name.
        EXPECT_EQ(static_cast<Env::ElementModel&>(*env->getElements(0)[0]).paths[0], folder_ / "ground.mdl");
        EXPECT_TRUE(env->getKeptResources().empty());
        EXPECT_TRUE(saved(*env, "missing.sge") == bytes);
        env->release();
    }
}

TEST_F(StageEnvFile, OldAndHalfBlocksReadTheirOwnSizes)
{
    const std::string tail = defaultElement(14);
    {
        SCOPED_TRACE("tone map without its second half");
        std::string half = defaultElement(9).substr(0, 128);
        // The block is cut to 128 bytes with its word at 4 cleared. The locator group after it
        // must still be found, which holds only if exactly those 128 bytes were read.
        std::memset(half.data() + 4, 0, 4);
        // Float 15 is byte 60, where the default block holds 0.35.
        reinterpret_cast<float*>(half.data())[15] = 0.5f;  // exposure
        Env* env = loaded(fileWithGroups(2, group(9, 1, fnv1("ElementTonemap"), half) +
                                                group(14, 1, fnv1("ElementPlayLocator"), tail)));
        ASSERT_NE(env, nullptr);
        const auto& tonemap = static_cast<Env::ElementTonemap&>(*env->getElements(9)[0]).block.tonemap;
        EXPECT_EQ(tonemap.exposure, 0.5f);
        // Gamma lives past the first 128 bytes, so it keeps its default of 1.0.
        EXPECT_EQ(tonemap.gamma, 1.0f);
        EXPECT_EQ(env->getElements(14).size(), 1u);
        env->release();
    }
    {
        SCOPED_TRACE("glare of a version-2 file");
        std::string bytes = fileWithGroups(2, group(8, 1, fnv1("ElementGlare"), defaultElement(8).substr(0, 128)) +
                                                  group(14, 1, fnv1("ElementPlayLocator"), tail));
        const u32 version = 2;
        // The file version word at 168, which current saves write as 3.
        std::memcpy(bytes.data() + 168, &version, sizeof(version));
        Env* env = loaded(bytes);
        ASSERT_NE(env, nullptr);
        const auto& glare = static_cast<Env::ElementGlare&>(*env->getElements(8)[0]).block.glare;
        EXPECT_EQ(glare.crossEnable, 0u);
        EXPECT_EQ(glare.crossLines, 3u);
        EXPECT_EQ(env->getElements(14).size(), 1u);
        env->release();
    }
}

TEST_F(StageEnvFile, SaveAnswersFalseWhenTheStreamIsShort)
{
    EnvPtr env = newEnv();
    Env::ElementBase* element = newStageElement(0);
    env->addElement(0, element);
    element->release();
    // Each room is too small for the save: 10 bytes, then rooms adding up to the 64-byte
    // environment header, a 32-byte group header and either 100 bytes or the whole 256-byte block
    // plus 6 more. save must answer false in each case.
    for (const u32 room : {10u, 64u + 32u + 100u, 64u + 32u + 256u + 6u}) {
        auto* block = new qe::MemoryBlockT<0>();
        ASSERT_TRUE(block->allocate(room));
        qe::MemoryStream stream;
        stream.open(block, qe::eStreamWrite, "short");
        // The stream's own hold keeps the block alive for the save after this release.
        block->release();
        EXPECT_FALSE(env->save(stream)) << room;
    }
}

TEST(StageElementRegistry, NamesMaximaAndUnknownIds)
{
    const EnvPtr env = newEnv();
    // Every class name's hash maps back to its position in file order.
    for (u32 i = 0; i < 19; ++i) EXPECT_EQ(env->findTypeIndex(fnv1(kClassNames[i])), i);
    EXPECT_EQ(env->findTypeIndex(fnv1("ElementFoo")), Env::kNoTypeIndex);
    EXPECT_STREQ(getStageElementName(0), "背景モデル");
    EXPECT_STREQ(getStageElementName(18), "描画コンフィグ");
    EXPECT_EQ(getStageElementMaxCount(2), 1024u);
    EXPECT_EQ(getStageElementMaxCount(5), 8u);
    // 19 is one past the last type, so no element is made.
    EXPECT_EQ(newStageElement(19), nullptr);
    Env::ElementBase* light = newStageElement(1);
    EXPECT_EQ(light->getTaskLine(), 4);
    // A directional light is not accepted as type 2, the point light.
    EXPECT_FALSE(isStageElementOfType(2, light));
    light->release();
}

}  // namespace
