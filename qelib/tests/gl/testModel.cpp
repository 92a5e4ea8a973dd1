// Model resources on a real render device: the ".mdl" round trip with every
// field compared, a table of damaged files, texture references, the model's
// index checks and material merge, and textures as resources.
#include "modelFixture.h"

#include <cstring>
#include <filesystem>
#include <functional>

using namespace qe;
using namespace qe::modeltest;

namespace {

// The fixture gives each test a scratch folder (`folder`), a resource manager and the
// `makeSmallModel`/`makeRichModel`/`saveAndLoad`/`writeTexture` helpers used below; the class only
// gives these tests their own suite name.
class ModelFile : public ModelFixture {};

// Compares one mesh field by field with its reloaded copy `b`. Buffers are compared through both
// byte views that `meshBytes` yields, and skin entries index by index. The bind matrices are
// compared with `memcmp`, so a bit-exact round trip is required, not a near one.
void expectSameMesh(module::Mesh& a, module::Mesh& b)
{
    ASSERT_TRUE(b.isAlive());
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.vertexCount, b.vertexCount);
    EXPECT_EQ(a.faceCount, b.faceCount);
    EXPECT_EQ(a.bytesPerVertex, b.bytesPerVertex);
    EXPECT_EQ(a.is32BitIndex(), b.is32BitIndex());
    EXPECT_EQ(meshBytes(a, true), meshBytes(b, true));
    EXPECT_EQ(meshBytes(a, false), meshBytes(b, false));
    // Both meshes must agree on having a skin before the entries are walked. Otherwise the loop
    // would dereference a null skin.
    ASSERT_EQ(a.skin != nullptr, b.skin != nullptr);
    if (!a.skin) return;
    ASSERT_EQ(a.skin->size(), b.skin->size());
    for (size_t i = 0; i < a.skin->size(); ++i) {
        const module::Mesh::SkinEntry& x = (*a.skin)[i];
        const module::Mesh::SkinEntry& y = (*b.skin)[i];
        EXPECT_EQ(x.jointIndex, y.jointIndex);
        EXPECT_EQ(std::memcmp(&x.bindMatrix, &y.bindMatrix, sizeof x.bindMatrix), 0);
        EXPECT_EQ(y.jointKeyA, 0xFFFFFFFFu);  // the writer leaves the keys as filler
        EXPECT_EQ(y.jointKeyB, 0xFFFFFFFFu);
    }
}

TEST_F(ModelFile, RoundTripKeepsEveryField)
{
    writeTexture(folder / "wood.dds");
    writeTexture(folder / "glow_lm.dds");
    resource::Model* model = makeRichModel();
    resource::Model* loaded = saveAndLoad(*model, "rich.mdl");
    ASSERT_NE(loaded, nullptr);

    // Bounds, transforms and parameters are compared as raw bytes. Any float the writer or reader
    // rounds, or even a changed sign of zero, fails the test.
    EXPECT_EQ(std::memcmp(&model->bound, &loaded->bound, sizeof model->bound), 0);
    ASSERT_EQ(loaded->getNodeCount(), model->getNodeCount());
    for (u32 n = 0; n < model->getNodeCount(); ++n) {
        const resource::Model::Node& a = *model->getNode(n);
        const resource::Model::Node& b = *loaded->getNode(n);
        EXPECT_EQ(a.meshIndex, b.meshIndex);
        EXPECT_EQ(a.materialIndex, b.materialIndex);
        EXPECT_EQ(std::memcmp(&a.transform, &b.transform, sizeof a.transform), 0);
        EXPECT_EQ(std::memcmp(&a.bound, &b.bound, sizeof a.bound), 0);
    }
    ASSERT_EQ(loaded->getMeshCount(), model->getMeshCount());
    for (u32 m = 0; m < model->getMeshCount(); ++m) expectSameMesh(*model->getMesh(m), *loaded->getMesh(m));

    ASSERT_EQ(loaded->getMaterialCount(), model->getMaterialCount());
    for (u32 k = 0; k < model->getMaterialCount(); ++k) {
        const module::Material& a = *model->getMaterial(k);
        const module::Material& b = *loaded->getMaterial(k);
        EXPECT_STREQ(a.getName(), b.getName());
        EXPECT_EQ(a.editLock, b.editLock);
        EXPECT_EQ(std::memcmp(&a.param, &b.param, sizeof a.param), 0);
        EXPECT_EQ(std::memcmp(&a.shader, &b.shader, sizeof a.shader), 0);
        for (u32 r = 0; r < module::TexSet::kReferenceCount; ++r) {
            EXPECT_EQ(textureName(a.texSet.get(r)), textureName(b.texSet.get(r))) << "material " << k << " slot " << r;
        }
    }
    // Material 0 of the rich model references `wood.dds` in slot 0 and `glow_lm.dds` in slot 7.
    // The loaded texture of the `_lm` name carries `lightMap` -2 and the plain one 0, as
    // `TexturesAsResources` also expects.
    const module::Material& textured = *loaded->getMaterial(0);
    ASSERT_NE(textured.texSet.get(0), nullptr);
    ASSERT_NE(textured.texSet.get(0)->getTexture(), nullptr);
    EXPECT_EQ(textured.texSet.get(0)->getTexture()->lightMap, 0.0f);
    ASSERT_NE(textured.texSet.get(7), nullptr);
    EXPECT_EQ(textured.texSet.get(7)->getTexture()->lightMap, -2.0f);

    ASSERT_NE(loaded->skeleton, nullptr);
    const module::Skeleton& a = *model->skeleton;
    const module::Skeleton& b = *loaded->skeleton;
    ASSERT_EQ(b.getJointCount(), a.getJointCount());
    EXPECT_EQ(b.roots, a.roots);
    for (u32 j = 0; j < a.getJointCount(); ++j) {
        EXPECT_EQ(a.joints[j]->name, b.joints[j]->name);
        EXPECT_EQ(a.joints[j]->number, b.joints[j]->number);
        EXPECT_EQ(a.joints[j]->animated, b.joints[j]->animated);
        // Parents are different objects in the two skeletons, so they are compared by their index
        // in each skeleton's joint list rather than by pointer.
        EXPECT_EQ(a.findJointIndex(a.joints[j]->parent), b.findJointIndex(b.joints[j]->parent));
        EXPECT_EQ(a.joints[j]->children.size(), b.joints[j]->children.size());
        EXPECT_EQ(std::memcmp(&a.joints[j]->transform, &b.joints[j]->transform, sizeof(math::Transform)), 0);
        EXPECT_EQ(b.joints[j]->jointKeyA, 0xFFFFFFFFu);
    }
    loaded->release();
    model->release();
}

// Saves values that the loader rewrites. A zero `normalFactor` comes back as 1, a zero
// `reflectionPower` as 8 and `priority` 11 as 0, while `priority` -10 is kept unchanged.
TEST_F(ModelFile, LoadCorrectsParametersAsTheFormatSays)
{
    resource::Model* model = makeSmallModel();
    render::MaterialParam& param = model->getMaterial(0)->param;
    param.normalFactor = 0.0f;
    param.reflectionPower = 0.0f;
    param.priority = 11;
    resource::Model* loaded = saveAndLoad(*model, "fixed.mdl");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->getMaterial(0)->param.normalFactor, 1.0f);
    EXPECT_EQ(loaded->getMaterial(0)->param.reflectionPower, 8.0f);
    EXPECT_EQ(loaded->getMaterial(0)->param.priority, 0);
    loaded->release();
    // The same in-memory model is saved again; only the priority differs from the first save.
    param.priority = -10;
    loaded = saveAndLoad(*model, "kept.mdl");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->getMaterial(0)->param.priority, -10);
    loaded->release();
    model->release();
}

TEST_F(ModelFile, DamagedFilesAreRefused)
{
    resource::Model* model = makeSmallModel();
    const std::string path = folder / "small.mdl";
    // The small model's file is the base for every damage case. Its size and the section tags pin
    // the `SmallLayout` offsets, so a layout change fails here instead of silently damaging the
    // wrong bytes.
    ASSERT_TRUE(model->saveFile(path.c_str()));
    model->release();
    const std::string good = qetest::readFile(path);
    // The layout the offsets below are taken from.
    ASSERT_EQ(good.size(), SmallLayout::End);
    // Four bytes are compared, so the terminating NUL of each three-letter tag is part of the
    // check.
    ASSERT_EQ(std::memcmp(good.data() + SmallLayout::Mesh, "msh", 4), 0);
    ASSERT_EQ(std::memcmp(good.data() + SmallLayout::kSkin, "ski", 4), 0);
    ASSERT_EQ(std::memcmp(good.data() + SmallLayout::Material, "mat", 4), 0);
    ASSERT_EQ(std::memcmp(good.data() + SmallLayout::Skeleton, "skl", 4), 0);

    // Overwrites four bytes at `at` with `value` in host byte order, the order the file itself was
    // written in.
    auto put = [](std::string& bytes, size_t at, u32 value) { std::memcpy(&bytes[at], &value, 4); };
    using L = SmallLayout;
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
        const char* reason = nullptr;  // what the refusal says, where it names one
    };
    // Each case damages one field of a copy of the good file. Counts and lengths are pushed past
    // the remaining bytes, indexes past their tables, and files are cut inside each section. Every
    // case must be refused; where `reason` is set, the log must also name it.
    const Case cases[] = {
        {"node count past the bytes", [&](std::string& b) { put(b, L::kNodeCount, 0x10000000); }},
        {"node mesh index", [&](std::string& b) { put(b, L::Node + 64, 1); }},
        {"node material index", [&](std::string& b) { put(b, L::Node + 68, 1); }},
        {"mesh count", [&](std::string& b) { b[L::kCounts] = 2; }},
        {"material count", [&](std::string& b) { b[L::kCounts + 2] = 2; }},
        {"stride of a plain mesh on skinned data", [&](std::string& b) { put(b, L::Mesh + 8, 56); }},
        {"stride", [&](std::string& b) { put(b, L::Mesh + 8, 73); }},
        {"vertex count", [&](std::string& b) { put(b, L::Mesh + 12, 0xFFFFFFFF); }},
        {"vertex count 0", [&](std::string& b) { put(b, L::Mesh + 12, 0); }},
        {"face count", [&](std::string& b) { put(b, L::Mesh + 16, 0x40000000); }},
        {"index width", [&](std::string& b) { put(b, L::Mesh + 20, 1); }},
        {"index past the vertices", [&](std::string& b) { b[L::kIndices + 2] = 3; }},
        {"skin entry count", [&](std::string& b) { put(b, L::kSkin + 4, 0x01000000); }},
        {"skin joint index", [&](std::string& b) { put(b, L::kSkin + 16 + 4, 2); }},
        {"negative skin joint index", [&](std::string& b) { put(b, L::kSkin + 16 + 4, 0xFFFFFFFB); }},
        {"mesh name length", [&](std::string& b) { put(b, L::kMeshName, 0xFFFFFFF0); }},
        {"texture slot count", [&](std::string& b) { put(b, L::Material + 8, 6); }},
        {"texture name length", [&](std::string& b) { put(b, L::kReferences, 0x7FFFFFFF); }},
        {"joint count", [&](std::string& b) { put(b, L::Skeleton + 4, 0x7FFFFFFF); }},
        {"parent index past the joints", [&](std::string& b) { put(b, L::kJoint1 + 12, 2); }},
        {"parent index below -1", [&](std::string& b) { put(b, L::kJoint1 + 12, 0xFFFFFFFE); }},
        {"joint its own parent", [&](std::string& b) { put(b, L::kJoint1 + 12, 1); }},
        {"parent after its child", [&](std::string& b) { put(b, L::kJoint0 + 12, 1); },
         "a parent comes before its children"},
        {"cycle of parents",
         [&](std::string& b) {
             // Joint 0 names joint 1 as parent and joint 1 names joint 0. The loader rejects this
             // with the same ordering message as a parent listed after its child, so no cycle is
             // ever followed.
             put(b, L::kJoint0 + 12, 1);
             put(b, L::kJoint1 + 12, 0);
         },
         "a parent comes before its children"},
        {"blend index at the skin's entry count", [&](std::string& b) { b[L::Mesh + 32 + 72 * 2 + 24 + 3] = 2; },
         "vertex 2 has a blend index at or above the skin's 2 entries"},
        {"blend index 255", [&](std::string& b) { b[L::Mesh + 32 + 24] = char(0xFF); },
         "vertex 0 has a blend index"},
        {"cut in the model header", [&](std::string& b) { b.resize(L::kNodeCount); }},
        {"cut in the node", [&](std::string& b) { b.resize(L::Node + 100); }},
        {"cut in the vertices", [&](std::string& b) { b.resize(L::Mesh + 100); }},
        {"cut in the skin", [&](std::string& b) { b.resize(L::kSkin + 100); }},
        {"cut in the material", [&](std::string& b) { b.resize(L::Material + 300); }},
        {"cut in the skeleton", [&](std::string& b) { b.resize(L::kJoint1 + 10); }},
        {"cut in the last name", [&](std::string& b) { b.resize(L::End - 1); }},
        {"version 4", [&](std::string& b) { put(b, 168, 4); }},
    };
    // Every case starts from a fresh copy of `good`, so the damage of one case never leaks into
    // the next.
    for (const Case& c : cases) {
        std::string bytes = good;
        c.damage(bytes);
        // A new capture per case means `contains` sees only the messages of this load.
        diag::Capture capture;
        resource::Model damaged;
        EXPECT_FALSE(damaged.loadFile(folder.write("damaged.mdl", bytes).c_str())) << c.what;
        if (c.reason) {
            EXPECT_TRUE(capture.contains(c.reason)) << c.what << "\n" << capture.text();
        }
    }
    // The undamaged bytes written through the same helper still load. This shows the refusals
    // above come from the damage and not from how the file was written.
    resource::Model intact;
    EXPECT_TRUE(intact.loadFile(folder.write("intact.mdl", good).c_str()));
}

// Older files: version 1 keeps a mesh and a material after each node, version
// 2 a parameter record of 160 bytes.
TEST_F(ModelFile, OlderVersionsReadTheirOwnLayouts)
{
    // The current-version file supplies the 256-byte header and the mesh record. The older files
    // are assembled from these parts around hand-built nodes and materials.
    resource::Model* model = makeSmallModel();
    const std::string path = folder / "source.mdl";
    ASSERT_TRUE(model->saveFile(path.c_str()));
    model->release();
    const std::string v3 = qetest::readFile(path);
    const std::string header = v3.substr(0, 256);
    const std::string meshRecord = v3.substr(SmallLayout::Mesh, SmallLayout::Material - SmallLayout::Mesh);
    auto u32Bytes = [](u32 value) { return std::string(reinterpret_cast<const char*>(&value), 4); };
    // A material of the older layout: 160 parameter bytes, five references
    // and three blanks, then the name.
    auto oldMaterial = [&](const std::string& name, f32 shininess) {
        render::MaterialParam param;
        param.shininess = shininess;
        param.normalFactor = 0.0f;
        // The record is the tag `mat` with its NUL, three 4-byte words, and only the first 160
        // bytes of the parameter block. It is followed by 272 zero bytes, eight empty references
        // (a zero length plus a NUL each), and the length-prefixed, NUL-ended name.
        std::string bytes = "mat" + std::string(1, '\0') + u32Bytes(0xFFFFFFFF) + u32Bytes(9) + u32Bytes(1);
        bytes += std::string(reinterpret_cast<const char*>(&param), 160);
        bytes += std::string(272, '\0');
        for (int i = 0; i < 8; ++i) bytes += u32Bytes(0) + std::string(1, '\0');
        return bytes + u32Bytes(u32(name.size())) + name + std::string(1, '\0');
    };
    // Offset 168 of the header holds the version, the same field the "version 4" damage case
    // overwrites.
    auto withVersion = [&](u32 version) {
        std::string h = header;
        std::memcpy(&h[168], &version, 4);
        return h;
    };
    // The node is 128 bytes of 0xFF. Its floats at offsets 4..40 are set to 1.0f (little-endian
    // `00 00 80 3f`) at positions 0, 1, 2 and 6 and to 0 elsewhere.
    std::string node(128, '\xff');
    // The node's mesh and material indexes are set to 7, past both tables. Version 1 must ignore
    // them and pair each node with the records that follow it, as the checks on `n` below expect.
    const u32 wrong = 7;
    std::memcpy(&node[64], &wrong, 4);
    std::memcpy(&node[68], &wrong, 4);
    for (int i = 0; i < 10; ++i) std::memcpy(&node[4 + 4 * i], i < 3 || i == 6 ? "\x00\x00\x80\x3f" : "\0\0\0\0", 4);
    std::string modelHeader = v3.substr(256, 32);
    const u32 two = 2, noSkeleton = 0;
    std::memcpy(&modelHeader[20], &two, 4);
    std::memcpy(&modelHeader[24], &noSkeleton, 4);

    // Two nodes, each followed by its own mesh and material: two meshes and two materials in
    // total.
    const std::string v1 = withVersion(1) + modelHeader + node + meshRecord + oldMaterial("one", 1.0f) + node +
                           meshRecord + oldMaterial("two", 2.0f);
    diag::Capture capture;
    resource::Model loaded;
    ASSERT_TRUE(loaded.loadFile(folder.write("old1.mdl", v1).c_str()));
    ASSERT_EQ(loaded.getMeshCount(), 2u);
    ASSERT_EQ(loaded.getMaterialCount(), 2u);
    for (u32 n = 0; n < 2; ++n) {
        EXPECT_EQ(loaded.getNode(n)->meshIndex, n);
        EXPECT_EQ(loaded.getNode(n)->materialIndex, n);
    }
    EXPECT_STREQ(loaded.getMaterial(1)->getName(), "two");
    EXPECT_EQ(loaded.getMaterial(1)->param.shininess, 2.0f);
    EXPECT_EQ(loaded.getMaterial(1)->param.normalFactor, 1.0f);

    // Version 2 keeps its tables after the nodes. The header's counts are rewritten to one and the
    // node's indexes to 0 so they point at the single mesh and material.
    std::string v2Header = modelHeader;
    const u32 one = 1;
    std::memcpy(&v2Header[20], &one, 4);
    v2Header[28] = 1;
    v2Header[29] = 0;
    v2Header[30] = 1;
    v2Header[31] = 0;
    std::string v2Node = node;
    const u32 zero = 0;
    std::memcpy(&v2Node[64], &zero, 4);
    std::memcpy(&v2Node[68], &zero, 4);
    const std::string v2 = withVersion(2) + v2Header + v2Node + meshRecord + oldMaterial("old", 3.0f);
    resource::Model second;
    ASSERT_TRUE(second.loadFile(folder.write("old2.mdl", v2).c_str()));
    const render::MaterialParam defaults;
    ASSERT_EQ(second.getMaterialCount(), 1u);
    EXPECT_EQ(second.getMaterial(0)->param.shininess, 3.0f);
    // Only 160 parameter bytes are in a version-2 record. The 96 bytes after them must equal a
    // default-constructed `MaterialParam`, so the loader fills the rest from defaults rather than
    // reading further.
    EXPECT_EQ(std::memcmp(reinterpret_cast<const u8*>(&second.getMaterial(0)->param) + 160,
                          reinterpret_cast<const u8*>(&defaults) + 160, 96),
              0);
}

TEST_F(ModelFile, TextureNamesStayInsideTheModelsFolder)
{
    writeTexture(folder / "outside.dds");
    writeTexture(folder / "sub/inside.dds");
    resource::Model* model = makeSmallModel();
    // Names of the same length, patched after writing.
    setTextureName(*model->getMaterial(0), 0, "xxxxxxxxxx.dds");
    setTextureName(*model->getMaterial(0), 2, "inside.dds");
    const std::string path = folder / "sub/names.mdl";
    ASSERT_TRUE(model->saveFile(path.c_str()));
    model->release();
    std::string bytes = qetest::readFile(path);
    const size_t at = bytes.find("xxxxxxxxxx.dds");
    ASSERT_NE(at, std::string::npos);
    // The stored name now leads out of `sub/`, the model's folder, although `outside.dds` exists
    // there.
    bytes.replace(at, 14, "../outside.dds");
    qetest::writeFile(path, bytes);

    diag::Capture capture;
    resource::Model loaded;
    // The model still loads. Only the escaping reference is dropped, while `inside.dds` is found
    // next to the model in `sub/`.
    ASSERT_TRUE(loaded.loadFile(path.c_str()));
    EXPECT_EQ(loaded.getMaterial(0)->texSet.get(0), nullptr);
    ASSERT_NE(loaded.getMaterial(0)->texSet.get(2), nullptr);
    EXPECT_NE(loaded.getMaterial(0)->texSet.get(2)->getTexture(), nullptr);
}

TEST_F(ModelFile, CountsBeyondSixteenBitsAreNotWritten)
{
    resource::Model model;
    module::Mesh* mesh = module::createMesh(1, 3, false, false);
    ASSERT_NE(mesh, nullptr);
    // The same mesh pointer fills the table to 65536 entries. The saver must refuse this count
    // before creating the file, as the `exists` check confirms.
    for (u32 i = 0; i < 65536; ++i) model.meshes.push_back(mesh);  // borrowed: cleared below
    qetest::TempFolder empty;
    diag::Capture capture;
    EXPECT_FALSE(model.saveFile((empty / "many.mdl").c_str()));
    EXPECT_TRUE(capture.contains("メッシュ数の最大は65536です"));
    EXPECT_FALSE(std::filesystem::exists(empty / "many.mdl"));
    model.meshes.clear();
    // This release balances `createMesh`, since the table never owned the pointer.
    mesh->release();
}

TEST_F(ModelFile, TypesAreRegisteredByExtension)
{
    const struct {
        const char* path;
        const char* typeName;
    } cases[] = {{"a/b.mdl", "Model"}, {"a/b.mot", "MotionPack"}, {"a/b.dds", "Texture"}};
    for (const auto& c : cases) {
        const resource::ResourceTypeInfo* info = resources->findTypeInfo(c.path);
        ASSERT_NE(info, nullptr) << c.path;
        EXPECT_STREQ(info->getTypeName(), c.typeName);
    }
    // The `.mdl` version is 3, the value whose neighbour 4 the damage table refuses.
    EXPECT_EQ(resources->findTypeInfo("a/b.dds")->isHeaderless(), 1);
    EXPECT_EQ(resources->findTypeInfo("a/b.mdl")->getVersion(), 3u);
}

// --- the model in memory ------------------------------------------------------------

TEST_F(ModelFile, IndexChecksAnswerNull)
{
    resource::Model* model = makeSmallModel();
    struct Case {
        const char* message;
        std::function<const void*()> call;
    };
    // Each accessor gets an index past the small model's tables (one node, one mesh, one material,
    // joint 1 without children). It must answer null and log the expected message instead of
    // reading out of range.
    const Case cases[] = {
        {"インデックスが範囲外です)", [&] { return static_cast<const void*>(model->getNode(5)); }},
        {"メッシュインデックスオーバー", [&] { return static_cast<const void*>(model->getMesh(5)); }},
        {"マテリアルインデックスオーバー", [&] { return static_cast<const void*>(model->getMaterial(5)); }},
        {"インデックスが範囲外です)", [&] { return static_cast<const void*>(model->getNodeMesh(1)); }},
        {"Joint: childindexが不正", [&] { return static_cast<const void*>(model->skeleton->joints[1]->getChild(0)); }},
    };
    for (const Case& c : cases) {
        diag::Capture capture;
        EXPECT_EQ(c.call(), nullptr) << c.message;
        EXPECT_TRUE(capture.contains(c.message)) << c.message;
    }
    diag::Capture capture;
    // A null mesh is refused with a message and the mesh count stays 1.
    model->addMesh(nullptr);
    EXPECT_TRUE(capture.contains("NULLがセットされようとした"));
    EXPECT_EQ(model->getMeshCount(), 1u);
    model->release();
}

TEST_F(ModelFile, MergeMaterialsByNameKeepsTheFirstOfEachName)
{
    resource::Model model;
    // Materials `b`, `a`, `b` with shininess 0, 1, 2, and node i uses material i.
    const char* names[] = {"b", "a", "b"};
    for (u32 i = 0; i < 3; ++i) {
        auto* material = new module::Material();
        material->setName(names[i]);
        material->param.shininess = f32(i);
        model.addMaterial(material);
        // The model keeps this material alive after the test's own reference is released, as the
        // reads after the merge rely on.
        material->release();
        auto* node = new resource::Model::Node();
        node->materialIndex = i;
        model.addNode(node);
    }
    model.mergeMaterialsByName();
    // Two names remain, ordered `a` then `b`. The nodes are remapped: node 0 (first `b`) to 1,
    // node 1 (`a`) to 0, and node 2 (the dropped `b`) to the kept `b` at 1.
    ASSERT_EQ(model.getMaterialCount(), 2u);
    EXPECT_STREQ(model.getMaterial(0)->getName(), "a");
    EXPECT_STREQ(model.getMaterial(1)->getName(), "b");
    EXPECT_EQ(model.getMaterial(1)->param.shininess, 0.0f);  // the first "b"
    EXPECT_EQ(model.getNode(0)->materialIndex, 1u);
    EXPECT_EQ(model.getNode(1)->materialIndex, 0u);
    EXPECT_EQ(model.getNode(2)->materialIndex, 1u);
}

TEST_F(ModelFile, TexturesAsResources)
{
    writeTexture(folder / "plain.dds");
    writeTexture(folder / "room_lm.dds");
    // A file with the `.dds` name but no valid content, to check that the load fails.
    qetest::writeFile(folder / "broken.dds", "DDS not really");

    resource::Texture* plain = resource::load<resource::Texture>((folder / "plain.dds").c_str());
    resource::Texture* lightMap = resource::load<resource::Texture>((folder / "room_lm.dds").c_str());
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(lightMap, nullptr);
    EXPECT_EQ(plain->getTexture()->lightMap, 0.0f);
    EXPECT_EQ(lightMap->getTexture()->lightMap, -2.0f);
    diag::Capture capture;
    // The capture stays open so the overflow message from `loadTexture` below can be checked as
    // well.
    EXPECT_EQ(resource::load<resource::Texture>((folder / "broken.dds").c_str()), nullptr);

    module::TexSet texSet;
    // Loading through the set hands back the texture already registered under that path; per this
    // check, index 1 fills slot 2.
    texSet.loadTexture(1, (folder / "plain.dds").c_str(), true);
    EXPECT_EQ(texSet.get(2), plain);
    // Index 5 is over the set's limit. It logs an overflow and leaves every slot unchanged, as the
    // loop below verifies.
    texSet.loadTexture(5, (folder / "room_lm.dds").c_str(), true);
    EXPECT_TRUE(capture.contains("テクスチャインデックスオーバー"));
    for (u32 r = 0; r < module::TexSet::kReferenceCount; ++r) EXPECT_EQ(texSet.get(r), r == 2 ? plain : nullptr);

    // `createFromFile` builds a texture outside the resource registry, so it must be released on
    // its own and is not the `plain` object.
    resource::Texture* direct = resource::Texture::createFromFile((folder / "plain.dds").c_str(), 0);
    ASSERT_NE(direct, nullptr);
    EXPECT_FALSE(direct->isRegistered());
    direct->release();
    // A missing file gives null rather than an empty texture.
    EXPECT_EQ(resource::Texture::createFromFile((folder / "missing.dds").c_str(), 0), nullptr);
    plain->release();
    lightMap->release();
}

}  // namespace
