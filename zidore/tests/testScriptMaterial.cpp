// The script classes Material and TexSet through the real VM and the real
// start-up table, on models and textures made on a real render device.
#include "SquirrelBindArgs.h"
#include "modelFixture.h"
#include "qeWaterParam.h"
#include "scriptTestRun.h"
#include "sysScript.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

using namespace qe;

resource::Model* g_model = nullptr;

// The model's material as a character method hands it out: a reference
// nobody frees on the script's behalf.
module::Material* getMaterial(qe::s32 index) { return g_model ? g_model->getMaterial(u32(index)) : nullptr; }

class ScriptMaterial : public modeltest::ModelFixture {
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        script_.init(nullptr);
        SquirrelObject root = SquirrelVM::GetRootTable();
        RegisterGlobal(root, &getMaterial, "getMaterial");
        pathA_ = folder / "a.dds";
        pathB_ = folder / "b.dds";
        writeTexture(pathA_);
        writeTexture(pathB_);
        g_model = new resource::Model();
        for (const char* name : {"stone", "water", "stone"}) {
            auto* material = new module::Material();
            material->setName(name);
            g_model->addMaterial(material);
            material->release();
            auto* node = new resource::Model::Node();
            node->materialIndex = g_model->getMaterialCount() - 1;
            g_model->addNode(node);
        }
        g_model->getMaterial(1)->shader.kind = 1;  // water
    }

    void TearDown() override
    {
        if (g_model) g_model->release();
        g_model = nullptr;
        script_.term();
        ModelFixture::TearDown();
    }

    // A script statement with the texture paths filled in for A and B.
    std::string run(std::string source) const
    {
        for (auto [key, path] : {std::pair{"A", &pathA_}, std::pair{"B", &pathB_}}) {
            const std::string quoted = std::string("\"") + key + "\"";
            for (size_t at = source.find(quoted); at != std::string::npos; at = source.find(quoted)) {
                source.replace(at, quoted.size(), "\"" + *path + "\"");
            }
        }
        return runScriptSource(source);
    }

    // A reference of our own to a loaded texture, to watch its count.
    resource::Texture* texture(const std::string& path) const
    {
        return resource::load<resource::Texture>(path.c_str());
    }

    bool global(const char* name) const
    {
        SquirrelObject value = SquirrelVM::GetRootTable().GetValue(name);
        return value.GetType() == OT_BOOL && sq_objtobool(&value.GetObjectHandle());
    }

    SysScript script_;
    std::string pathA_;
    std::string pathB_;
};

TEST_F(ScriptMaterial, TexSetCopiesHoldOneReferencePerTextureAndGiveItBack)
{
    ASSERT_EQ("", run("local t = TexSet();"
                      "::loaded <- t.loadTexture(0, \"A\", true);"
                      "::overSlot <- t.loadTexture(5, \"A\", true);"
                      "::missing <- t.loadTexture(1, \"nothing.dds\", true);"
                      "getMaterial(0).texSet = t;"                       // script set to material
                      "getMaterial(2).texSet = getMaterial(0).texSet;"   // material to material
                      "local m = Material(); m.texSet = t;"              // into a script-made material
                      "::kept <- TexSet(); kept.loadTexture(0, \"A\", true);"));
    EXPECT_TRUE(global("loaded"));
    EXPECT_FALSE(global("overSlot"));
    EXPECT_FALSE(global("missing"));
    // The slot past the set is the script's error: logged, not a failed check.
    EXPECT_TRUE(capture.contains("テクスチャインデックスオーバー"));
    for (const std::string& check : capture.failedChecks()) EXPECT_EQ(std::string::npos, check.find("インデックス"));

    resource::Texture* a = texture(pathA_);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(a, g_model->getMaterial(0)->texSet.get(0));
    EXPECT_EQ(a, g_model->getMaterial(2)->texSet.get(0));
    // Ours, two materials and the kept set: the local set and the
    // script-made material gave theirs back when the script let go of them.
    EXPECT_EQ(4, a->getRefCount());

    // A load into a held slot releases the texture it replaces.
    ASSERT_EQ("", run("::loaded <- getMaterial(0).texSet.loadTexture(0, \"B\", true);"));
    EXPECT_TRUE(global("loaded"));
    EXPECT_EQ(3, a->getRefCount());
    resource::Texture* b = texture(pathB_);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(b, g_model->getMaterial(0)->texSet.get(0));
    EXPECT_EQ(2, b->getRefCount());

    // An empty set copied over a held one releases every texture it held.
    ASSERT_EQ("", run("getMaterial(2).texSet = TexSet(); ::kept = null; ::collectgarbage();"));
    EXPECT_EQ(1, a->getRefCount());
    EXPECT_EQ(nullptr, g_model->getMaterial(2)->texSet.get(0));
    g_model->release();
    g_model = nullptr;
    EXPECT_EQ(1, b->getRefCount());
    a->release();
    b->release();
}

TEST_F(ScriptMaterial, MemberViewsWriteIntoTheMaterial)
{
    ASSERT_EQ("", run("local m = getMaterial(0);"
                      "m.param.diffuse.r = 0.2;"
                      "local p = m.param; p.shininess = 8.0; p.scaleTexture(1, Vec2(2.0, 3.0));"
                      "local q = MaterialParam(); q.priority = 5; getMaterial(2).param = q;"
                      "::stoneWater <- m.getParamWater() == null;"
                      "local w = getMaterial(1).getParamWater(); w.colorWater.g = 0.25; w.refractPower = 1.5;"));
    const module::Material& stone = *g_model->getMaterial(0);
    EXPECT_FLOAT_EQ(0.2f, stone.param.diffuse.r);
    EXPECT_FLOAT_EQ(8.0f, stone.param.shininess);
    EXPECT_FLOAT_EQ(2.0f, stone.param.texScroll[1][0]);
    EXPECT_FLOAT_EQ(3.0f, stone.param.texScroll[1][1]);
    EXPECT_EQ(5, g_model->getMaterial(2)->param.priority);
    EXPECT_TRUE(global("stoneWater"));
    render::ParamWater water;
    std::memcpy(&water, g_model->getMaterial(1)->shader.params, sizeof water);
    EXPECT_FLOAT_EQ(0.25f, water.colorWater.g);
    EXPECT_FLOAT_EQ(1.5f, water.refractPower);
}

// A script keeps a material, its members and its water record; the owner
// then lets the material go. Every later use is a script error.
TEST_F(ScriptMaterial, AMaterialItsOwnerLetGoIsAScriptErrorNotFreedMemory)
{
    const std::pair<const char*, std::function<void()>> owners[] = {
        {"model released", [] {
             g_model->release();
             g_model = nullptr;
         }},
        {"materials merged", [] { g_model->mergeMaterialsByName(); }},  // drops the second "stone"
    };
    const char* const uses[] = {
        "m.param.shininess = 1.0;",
        "local x = m.param;",
        "p.diffuse.r = 1.0;",
        "d.g = 0.5;",
        "local t = ts.loadTexture(0, \"A\", true);",
        "m.texSet = TexSet();",
        "w.colorWater.r = 1.0;",
        "local n = m.getParamWater();",
    };
    for (const auto& [name, letGo] : owners) {
        SCOPED_TRACE(name);
        TearDown();
        SetUp();
        const int index = std::strcmp(name, "materials merged") == 0 ? 2 : 0;
        g_model->getMaterial(u32(index))->shader.kind = 1;
        ASSERT_EQ("", run("::m <- getMaterial(" + std::to_string(index) +
                          "); ::p <- m.param; ::d <- p.diffuse; ::ts <- m.texSet; ::w <- m.getParamWater();"));
        letGo();
        for (const char* use : uses) {
            EXPECT_NE(std::string::npos, run(use).find("no longer exists")) << use;
        }
    }
}

}  // namespace
