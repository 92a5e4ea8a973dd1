// Models made in code on a real render device, for the model and model-task
// tests: a small model whose file layout the damage table spells out, and a
// richer one for the round trip.
#pragma once

#include "qeModTexture.h"
#include "qeModel.h"
#include "qeResource.h"
#include "renderDeviceFixture.h"
#include "testTempFolder.h"

#include <cstring>
#include <string>

namespace qe::modeltest {

// Byte offsets in the file of makeSmallModel().
struct SmallLayout {
    // kNodeCount and kCounts are fixed offsets below Node: 276 and 284.
    static constexpr size_t kNodeCount = 256 + 20;
    static constexpr size_t kCounts = 256 + 28;
    // Each later offset adds a size to the one before it: Node 288, Mesh 416, kIndices 664, kSkin
    // 670, kMeshName 942, Material 948, kReferences 1492, Skeleton 1555, kJoint0 1571, kJoint1
    // 1705, End 1839.
    static constexpr size_t Node = 288;
    static constexpr size_t Mesh = Node + 128;
    static constexpr size_t kIndices = Mesh + 32 + 3 * 72;
    // Three 2-byte entries, matching the three 16-bit indices of the small model's single
    // triangle.
    static constexpr size_t kSkin = kIndices + 3 * 2;
    static constexpr size_t kMeshName = kSkin + 16 + 2 * 128;
    static constexpr size_t Material = kMeshName + 4 + 2;
    static constexpr size_t kReferences = Material + 16 + 256 + 272;
    static constexpr size_t Skeleton = kReferences + 11 * 5 + 4 + 4;
    static constexpr size_t kJoint0 = Skeleton + 16;
    static constexpr size_t kJoint1 = kJoint0 + 128 + 6;
    static constexpr size_t End = kJoint1 + 128 + 6;
};

// The vertex (true) or index bytes of a mesh.
inline std::string meshBytes(module::Mesh& mesh, bool vertices)
{
    // A failed lock returns an empty string. The small model's one face with 16-bit indices gives
    // 1 * 3 * 2 = 6 index bytes. The buffer that was locked is the one unlocked.
    void* data = nullptr;
    const bool locked = vertices ? mesh.lockVertexBuffer(d3d9::D3DLOCK_READONLY, &data)
                                 : mesh.lockIndexBuffer(d3d9::D3DLOCK_READONLY, &data);
    if (!locked) return {};
    const size_t size = vertices ? size_t(mesh.vertexCount) * mesh.bytesPerVertex
                                 : size_t(mesh.faceCount) * 3 * (mesh.is32BitIndex() ? 4 : 2);
    std::string bytes(static_cast<const char*>(data), size);
    vertices ? mesh.unlockVertexBuffer() : mesh.unlockIndexBuffer();
    return bytes;
}


class ModelFixture : public RenderDeviceFixture {
protected:
    void SetUp() override
    {
        RenderDeviceFixture::SetUp();
        // ASSERT_TRUE returns from SetUp on failure, so the renderers and resources below are set
        // up only on a working device.
        ASSERT_TRUE(createDevice());
        // Model tasks record mesh requests as in a program after its start-up table.
        render::FrameRenderers renderers = render::frameRenderers();
        renderers.meshSource = &module::meshSource();
        render::setFrameRenderers(renderers);
        resources = new system::Resource();
        // Resources are rooted at the test's temporary folder, so files written there can be
        // loaded by relative path.
        ASSERT_TRUE(resources->initWithRoot(folder.root().c_str()));
    }
    void TearDown() override
    {
        // Resources are ended and deleted before the device fixture tears down the device.
        resources->term();
        delete resources;
        RenderDeviceFixture::TearDown();
    }

    // A 4 x 4 ".dds" texture.
    static void writeTexture(const std::string& path)
    {
        // The parent folder is created before saving. The texture is 4 x 4, A8R8G8B8, in the
        // managed pool, one level; it is saved as DDS and released.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        d3d9::IDirect3DTexture9* texture = nullptr;
        ASSERT_TRUE(d3d9::SUCCEEDED(render::RenderDevice::device->CreateTexture(
            4, 4, 1, 0, d3d9::D3DFMT_A8R8G8B8, d3d9::D3DPOOL_MANAGED, &texture, nullptr)));
        ASSERT_TRUE(d3d9::SUCCEEDED(d3dx::D3DXSaveTextureToFile(path.c_str(), d3dx::D3DXIFF_DDS, texture, nullptr)));
        texture->Release();
    }

    // A mesh whose vertex and index bytes count up from seed.
    static module::Mesh* makeMesh(u32 faces, u32 vertices, bool skinned, bool index32, u8 seed, const char* name)
    {
        module::Mesh* mesh = module::createMesh(faces, vertices, skinned, index32);
        if (!mesh) return nullptr;
        void* data = nullptr;
        mesh->lockVertexBuffer(0, &data);
        // Byte i of the vertex buffer is seed + i, wrapping at 256: seed 250 gives 250 to 255,
        // then 0, 1 and so on.
        for (u32 i = 0; i < vertices * mesh->bytesPerVertex; ++i) static_cast<u8*>(data)[i] = u8(seed + i);
        // Blend indices pick one of the two skin entries below.
        for (u32 v = 0; skinned && v < vertices; ++v) {
            // The four bytes at offset 24 of each vertex are overwritten with (v + k) % 2: vertex
            // 0 gets 0,1,0,1 and vertex 1 gets 1,0,1,0. Only 0 and 1 occur, matching the two skin
            // entries.
            for (u32 k = 0; k < 4; ++k) static_cast<u8*>(data)[v * mesh->bytesPerVertex + 24 + k] = u8((v + k) % 2);
        }
        mesh->unlockVertexBuffer();
        mesh->lockIndexBuffer(0, &data);
        // Index i is i % vertices: the small model's three indices are 0,1,2, and the plain rich
        // mesh's nine are 0,1,2,3,4,0,1,2,3.
        for (u32 i = 0; i < faces * 3; ++i) {
            if (index32) {
                static_cast<u32*>(data)[i] = i % vertices;
            } else {
                static_cast<u16*>(data)[i] = u16(i % vertices);
            }
        }
        mesh->unlockIndexBuffer();
        mesh->name = name;
        if (skinned) {
            // Entry i refers to joint index i, with a bind matrix translated to (i, 2, 3).
            mesh->skin = new std::vector<module::Mesh::SkinEntry>(2);
            for (s32 i = 0; i < 2; ++i) {
                (*mesh->skin)[i].jointIndex = i;
                (*mesh->skin)[i].bindMatrix = math::matrixTranslation(math::Vector3(f32(i), 2.0f, 3.0f));
            }
        }
        return mesh;
    }

    static void addJoint(module::Skeleton& skeleton, const char* name, s32 number, s32 parent, f32 x)
    {
        auto* joint = new module::Joint();
        joint->setName(name);
        joint->number = number;
        joint->transform.translation = math::Vector3(x, 1.0f, 0.0f);
        // The flag is true only for roots. parent is an index into joints and not a joint number,
        // so a parent must be added before its children.
        skeleton.addJoint(joint, parent < 0);
        if (parent >= 0) {
            joint->parent = skeleton.joints[u32(parent)];
            joint->parent->addChild(joint);
        }
    }

    static void setTextureName(module::Material& material, u32 reference, const std::string& name)
    {
        auto* texture = new resource::Texture();
        // The "./" prefix is cut away again by textureName, which returns the bare file name.
        texture->setPath("./" + name);
        material.texSet.set(reference, texture);
        texture->release();
    }

    static std::string textureName(const resource::Texture* texture)
    {
        if (!texture) return "";
        const std::string& path = texture->getPath();
        // Returns the text after the last '/'. With no '/', npos + 1 wraps to 0 and the whole path
        // comes back.
        return path.substr(path.find_last_of('/') + 1);
    }

    // One node, one skinned mesh of one triangle, one material, two joints.
    static resource::Model* makeSmallModel()
    {
        // The single node keeps its defaults. Joint "a" (number 0) is the root, and "b" (number 1)
        // hangs under it at x = 1.
        auto* model = new resource::Model();
        module::Mesh* mesh = makeMesh(1, 3, true, false, 1, "m");
        model->addMesh(mesh);
        mesh->release();
        auto* material = new module::Material();
        material->setName("mat");
        model->addMaterial(material);
        material->release();
        model->addNode(new resource::Model::Node());
        model->skeleton = new module::Skeleton();
        addJoint(*model->skeleton, "a", 0, -1, 0.0f);
        addJoint(*model->skeleton, "b", 1, 0, 1.0f);
        return model;
    }

    // Two nodes over a skinned 16-bit and a plain 32-bit mesh, two materials
    // with every parameter byte set, textures, and a skeleton of two roots.
    static resource::Model* makeRichModel()
    {
        auto* model = new resource::Model();
        // Node n uses mesh n and material 1 - n, so meshes and materials cross over. The node
        // bound radii are 5 and 6, inside the model bound of 40.
        model->bound = mathUtil::Sphere(math::Vector3(1.0f, 2.0f, 3.0f), 40.0f);
        module::Mesh* skinned = makeMesh(2, 4, true, false, 10, "skinned");
        module::Mesh* plain = makeMesh(3, 5, false, true, 90, "plain");
        model->addMesh(skinned);
        model->addMesh(plain);
        skinned->release();
        plain->release();
        for (u32 k = 0; k < 2; ++k) {
            auto* material = new module::Material();
            material->setName(k ? "second" : "first");
            material->editLock = k;
            auto* bytes = reinterpret_cast<u8*>(&material->param);
            // Byte i becomes i * 7 + 3 + k, wrapping at 256, so the two materials differ in every
            // byte. Priority is then set to -5 and -4.
            for (u32 i = 0; i < sizeof material->param; ++i) bytes[i] = u8(i * 7 + 3 + k);
            material->param.normalFactor = 2.0f;  // values the reader corrects are set apart
            material->param.reflectionPower = 3.0f;
            material->param.priority = s32(k) - 5;
            material->shader.kind = k;
            for (u32 i = 0; i < sizeof material->shader.params; ++i) material->shader.params[i] = u8(i + k);
            model->addMaterial(material);
            material->release();
        }
        setTextureName(*model->getMaterial(0), 0, "wood.dds");
        setTextureName(*model->getMaterial(0), 7, "glow_lm.dds");
        for (u32 n = 0; n < 2; ++n) {
            auto* node = new resource::Model::Node();
            node->meshIndex = n;
            node->materialIndex = 1 - n;
            node->transform.translation = math::Vector3(f32(n), 0.0f, 0.0f);
            node->bound = mathUtil::Sphere(math::Vector3(0.0f, f32(n), 0.0f), 5.0f + f32(n));
            model->addNode(node);
        }
        model->skeleton = new module::Skeleton();
        // The root joint carries number 999, the same as Model::kRootMotionJoint. "child" is
        // marked not animated, and "other" is a second root.
        addJoint(*model->skeleton, "root", 999, -1, 0.0f);
        addJoint(*model->skeleton, "child", 1, 0, 1.0f);
        addJoint(*model->skeleton, "other", 2, -1, 2.0f);
        model->skeleton->joints[1]->animated = 0;
        return model;
    }

    // Saves the model and loads the file into a new model (null on failure).
    resource::Model* saveAndLoad(resource::Model& model, const std::string& name)
    {
        const std::string path = folder / name;
        // A failed save or load returns null, and a failed load releases the new model first. A
        // returned model is the caller's to release.
        if (!model.saveFile(path.c_str())) return nullptr;
        auto* loaded = new resource::Model();
        if (!loaded->loadFile(path.c_str())) {
            loaded->release();
            return nullptr;
        }
        return loaded;
    }

    qetest::TempFolder folder;
    system::Resource* resources = nullptr;
};

}  // namespace qe::modeltest
