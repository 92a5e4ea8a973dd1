// The game's play job types: their registry records and property tables,
// the setters' bounds, and the play elements' update and drawing.
#include "EffectZo.h"
#include "PlayJobTypes.h"
#include "SysSettings.h"
#include "TaskEmitter.h"
#include "TaskPlayElement.h"
#include "TaskPlayTrail.h"
#include "TaskPrimitiveRing.h"
#include "qeCamera.h"
#include "qeCommandBuffer.h"
#include "qeCommandPump.h"
#include "qeDebug.h"
#include "qeGame.h"
#include "qeModTexture.h"
#include "qeRandom.h"
#include "qeRenderRequest.h"
#include "qeView.h"
#include "testTempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace qe;
using play::TypeInfo;
using play::Value;
using render::effect::QuadElement;
using render::effect::SpritePointElement;

namespace {

// One expected property row. type is compared with the property's valueType index, hash with its
// keyHash, and flags and label with the registered values.
struct GoldenProperty {
    const char* key;
    s32 type;
    u32 flags;
    const char* label;
    u32 hash;
};

// One expected job type: its registry name, the class name its created task reports, the name
// hash, and its property rows.
struct GoldenType {
    const char* name;
    const char* className;
    u32 hash;
    std::vector<GoldenProperty> properties;
};

// The eight types in registration order, each table in its order; hashes are
// 32-bit FNV-1 over the bytes taken as signed chars.
const std::vector<GoldenType>& goldenTypes()
{
    // Built on first use and shared by the registry check and the save/load round trip, which both
    // walk the types in this order.
    static const std::vector<GoldenType> types = {
    {"Billboard", "TaskPlayBillboard", 0xf602791eu, {
        {"TileInfo", 17, 28, "タイル(横,縦,フレーム数)", 0x8667bd35u},
        {"FrameLerped", 8, 24, "フレーム(補完)", 0x9566445cu},
        {"FrameDelta", 8, 24, "増加フレーム", 0xeee93206u},
        {"Color", 12, 24, "色", 0x304394bau},
        {"Alpha", 8, 24, "アルファ", 0xc34de33bu},
        {"Size", 8, 24, "大きさ", 0x868936d2u},
        {"BlendMode", 6, 12, "ブレンドモード", 0xf573d76fu},
        {"LoopFrame", 10, 12, "ループ有効", 0xf1426932u},
        {"EnableZTest", 10, 12, "ZTest(offで最前面)", 0xc68a92cau},
        {"RandomRotation", 10, 8, "ランダム回転", 0xc7cc7cb2u},
    }},
    {"PointSpriteEmitter", "TaskEmitterBase", 0xd4c55764u, {
        {"MaxParticleCount", 6, 12, "1.パーティクル最大数", 0xb3137200u},
        {"ParticleCountRange", 16, 24, "2.パーティクル射出数(r)", 0x2dd7e31fu},
        {"IntervalRange", 16, 24, "3.射出間隔(r)", 0xbf47e809u},
        {"ParticleDirection", 12, 24, "4.射出方向XYZ", 0xb3ff5e52u},
        {"PositionRange", 12, 24, "5.出現円", 0x6e5b8ddbu},
        {"AngleCone", 11, 24, "6A.射出角度1(r)", 0x95ecaecfu},
        {"AngleSide", 11, 24, "6B.射出角度2(r)", 0xc2cc4e97u},
        {"ParticleColor0", 13, 24, "7A.粒子色1", 0x51796854u},
        {"ParticleColor1", 13, 24, "7B.粒子色2", 0x51796855u},
        {"ColorAppearRate", 8, 24, "7C.粒子色出現レート", 0x8113d403u},
        {"SpeedRange", 11, 24, "8.速度(r)", 0xe439c99du},
        {"LifeRange", 11, 24, "9.生存期間(r)", 0xcc158976u},
        {"SizeRange", 11, 24, "10.サイズ(r)", 0x23068b71u},
        {"RotationInital", 11, 24, "11.初期回転角(r)", 0xcab0d856u},
        {"RotationRange", 11, 24, "12.回転速度(r)", 0x0dfbcb7au},
        {"SizeAtten", 8, 24, "13.サイズ変化", 0x263a1a2eu},
        {"SpeedAtten", 8, 24, "14.速度変化", 0xb7920682u},
        {"AlphaFadeIn", 8, 24, "15.アルファフェードイン", 0x2c9a7fc4u},
        {"AlphaFadeOut", 8, 24, "16.アルファフェードアウト", 0x12283b43u},
        {"Gravity", 8, 24, "17.重力加速度", 0xbc2d23edu},
        {"BlendMode", 6, 12, "18.ブレンドモード", 0xf573d76fu},
        {"TaskPosition", 12, 24, "19.エミッタ位置", 0x9f5f21dbu},
        {"TileInfo", 18, 12, "20.タイル(横)(縦)(フレーム数)", 0x8667bd35u},
        {"TileFrameRange", 16, 24, "21.初期タイルフレーム(r)", 0x43113007u},
        {"TileFrameDeltaRange", 11, 24, "22.タイル進行(r)", 0xc6adedf1u},
        {"EnableKnocking", 10, 28, "23.打ち出し有効", 0x9833ebecu},
        {"ColorGlobal", 13, 24, "24.全体色", 0xcd51eaa3u},
        {"Knock", 10, 20, "打ち出しキー", 0x630201a3u},
        {"EnableCullingUpdate", 10, 28, "カリング有効(更新)", 0x6d205bf7u},
        {"EnableCullingRender", 10, 28, "カリング有効(描画)", 0xfc1fb15cu},
        {"CullingOffset", 12, 24, "カリングオフセット", 0x32e2b78eu},
        {"CullingRadius", 8, 24, "カリング半径", 0x17f65ba1u},
        {"IsRelativePos", 10, 12, "完全追尾モード", 0xfd9e2579u},
        {"ZTest", 10, 12, "深度テスト", 0xce3ed6c9u},
    }},
    {"LightPoint", "TaskPlayLightPoint", 0x04878317u, {
        {"Color", 12, 24, "ライト色", 0x304394bau},
        {"Intensity", 8, 24, "輝度", 0x8f89f9d4u},
        {"Attenuation", 12, 24, "ライト減衰", 0x6a2bcbcbu},
        {"BasePos", 12, 24, "位置ずらし", 0x4fd2b7c8u},
        {"IsActive", 10, 28, "有効フラグ", 0x3387fc7fu},
        {"EnableShadow", 10, 28, "シャドウ有効", 0xe19cff44u},
        {"Priority", 2, 28, "優先度", 0x6c62c3ddu},
        {"IsSyncEmitterAveragePos", 10, 28, "親エミッタ揺れ同期", 0x742985b7u},
        {"EmitterAveragePosScale", 8, 24, "親エミッタ揺れスケール", 0x4147aa6eu},
        {"IntensityNoiseEnable", 10, 28, "輝度揺らし有効", 0x8dd1b5dfu},
        {"YPositionNoiseEnable", 10, 28, "位置揺らし有効", 0x87ce1636u},
        {"IntensityNoise", 13, 24, "輝度揺らし(速度)(最小)(最大)", 0x93cfc0fau},
        {"YPositionNoise", 13, 24, "位置揺らし(速度)(最小)(最大)", 0x2ce6d603u},
    }},
    {"Sprite2D", "TaskPlaySprite2D", 0xd49ac1c8u, {
        {"Layer", 2, 12, "描画レイヤー", 0x717476d0u},
        {"PosScreen", 16, 24, "スクリーン位置", 0xa2920881u},
        {"Size", 16, 24, "スプライトサイズ", 0x868936d2u},
        {"UVOffset", 11, 24, "UV位置", 0x9c321789u},
        {"UVSize", 11, 24, "UVサイズ", 0xb7b0c493u},
        {"Color", 13, 24, "色", 0x304394bau},
        {"RotationAngle", 8, 24, "回転角度", 0x917364c4u},
        {"RotationCenter", 11, 24, "回転中心", 0xda1eac90u},
    }},
    {"TrailParticle", "TaskPlayTrailParticle", 0xc3be3a5du, {
        {"TrailTime", 8, 24, "軌跡時間", 0xaf3e9c04u},
        {"TrailWidth", 8, 24, "軌跡幅", 0x3a18518du},
        {"DivisionCount", 6, 12, "分割数", 0x129e8dd5u},
        {"DepthTest", 10, 12, "Zテスト", 0x071e7b14u},
        {"ParticleColorRGB", 10, 12, "親色連動(RGB)", 0x5de1e3ddu},
        {"ParticleColorA", 10, 12, "親色連動(A)", 0x51796825u},
        {"Color", 13, 24, "全体色", 0x304394bau},
    }},
    {"TrailLocator", "TaskPlayTrailLocator", 0xde2de387u, {
        {"EnableTrail", 10, 20, "軌跡有効", 0x908707ccu},
        {"TrailTime", 8, 8, "軌跡時間", 0xaf3e9c04u},
        {"CaptureRate", 8, 8, "キャプチャFPS", 0xc30b512fu},
        {"DivisionCount", 6, 28, "分割数", 0x129e8dd5u},
        {"DepthTest", 10, 12, "Zテスト", 0x071e7b14u},
        {"TrailWidth", 8, 24, "軌跡幅", 0x3a18518du},
        {"IsBillboard", 10, 8, "ビルボード", 0xff725732u},
        {"TrailJoint", 10, 8, "ジョイント追従", 0x5eaf15b5u},
        {"JointNumber", 2, 8, "ジョイント番号", 0xc5135b14u},
        {"JointOffset", 12, 24, "ジョイント位置", 0x04dd599au},
        {"TrailVector", 12, 24, "軌跡ライン", 0x1220c43eu},
        {"Color", 13, 24, "全体色", 0x304394bau},
    }},
    {"RingPrimitive", "TaskPrimitiveRing", 0xfd52c73eu, {
        {"DivCount", 6, 24, "分割数", 0xae1cc33bu},
        {"RadiusRing", 11, 24, "半径(内径,外径)", 0x7f09fb71u},
        {"CenterRatio", 8, 24, "中央比率", 0x13c6586bu},
        {"AngleBeginWith", 11, 24, "円角度(始点, 幅)", 0xd94cb3a1u},
        {"Height", 11, 24, "高さ(下, 上)", 0xf47db020u},
        {"Color", 13, 24, "色", 0x304394bau},
        {"RotationSpeed", 8, 24, "回転速度", 0x4b4594d4u},
        {"ScaleDelta", 8, 24, "拡大率", 0x733129ddu},
        {"RotationXYZ", 12, 24, "ローテーション(XYZ)", 0x32b4071cu},
        {"KeepFront", 10, 8, "常に前面を向く", 0x0b2b4013u},
        {"UVScroll", 11, 24, "UVスクロール", 0x6600e523u},
    }},
    {"SEPlayer", "TaskPlaySE", 0x0d1e57f6u, {
        {"PlaySimple", 6, 22, "単発再生", 0x0eb8a06du},
        {"PlayEx", 17, 20, "単発(num,vol,loop)", 0xc5797be0u},
    }},
    };
    return types;
}

// Returns null when no play system instance exists or the name is not registered. findJobType
// returns a const pointer, so the cast is what lets make() call createTask on the result.
play::JobTypeInfoAdapter* adapterNamed(const char* name)
{
    const system::Play* plays = system::Play::getInstance();
    return plays ? const_cast<play::JobTypeInfoAdapter*>(plays->findJobType(play::hashName(name))) : nullptr;
}

const TypeInfo::Property& propertyOf(const char* type, const char* key)
{
    // Returned when the lookup fails, after the EXPECT has recorded the failure. Its null setter
    // and getter make setProperty and getProperty do nothing instead of crashing.
    static const TypeInfo::Property none;
    const play::JobTypeInfoAdapter* adapter = adapterNamed(type);
    const TypeInfo::Property* found = adapter ? adapter->getTypeInfo()->findProperty(play::hashName(key)) : nullptr;
    EXPECT_NE(found, nullptr) << type << "." << key;
    return found ? *found : none;
}

template <class Data>
void setProperty(task::TaskBase* task, const char* type, const char* key, const Data& data)
{
    const TypeInfo::Property& property = propertyOf(type, key);
    Value value;
    // Copies the raw bytes of the data into the Value, the same layout the property's setter
    // reads. Data must fit inside the Value's bytes.
    std::memcpy(value.bytes, &data, sizeof(Data));
    if (property.setter) property.setter(task, 0, &value, property);
}

template <class Data>
Data getProperty(task::TaskBase* task, const char* type, const char* key)
{
    const TypeInfo::Property& property = propertyOf(type, key);
    Value value;
    // On success, the getter writes the property's current value into the Value's bytes, and the
    // first sizeof(Data) of them are copied back out below.
    if (property.getter) property.getter(task, 0, &value, property);
    Data data;
    std::memcpy(&data, value.bytes, sizeof(Data));
    return data;
}

// Plain arrays with the byte layout of the two- and three-component property values, for passing
// through setProperty and getProperty.
struct Int2 {
    s32 v[2];
};
struct Float2 {
    f32 v[2];
};
struct Float3 {
    f32 v[3];
};
struct Int3 {
    s32 v[3];
};

// The engine's play and task systems with the game's job types.
class PlayJobs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The task system is created before the play system, and the game job types are registered
        // into the fresh play system so every test can look them up by name.
        tasks = new system::Task();
        plays = new system::Play();
        ASSERT_TRUE(plays->init(nullptr));
        ASSERT_TRUE(playjob::registerGameJobTypes(*plays));
    }
    void TearDown() override
    {
        // Created tasks are released first, while the play, task and render systems they may use
        // still exist. The open command buffer is ended, and the pump's buffers are destroyed only
        // if beginRecording ran.
        for (task::TaskBase* task : made) task->release();
        if (render::getCurrentCommandBuffer()) render::end();
        if (recording) render::CommandPump::instance().destroyBuffers();
        render::setNoWait(0);
        if (camera) camera->release();
        // Deleted in reverse order of creation; game exists only if setGameTimeScale was called.
        delete game;
        delete plays;
        delete tasks;
    }

    template <class T>
    T* make(const char* type)
    {
        // Creates the task through the registered adapter and keeps it for release in TearDown.
        // dynamic_cast yields null when the type's task is not a T.
        task::TaskBase* task = adapterNamed(type)->createTask();
        made.push_back(task);
        return dynamic_cast<T*>(task);
    }

    // A command buffer to record into.
    void beginRecording()
    {
        // Sets up the command pump and switches rendering to no-wait before opening a buffer.
        // TearDown undoes all three steps once recording is true.
        ASSERT_TRUE(render::CommandPump::instance().init(2, 1024 * 1024, true));
        render::setNoWait(1);
        recording = true;
        ASSERT_TRUE(render::begin());
    }

    // The elements recorded under the tags of a pass, in order.
    template <class Element>
    static std::vector<const Element*> recorded(s32 pass = 3)
    {
        std::vector<const Element*> out;
        for (render::TagBase* base : render::getCurrentCommandBuffer()->passList(pass)) {
            auto* tag = static_cast<render::effect::TagEffect*>(base);
            for (auto* node = tag->firstInstance; node; node = node->next) {
                out.push_back(static_cast<const Element*>(static_cast<render::effect::InstanceNodeEffect*>(node)->element));
            }
        }
        return out;
    }

    static resource::Texture* makeTexture()
    {
        // The capture keeps the diagnostics from a module texture built without a device texture
        // out of the test log. The caller gets the returned reference and must release it.
        diag::Capture quiet;  // a texture record without a device texture behind it
        auto* texture = new resource::Texture();
        texture->setTexture(new module::Texture(nullptr));
        return texture;
    }

    // A current camera at z 1000 looking at the origin, and the effect
    // system that keeps its frustum (the caller deletes it).
    EffectZo* lookFromZ1000()
    {
        // The camera is stored in the fixture so TearDown releases it. Points with z below 1000
        // are in front of it; z 5000 is behind it.
        camera = new task::Camera;
        camera->eye = math::Vector3(0.0f, 0.0f, 1000.0f);
        camera->target = math::kVector3Zero;
        camera->buildViewProjection();
        camera->makeCurrent(0, 0);
        auto* effects = new EffectZo();
        // The effect system's late update reads the frustum of the camera that was just made
        // current; the culling tests depend on it.
        effects->lateUpdate();  // the frustum of the current camera
        return effects;
    }

    void setGameTimeScale(f32 scale)
    {
        // The game system is made lazily, only for the tests that change the time scale.
        if (!game) game = new system::Game();
        game->timeScale = scale;
    }

    system::Task* tasks = nullptr;
    system::Play* plays = nullptr;
    system::Game* game = nullptr;
    task::Camera* camera = nullptr;
    bool recording = false;
    // Every task made by make(), released in TearDown.
    std::vector<task::TaskBase*> made;
};

// ------------------------------------------------------------------ registry

TEST_F(PlayJobs, RegistryHoldsTheEightTypesWithTheirTables)
{
    // Checks each expected type against the live registry: name, hash and index, the property
    // count (so no extra property goes unnoticed), and then each row by its hash.
    for (const GoldenType& golden : goldenTypes()) {
        const play::JobTypeInfoAdapter* adapter = adapterNamed(golden.name);
        ASSERT_NE(adapter, nullptr) << golden.name;
        const TypeInfo& type = *adapter->getTypeInfo();
        EXPECT_STREQ(type.name, golden.name);
        EXPECT_EQ(type.nameHash, golden.hash) << golden.name;
        EXPECT_EQ(type.index, -1) << golden.name;
        EXPECT_EQ(type.getProperties().size(), golden.properties.size()) << golden.name;
        for (const GoldenProperty& row : golden.properties) {
            const TypeInfo::Property* property = type.findProperty(row.hash);
            ASSERT_NE(property, nullptr) << golden.name << "." << row.key;
            EXPECT_STREQ(property->key, row.key);
            EXPECT_EQ(property->keyHash, row.hash) << row.key;
            EXPECT_EQ(property->valueType->index, row.type) << golden.name << "." << row.key;
            EXPECT_EQ(property->flags, row.flags) << golden.name << "." << row.key;
            EXPECT_STREQ(property->label, row.label) << golden.name << "." << row.key;
            EXPECT_NE(property->getter, nullptr);
            EXPECT_NE(property->setter, nullptr);
        }
        std::vector<play::JobTypeInfoAdapter::ResourceKind> kinds;
        adapter->listResourceKinds(kinds);
        // Every type except LightPoint and SEPlayer lists exactly one resource kind, a texture
        // with the label shown.
        const bool textured = std::string(golden.name) != "LightPoint" && std::string(golden.name) != "SEPlayer";
        ASSERT_EQ(kinds.size(), textured ? 1u : 0u) << golden.name;
        if (textured) {
            EXPECT_EQ(kinds[0].type, &resource::Texture::TypeInfo::instance());
            EXPECT_STREQ(kinds[0].label, "テクスチャ");
        }
        task::TaskBase* task = adapter->createTask();
        ASSERT_NE(task, nullptr) << golden.name;
        // getTypeName gives the class name prefixed with "class ", which is what the expected
        // className is compared against.
        EXPECT_EQ(std::string(task->getTypeName()), std::string("class ") + golden.className);
        task->release();
    }
}

TEST_F(PlayJobs, SecondRegistrationOfATypeIsRefused)
{
    // SetUp has already registered all eight types, so registering them again fails once per type,
    // giving eight failed checks and the duplicate-name message.
    diag::Capture capture;
    EXPECT_FALSE(playjob::registerGameJobTypes(*plays));
    EXPECT_EQ(capture.failedChecks().size(), 8u);
    EXPECT_TRUE(capture.contains("登録失敗（タイプ名の重複？)"));
    EXPECT_NE(adapterNamed("Billboard"), nullptr);  // the first registration stays
}

// ------------------------------------------------------------------- sprites

TEST_F(PlayJobs, SpriteScreenPositionAddsItsParents)
{
    auto* outer = make<TaskPlaySprite2D>("Sprite2D");
    auto* inner = make<TaskPlaySprite2D>("Sprite2D");
    // Screen positions add up through sprite parents: (100, 50) + (10, 10) = (110, 60).
    setProperty(outer, "Sprite2D", "PosScreen", Int2{{100, 50}});
    setProperty(inner, "Sprite2D", "PosScreen", Int2{{10, 10}});
    inner->parent = outer;
    EXPECT_EQ(inner->getScreenPos(), (Point2{110, 60}));
    // Under another Locater: its world translation in whole pixels.
    auto* locater = make<play::TaskLocater>("Locater");
    // The locater's translation is added cut to whole pixels: 20.7 becomes 20 and 30.2 becomes 30,
    // giving (130, 90).
    locater->setPos(math::Vector3(20.7f, 30.2f, 5.0f));
    outer->parent = locater;
    EXPECT_EQ(inner->getScreenPos(), (Point2{130, 90}));
}

// ------------------------------------------------------------------- setters

TEST_F(PlayJobs, SettersClampAsTheTablesSay)
{
    auto* emitter = make<TaskEmitterBase>("PointSpriteEmitter");
    struct RangeCase {
        const char* key;
        Int2 set;
        Int2 stored;
    };
    // IntervalRange keeps both bounds at 1 or more, so {0, -5} and {0, 0} become {1, 1}.
    // TileFrameRange keeps them at 0 or more, so {-2, 0} becomes {0, 0}. Ranges already inside the
    // bounds are stored as given.
    const RangeCase ranges[] = {
        {"IntervalRange", {{0, -5}}, {{1, 1}}},
        {"IntervalRange", {{0, 0}}, {{1, 1}}},
        {"IntervalRange", {{3, 7}}, {{3, 7}}},
        {"TileFrameRange", {{0, 3}}, {{0, 3}}},
        {"TileFrameRange", {{-2, 0}}, {{0, 0}}},
    };
    for (const RangeCase& c : ranges) {
        setProperty(emitter, "PointSpriteEmitter", c.key, c.set);
        const Int2 got = getProperty<Int2>(emitter, "PointSpriteEmitter", c.key);
        EXPECT_EQ(got.v[0], c.stored.v[0]) << c.key << " " << c.set.v[0];
        EXPECT_EQ(got.v[1], c.stored.v[1]) << c.key << " " << c.set.v[1];
    }
    // A negative minimum tile step becomes 0; the maximum, 2, is kept.
    setProperty(emitter, "PointSpriteEmitter", "TileFrameDeltaRange", Float2{{-0.5f, 2.0f}});
    EXPECT_EQ(emitter->tileFrameDeltaRange[0], 0.0f);
    EXPECT_EQ(emitter->tileFrameDeltaRange[1], 2.0f);

    // "Knock" fires whatever its value and always reads 0.
    setProperty(emitter, "PointSpriteEmitter", "Knock", b32(0));
    EXPECT_EQ(emitter->knock, 1);
    EXPECT_EQ(getProperty<b32>(emitter, "PointSpriteEmitter", "Knock"), 0);

    // The emitter's tile grid: cells = columns x rows, the third value its own count.
    setProperty(emitter, "PointSpriteEmitter", "TileInfo", std::array<s32, 4>{2, 3, 5, 0});
    EXPECT_EQ(emitter->cellAnim->frameCount, 6u);
    EXPECT_EQ(emitter->tileFrameCount, 5u);

    auto* light = make<TaskPlayLightPoint>("LightPoint");
    // A negative priority is stored as 0; 4 is stored as it is.
    setProperty(light, "LightPoint", "Priority", s32(-3));
    EXPECT_EQ(light->priority, 0u);
    setProperty(light, "LightPoint", "Priority", s32(4));
    EXPECT_EQ(light->priority, 4u);
    // The setter scales the second and third components: 2.5 x 0.001 = 0.0025 linear and 3 x
    // 0.00001 = 0.00003 quadratic. The getter hands back the values as they were set.
    const Float3 attenuation{{1.0f, 2.5f, 3.0f}};
    setProperty(light, "LightPoint", "Attenuation", attenuation);
    EXPECT_FLOAT_EQ(light->attenuationLinear, 0.0025f);
    EXPECT_FLOAT_EQ(light->attenuationQuadratic, 0.00003f);
    const Float3 shown = getProperty<Float3>(light, "LightPoint", "Attenuation");
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(shown.v[i], attenuation.v[i]) << i;
    // Any nonzero flag is stored as 1.
    setProperty(light, "LightPoint", "IsActive", b32(7));
    EXPECT_EQ(light->enabled, 1u);

    auto* sprite = make<TaskPlaySprite2D>("Sprite2D");
    // The property is in degrees and the sprite's graph in radians: 180 becomes pi. The getter
    // converts back to 180.
    setProperty(sprite, "Sprite2D", "RotationAngle", 180.0f);
    EXPECT_EQ(getProperty<f32>(sprite, "Sprite2D", "RotationAngle"), 180.0f);
    EXPECT_FLOAT_EQ(sprite->graph.rotation, 3.1415927f);

    auto* billboard = make<TaskPlayBillboard>("Billboard");
    // For a billboard, a frame count of 0 or 1 gives a single cell, even on a 4 x 2 grid.
    for (const s32 frames : {0, 1}) {
        setProperty(billboard, "Billboard", "TileInfo", Int3{{4, 2, frames}});
        EXPECT_EQ(billboard->cellAnim->frameCount, 1u) << frames;
    }
    // A negative column count becomes one column, while the third value, 6, is read back
    // unchanged.
    setProperty(billboard, "Billboard", "TileInfo", Int3{{-4, 2, 6}});
    EXPECT_EQ(billboard->cellAnim->columns, 1u);
    EXPECT_EQ(getProperty<Int3>(billboard, "Billboard", "TileInfo").v[2], 6);
}

TEST_F(PlayJobs, DepthTestKeysTouchOnlyBitZero)
{
    struct Case {
        const char* type;
        const char* key;
        render::effect::EffectParameter* parameter;
        task::TaskBase* task;
    };
    auto* billboard = make<TaskPlayBillboard>("Billboard");
    auto* trail = make<TaskPlayTrailParticle>("TrailParticle");
    auto* locator = make<TaskPlayTrailLocator>("TrailLocator");
    // Unlike the other two, the locator trail's parameter starts with bit 0 clear.
    EXPECT_EQ(locator->effectParameter->renderFlags & 1u, 0u);  // the locator trail starts without depth test
    const Case cases[] = {{"Billboard", "EnableZTest", billboard->effectParameter, billboard},
                          {"TrailParticle", "DepthTest", trail->effectParameter, trail},
                          {"TrailLocator", "DepthTest", locator->effectParameter, locator}};
    for (const Case& c : cases) {
        // The high bits are set in advance so that the checks show the keys set and clear bit 0
        // alone: 0xF0 goes to 0xF1 and back.
        c.parameter->renderFlags = 0xF0u;
        setProperty(c.task, c.type, c.key, b32(1));
        EXPECT_EQ(c.parameter->renderFlags, 0xF1u) << c.type;
        EXPECT_EQ(getProperty<b32>(c.task, c.type, c.key), 1) << c.type;
        setProperty(c.task, c.type, c.key, b32(0));
        EXPECT_EQ(c.parameter->renderFlags, 0xF0u) << c.type;
    }
    // The trail particle's Color property writes straight into its effect parameter's colour.
    setProperty(trail, "TrailParticle", "Color", std::array<f32, 4>{0.5f, 0.25f, 1.0f, 0.75f});
    EXPECT_EQ(trail->effectParameter->color, ColorFloat(0.5f, 0.25f, 1.0f, 0.75f));
}

// Values that size things are bounded, each with one warning.
TEST_F(PlayJobs, HostileSizesAreBoundedWithOneWarningEach)
{
    auto* emitter = make<TaskEmitterBase>("PointSpriteEmitter");
    auto* particleTrail = make<TaskPlayTrailParticle>("TrailParticle");
    auto* locator = make<TaskPlayTrailLocator>("TrailLocator");
    auto* ring = make<TaskPrimitiveRing>("RingPrimitive");
    {
        diag::Capture capture;
        // The largest u32 as a pool size is cut down to kMaxParticleCount, with one warning.
        setProperty(emitter, "PointSpriteEmitter", "MaxParticleCount", u32(0xFFFFFFFFu));
        EXPECT_EQ(emitter->getPoolCapacity(), TaskEmitterBase::kMaxParticleCount);
        EXPECT_EQ(capture.warnings().size(), 1u);
    }
    struct DivisionCase {
        u32 set;
        u32 stored;
        size_t warnings;
    };
    // A division count of 0 becomes 1 and 1000 becomes 64, each with one warning; 12 is kept with
    // none. Both trail kinds are set each time, so the expected warnings are doubled.
    for (const DivisionCase& c : {DivisionCase{0, 1, 1}, DivisionCase{1000, 64, 1}, DivisionCase{12, 12, 0}}) {
        diag::Capture capture;
        setProperty(particleTrail, "TrailParticle", "DivisionCount", c.set);
        setProperty(locator, "TrailLocator", "DivisionCount", c.set);
        EXPECT_EQ(particleTrail->divisionCount, c.stored) << c.set;
        EXPECT_EQ(locator->divisionCount, c.stored) << c.set;
        EXPECT_EQ(capture.warnings().size(), 2 * c.warnings) << c.set;
    }
    {
        diag::Capture capture;
        // Negative, zero, NaN and infinite times and rates are all replaced by the defaults 0.2 s
        // and 20. The two trail tasks are set twelve times in all, but only two warnings are
        // logged.
        const f32 hostile[] = {-1.0f, 0.0f, std::numeric_limits<f32>::quiet_NaN(),
                               std::numeric_limits<f32>::infinity()};
        for (const f32 value : hostile) {
            setProperty(locator, "TrailLocator", "TrailTime", value);
            setProperty(locator, "TrailLocator", "CaptureRate", value);
            setProperty(particleTrail, "TrailParticle", "TrailTime", value);
        }
        EXPECT_EQ(locator->trailTime, 0.2f);
        EXPECT_EQ(locator->captureRate, 20.0f);
        EXPECT_EQ(particleTrail->trailTime, 0.2f);
        EXPECT_EQ(capture.warnings().size(), 2u);  // once per task, not once per frame
    }
    {
        diag::Capture capture;
        // A huge capture rate would need an enormous ring, so the ring is capped at kMaxRingSize
        // with one warning.
        setProperty(locator, "TrailLocator", "CaptureRate", 1.0e9f);
        EXPECT_EQ(locator->captureRing.size(), TaskPlayTrailLocator::kMaxRingSize);
        EXPECT_EQ(capture.warnings().size(), 1u);
    }
    {
        diag::Capture capture;
        // The stored value is left as it is, and only the count used for drawing is clamped. Two
        // calls still log a single warning.
        ring->divCount = 0xFFFFFFFFu;
        EXPECT_EQ(ring->drawnDivCount(), TaskPrimitiveRing::kMaxDivCount);
        EXPECT_EQ(ring->drawnDivCount(), TaskPrimitiveRing::kMaxDivCount);
        EXPECT_EQ(capture.warnings().size(), 1u);
    }
}

TEST(TrailRing, SizeIsTheCapturesOfTheTrailTimePlusThree)
{
    struct Case {
        f32 time;
        f32 rate;
        u32 size;
    };
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    const f32 inf = std::numeric_limits<f32>::infinity();
    // NaN, zero or negative time and a NaN rate give the minimum of 3. An infinite or very long
    // time is capped at 4096.
    const Case cases[] = {{0.2f, 20.0f, 7u}, {1.0f, 30.0f, 32u}, {nan, 20.0f, 3u},  {0.2f, nan, 3u},
                          {inf, 20.0f, 4096u}, {1.0e6f, 60.0f, 4096u}, {0.0f, 20.0f, 3u}, {-1.0f, 20.0f, 3u}};
    for (const Case& c : cases) {
        EXPECT_EQ(TaskPlayTrailLocator::ringSizeFor(c.time, c.rate), c.size) << c.time << " x " << c.rate;
    }
}

// ------------------------------------------------------------------- emitter

// Frames (1-based) in which a burst was emitted.
std::vector<int> burstFrames(TaskEmitterBase& emitter, int frames)
{
    // A frame counts as a burst when the live particle count has grown across that frame's update.
    std::vector<int> bursts;
    for (int frame = 1; frame <= frames; ++frame) {
        const size_t before = emitter.liveParticles().size();
        emitter.update();
        if (emitter.liveParticles().size() > before) bursts.push_back(frame);
    }
    return bursts;
}

TEST_F(PlayJobs, EmitterBurstsFollowTheIntervalInGameFrames)
{
    auto* emitter = make<TaskEmitterBase>("PointSpriteEmitter");
    setProperty(emitter, "PointSpriteEmitter", "MaxParticleCount", u32(1000));
    // With a fixed interval of 3, the first burst comes at frame 1 (the default interval 1), then
    // frames 4, 7 and 10.
    setProperty(emitter, "PointSpriteEmitter", "IntervalRange", Int2{{3, 3}});
    // The first interval is the default 1; then every third frame.
    EXPECT_EQ(burstFrames(*emitter, 12), (std::vector<int>{1, 4, 7, 10}));

    auto* slow = make<TaskEmitterBase>("PointSpriteEmitter");
    setProperty(slow, "PointSpriteEmitter", "MaxParticleCount", u32(1000));
    setProperty(slow, "PointSpriteEmitter", "IntervalRange", Int2{{3, 3}});
    // The interval is set directly so this emitter does not start with the default 1. At time
    // scale 0.3 an interval of 3 spans 3 / 0.3 = 10 frames, hence the gap of 10.
    slow->interval = 3;
    setGameTimeScale(0.3f);
    const std::vector<int> slowBursts = burstFrames(*slow, 42);
    ASSERT_EQ(slowBursts.size(), 4u);
    for (size_t i = 1; i < slowBursts.size(); ++i) EXPECT_EQ(slowBursts[i] - slowBursts[i - 1], 10) << i;

    // Knocking: no burst without a key, exactly one per key.
    auto* knocked = make<TaskEmitterBase>("PointSpriteEmitter");
    setProperty(knocked, "PointSpriteEmitter", "MaxParticleCount", u32(100));
    // With knocking on and no knock, no burst is emitted at all. The Knock setter then arms
    // exactly one burst, at the next update.
    knocked->enableKnocking = 1;
    EXPECT_TRUE(burstFrames(*knocked, 5).empty());
    setProperty(knocked, "PointSpriteEmitter", "Knock", b32(0));
    EXPECT_EQ(burstFrames(*knocked, 5), (std::vector<int>{1}));
}

TEST_F(PlayJobs, SeededEmissionDrawsInItsOrder)
{
    auto* emitter = make<TaskEmitterBase>("PointSpriteEmitter");
    emitter->allocateParticles(4);
    emitter->positionRange[0] = 10.0f;
    emitter->positionRange[1] = 20.0f;
    emitter->tileFrameRange[0] = 2;
    emitter->tileFrameRange[1] = 5;
    emitter->particleColor1 = ColorFloat(1.0f, 0.0f, 0.0f, 0.5f);
    // Seeding the engine's random source fixes every value below. Each random property draws in
    // the order listed further down, so adding or reordering a draw changes all of the expected
    // numbers.
    qe::srand(7);
    math::Matrix at;
    // The emitter matrix carries only an x translation of 100; the particle's x is 100 plus its
    // offset on the birth circle.
    at._41 = 100.0f;
    emitter->emit(1, at);
    ASSERT_EQ(emitter->liveParticles().size(), 1u);
    const ParticlePlay& p = *emitter->liveParticles()[0];
    EXPECT_TRUE(p.alive);
    // Cone, side, colour, speed, life, size, birth circle, rotation, tiles: one draw each, in this order.
    EXPECT_FLOAT_EQ(p.position.x, 111.925186f);
    EXPECT_EQ(p.position.y, 0.0f);
    EXPECT_FLOAT_EQ(p.position.z, -6.5369978f);
    EXPECT_FLOAT_EQ(p.velocity.x, -0.0211625155f);
    EXPECT_FLOAT_EQ(p.velocity.y, 11.0742292f);
    EXPECT_FLOAT_EQ(p.velocity.z, 0.004272677f);
    EXPECT_FLOAT_EQ(p.life, 0.842103362f);
    EXPECT_EQ(p.lifeTotal, p.life);
    EXPECT_FLOAT_EQ(p.size, 29.9714661f);
    EXPECT_FLOAT_EQ(p.rotation, 5.31674814f);
    EXPECT_FLOAT_EQ(p.rotationSpeed, 0.0421910807f);
    EXPECT_EQ(p.tileFrame, 4.0f);
    EXPECT_EQ(p.color, ColorFloat(1.0f, 0.0f, 0.0f, 0.5f));  // colour 2 at rate 0.5
    EXPECT_EQ(p.baseAlpha, 0.5f);
    // Every history entry starts at the birth position.
    for (const ParticlePlay::HistoryEntry& entry : p.history) EXPECT_EQ(entry.position, p.position);
    // A full pool launches fewer.
    emitter->emit(10, at);
    EXPECT_EQ(emitter->liveParticles().size(), 4u);
    // A tile range whose span is empty or negative gives its minimum.
    for (const s32 maximum : {4, -20}) {
        emitter->tileFrameRange[0] = 5;
        emitter->tileFrameRange[1] = maximum;
        for (u32 seed = 1; seed <= 8; ++seed) {
            qe::srand(seed);
            emitter->allocateParticles(1);
            emitter->emit(1, at);
            EXPECT_EQ(emitter->liveParticles()[0]->tileFrame, 5.0f) << maximum << " seed " << seed;
        }
    }
}

TEST_F(PlayJobs, CulledEmitterNeitherEmitsNorSteps)
{
    EffectZo* effects = lookFromZ1000();
    struct Case {
        math::Vector3 at;
        b32 cullUpdate;
        size_t live;
    };
    const Case cases[] = {
        {math::Vector3(0.0f, 0.0f, 0.0f), 1, 1},      // in view
        {math::Vector3(0.0f, 0.0f, 5000.0f), 1, 0},   // behind the camera
        {math::Vector3(0.0f, 0.0f, 5000.0f), 0, 1},   // behind, but culling only the drawing
    };
    for (const Case& c : cases) {
        auto* emitter = make<TaskEmitterBase>("PointSpriteEmitter");
        emitter->allocateParticles(4);
        emitter->particleCountRange[0] = emitter->particleCountRange[1] = 1;
        // Only culling the update stops emission: behind the camera with update culling on, no
        // particle is born. With it off, the emitter still emits but is marked not visible.
        emitter->enableCullingUpdate = c.cullUpdate;
        emitter->enableCullingRender = 1;
        emitter->setPos(c.at);
        emitter->update();
        EXPECT_EQ(emitter->liveParticles().size(), c.live) << c.at.z << " " << c.cullUpdate;
        EXPECT_EQ(emitter->visible, c.at.z < 1000.0f ? 1 : 0) << c.at.z;
    }
    delete effects;
    // Clears view 0's camera before TearDown releases it.
    render::setViewCamera(0, nullptr);
}

// The debug display draws nothing while it is off; on, a culling emitter's
// sphere is drawn in its visible or culled colour (0xAARRGGBB 0xff408080 and
// 0xff804040) and every history point of every live particle is marked.
TEST_F(PlayJobs, EmitterDebugDisplayDrawsTheCullingSphereAndTheHistory)
{
    EffectZo* effects = lookFromZ1000();
    beginRecording();
    const auto& primitives = render::getCurrentCommandBuffer()->primitives();

    struct Case {
        math::Vector3 at;
        Color colour;
    };
    const Case cases[] = {
        {math::Vector3(0.0f, 0.0f, 0.0f), Color(0x40, 0x80, 0x80, 0xff)},     // in view
        {math::Vector3(0.0f, 0.0f, 5000.0f), Color(0x80, 0x40, 0x40, 0xff)},  // behind the camera
    };
    for (const Case& c : cases) {
        auto* emitter = make<TaskEmitterBase>("PointSpriteEmitter");
        emitter->enableCullingRender = 1;
        emitter->cullingSphere = {math::Vector3(0.0f, 10.0f, 0.0f), 100.0f};
        emitter->setPos(c.at);
        emitter->update();
        // With the debug display switched off, render adds no primitive at all.
        plays->setDebugDisplay(0);
        const size_t before = primitives.size();
        emitter->render();
        EXPECT_EQ(primitives.size(), before) << "switch off";

        plays->setDebugDisplay(1);
        emitter->render();
        // With it on, each axis gets one ring and one line, both in the colour for visible or
        // culled. Six primitives in all.
        ASSERT_EQ(primitives.size(), before + 6) << c.at.z;
        // The sphere's centre is the emitter position plus the sphere's own offset of (0, 10, 0).
        const math::Vector3 centre = c.at + math::Vector3(0.0f, 10.0f, 0.0f);
        for (s32 axis = 0; axis < 3; ++axis) {
            const render::TagPrimitive* ring = primitives[before + 2 * axis];
            const render::TagPrimitive* line = primitives[before + 2 * axis + 1];
            ASSERT_EQ(ring->kind, render::PrimRing);
            ASSERT_EQ(line->kind, render::PrimLine3D);
            EXPECT_EQ(ring->colour, c.colour) << c.at.z;
            EXPECT_EQ(line->colour, c.colour) << c.at.z;
            EXPECT_EQ(ring->renderFlags, 23u);
            const auto* shape = static_cast<const render::prim::Ring*>(ring->payload);
            EXPECT_EQ(shape->axis, axis);
            EXPECT_EQ(shape->centre, centre);
            EXPECT_FLOAT_EQ(shape->radius, 105.0f);
            EXPECT_FLOAT_EQ(shape->axisScale, 0.025f);
            const auto* segment = static_cast<const render::prim::Line3D*>(line->payload);
            // Each line runs across the sphere along its axis, from +100 to -100 around the
            // centre.
            EXPECT_EQ(segment->start, centre + math::kUnitAxes[axis] * 100.0f);
            EXPECT_EQ(segment->end, centre - math::kUnitAxes[axis] * 100.0f);
        }
    }

    // History points: five per live particle, the particle's size as radius,
    // carried by the emitter when its particles are relative.
    for (const b32 relative : {0, 1}) {
        auto* emitter = make<TaskEmitterBase>("PointSpriteEmitter");
        emitter->allocateParticles(2);
        emitter->isRelativePos = relative;
        emitter->particleCountRange[0] = emitter->particleCountRange[1] = 2;
        emitter->sizeRange[0] = emitter->sizeRange[1] = 30.0f;
        emitter->enableKnocking = 1;
        emitter->knock = 1;
        emitter->update();
        emitter->setPos(math::Vector3(0.0f, 0.0f, 40.0f));
        plays->setDebugDisplay(1);
        size_t before = primitives.size();
        emitter->render();
        // A zero capture time means particles keep no history, so no points are drawn.
        EXPECT_EQ(primitives.size(), before) << "no capture time, no history points";

        emitter->trailCaptureTime = 0.1f;
        before = primitives.size();
        emitter->render();
        // With two live particles the render adds 2 x 5 x 2 primitives; the first is checked as
        // the first particle's oldest-slot sphere.
        ASSERT_EQ(primitives.size(), before + 2 * 5 * 2) << relative;
        const ParticlePlay* first = emitter->liveParticles()[0];
        const render::TagPrimitive* sphere = primitives[before];
        ASSERT_EQ(sphere->kind, render::PrimSphere);
        EXPECT_EQ(sphere->colour, Color(0x00, 0xff, 0xff, 0xff));
        EXPECT_EQ(sphere->renderFlags, 23u);
        const auto* shape = static_cast<const render::prim::Sphere*>(sphere->payload);
        EXPECT_FLOAT_EQ(shape->sphere.radius, first->size);
        // For relative particles the point is moved by the emitter's z of 40, because their stored
        // positions are relative to the emitter.
        EXPECT_EQ(shape->sphere.center.z, first->history[0].position.z + (relative ? 40.0f : 0.0f)) << relative;
        plays->setDebugDisplay(0);
    }
    delete effects;
    render::setViewCamera(0, nullptr);
}

TEST(PlayParticle, AlphaEnvelopeRisesHoldsAndFalls)
{
    struct Case {
        f32 life;
        f32 alpha;
    };
    // lifeTotal 1, fade in and out 0.1 each, base alpha 0.5.
    const Case cases[] = {{1.0f, 0.0f}, {0.95f, 0.25f}, {0.9f, 0.5f}, {0.5f, 0.5f},
                          {0.05f, 0.25f}, {0.02f, 0.1f}};
    for (const Case& c : cases) {
        ParticlePlay p;
        p.alive = 1;
        p.life = c.life;
        p.lifeTotal = 1.0f;
        p.fadeIn = p.fadeOut = 0.1f;
        p.baseAlpha = 0.5f;
        p.velocity = math::kVector3Zero;
        TaskEmitterBase::stepParticle(&p, 1.0f, 0.0f, 0);
        EXPECT_NEAR(p.color.a, c.alpha, 1e-5f) << c.life;
    }
    // Two frames of life: alpha 0 at the first step, the full envelope at the second.
    ParticlePlay brief;
    // A two-frame particle starts at alpha 0, shows its full base alpha on the next step, and is
    // dead after two more steps.
    brief.alive = 1;
    brief.life = brief.lifeTotal = 2.0f / 60.0f;
    brief.fadeIn = brief.fadeOut = 0.1f;
    brief.baseAlpha = 0.8f;
    TaskEmitterBase::stepParticle(&brief, 1.0f, 0.0f, 0);
    EXPECT_EQ(brief.color.a, 0.0f);
    TaskEmitterBase::stepParticle(&brief, 1.0f, 0.0f, 0);
    EXPECT_FLOAT_EQ(brief.color.a, 0.8f);
    TaskEmitterBase::stepParticle(&brief, 1.0f, 0.0f, 0);
    TaskEmitterBase::stepParticle(&brief, 1.0f, 0.0f, 0);
    EXPECT_FALSE(brief.alive);
    // A zero fade is no NaN.
    ParticlePlay sharp;
    sharp.life = sharp.lifeTotal = 1.0f;
    // A zero fade-in on a particle at the start of its life gives alpha 0 instead of dividing by
    // zero.
    sharp.fadeIn = 0.0f;
    TaskEmitterBase::stepParticle(&sharp, 1.0f, 0.0f, 0);
    EXPECT_EQ(sharp.color.a, 0.0f);
}

TEST_F(PlayJobs, RelativeParticlesFollowTheEmitter)
{
    beginRecording();
    for (const b32 relative : {0, 1}) {
        auto* emitter = make<TaskEmitterBase>("PointSpriteEmitter");
        resource::Texture* texture = makeTexture();
        emitter->setTexture(texture);
        texture->release();
        emitter->allocateParticles(1);
        emitter->isRelativePos = relative;
        emitter->speedRange[0] = emitter->speedRange[1] = 0.0f;
        emitter->gravity = 0.0f;
        emitter->enableKnocking = 1;
        emitter->knock = 1;
        emitter->update();  // born at the origin
        // The particle is born at the origin, then the emitter moves to x 50.
        emitter->setPos(math::Vector3(50.0f, 0.0f, 0.0f));
        const size_t before = recorded<SpritePointElement>().size();
        emitter->render();
        const auto drawn = recorded<SpritePointElement>();
        ASSERT_EQ(drawn.size(), before + 1) << relative;
        // A relative particle is drawn at the emitter's offset (x 50), an absolute one where it
        // was born. In both cases the stored position stays 0, so the offset is applied only when
        // drawing.
        EXPECT_EQ(drawn.back()->position.x, relative ? 50.0f : 0.0f) << relative;
        EXPECT_EQ(emitter->liveParticles()[0]->position.x, 0.0f);
    }
}

// --------------------------------------------------------------------- light

TEST_F(PlayJobs, PointLightFollowsItsEmitterOrItsNoise)
{
    auto* emitter = make<TaskEmitterBase>("PointSpriteEmitter");
    emitter->setPos(math::Vector3(10.0f, 0.0f, 0.0f));
    emitter->allocateParticles(2);
    auto* light = make<TaskPlayLightPoint>("LightPoint");
    light->parent = emitter;
    light->basePos = math::Vector3(0.0f, 5.0f, 0.0f);
    light->isSyncEmitterAveragePos = 1;
    light->emitterAveragePosScale = 0.5f;
    light->yPositionNoiseEnable = 1;
    light->noiseTime = 0.3f;

    // No live particle: no sway, and the noise stays off while synchronised.
    light->update();
    // With no live particle the light sits at its base position, without the emitter's x of 10 and
    // without noise, even though height noise is enabled.
    EXPECT_EQ(*light->getPos(), math::Vector3(0.0f, 5.0f, 0.0f));

    math::Matrix at;
    at._41 = 10.0f;
    emitter->speedRange[0] = emitter->speedRange[1] = 0.0f;
    emitter->emit(2, at);
    emitter->liveParticles()[0]->position = math::Vector3(30.0f, 4.0f, 0.0f);
    emitter->liveParticles()[1]->position = math::Vector3(10.0f, 0.0f, 8.0f);
    light->update();
    // Mean of the particles (20, 2, 4) minus the emitter origin (10, 0, 0) gives (10, 2, 4).
    // Scaled by 0.5 that is (5, 1, 2), and adding the base (0, 5, 0) gives (5, 6, 2).
    EXPECT_EQ(*light->getPos(), math::Vector3(5.0f, 6.0f, 2.0f));  // base + (mean - origin) x 0.5

    // Not synchronised: the height noise.
    light->isSyncEmitterAveragePos = 0;
    // The noise is sampled at the time before the update moves it forward.
    const f32 time = light->noiseTime;
    light->update();
    EXPECT_FLOAT_EQ(light->getPos()->y, 5.0f + TaskPlayLightPoint::sampleNoise(light->yPositionNoise, time));
    EXPECT_NE(light->getPos()->y, 5.0f);

    // Colour: times intensity and flicker; alpha unchanged.
    light->colour = ColorFloat(1.0f, 0.5f, 0.25f, 0.75f);
    light->intensity = 2.0f;
    light->noiseFactor = 0.5f;
    // Intensity 2 times flicker 0.5 is a factor of 1, so the colour comes back unchanged, and its
    // alpha is never scaled.
    EXPECT_EQ(light->getColor(), ColorFloat(1.0f, 0.5f, 0.25f, 0.75f));
    EXPECT_EQ(light->priority, 3u);

    // Shadows need the switch and the render setting.
    RenderSettings& settings = *getRenderSettings();
    // The render settings are global, so the value is saved here and restored below.
    const s32 saved = settings.ManyShadow;
    setProperty(light, "LightPoint", "EnableShadow", b32(5));
    EXPECT_EQ(light->shadowEnabled, 1u);
    settings.ManyShadow = 1;
    // The getter reports shadows only when the stored switch (5 was stored as 1) and ManyShadow
    // are both on.
    EXPECT_EQ(getProperty<b32>(light, "LightPoint", "EnableShadow"), 1);
    settings.ManyShadow = 0;
    EXPECT_EQ(getProperty<b32>(light, "LightPoint", "EnableShadow"), 0);
    settings.ManyShadow = saved;
}

// -------------------------------------------------------------------- trails

TEST(PlayTrail, CatmullRomRunsThroughItsInnerPoints)
{
    const math::Vector3 pm1(-1.0f, 0.0f, 0.0f), p0(0.0f, 0.0f, 0.0f), p1(1.0f, 1.0f, 0.0f), p2(2.0f, 1.0f, 0.0f);
    // At t = 0 the curve is at p0 and at t = 1 at p1. These points are symmetric about the middle,
    // so t = 0.5 lands on (0.5, 0.5).
    EXPECT_EQ(TaskPlayTrailBase::catmullRom(pm1, p0, p1, p2, 0.0f), p0);
    const math::Vector3 end = TaskPlayTrailBase::catmullRom(pm1, p0, p1, p2, 1.0f);
    EXPECT_NEAR(end.x, 1.0f, 1e-6f);
    EXPECT_NEAR(end.y, 1.0f, 1e-6f);
    const math::Vector3 mid = TaskPlayTrailBase::catmullRom(pm1, p0, p1, p2, 0.5f);
    EXPECT_NEAR(mid.x, 0.5f, 1e-6f);
    EXPECT_NEAR(mid.y, 0.5f, 1e-6f);
}

TEST_F(PlayJobs, LocatorTrailCapturesEveryThirdFrameAndDrawsFromTheThird)
{
    beginRecording();
    auto* trail = make<TaskPlayTrailLocator>("TrailLocator");
    setProperty(trail, "TrailLocator", "TrailTime", 0.2f);
    setProperty(trail, "TrailLocator", "CaptureRate", 20.0f);
    // A trail time of 0.2 s at 20 captures per second gives a ring of seven slots.
    ASSERT_EQ(trail->captureRing.size(), 7u);
    trail->isBillboard = 0;
    trail->divisionCount = 4;
    std::vector<int> captureFrames;
    std::vector<size_t> drawn;
    for (int frame = 1; frame <= 16; ++frame) {
        // The locator moves 10 along x each frame, so every captured point lies at x 10 or more.
        trail->setPos(math::Vector3(f32(frame) * 10.0f, 0.0f, 0.0f));
        const u32 before = trail->capturedCount;
        trail->capture();
        if (trail->capturedCount > before) captureFrames.push_back(frame);
        const size_t elementsBefore = recorded<QuadElement>().size();
        trail->render();
        drawn.push_back(recorded<QuadElement>().size() - elementsBefore);
    }
    // One capture per 1/20 s: every third frame.
    EXPECT_EQ(captureFrames, (std::vector<int>{4, 7, 10, 13, 16}));
    // One and two captures draw nothing (no spikes from the zeroed ring);
    // three draw one segment of divisionCount samples, each capture one more.
    EXPECT_EQ(drawn, (std::vector<size_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 4, 8, 8, 8, 12}));
    const auto elements = recorded<QuadElement>();
    for (const QuadElement* element : elements) {
        // The strip's v runs from 0.995 to 0.005, slightly inside the texture's edges.
        EXPECT_EQ(element->uvA[1], 0.995f);
        EXPECT_EQ(element->uvB[1], 0.005f);
        EXPECT_GE(element->pointA.x, 10.0f);  // never toward the origin
    }
}

TEST_F(PlayJobs, ParticleTrailDrawsRibbonsBehindLiveParticles)
{
    beginRecording();
    auto* emitter = make<TaskEmitterBase>("PointSpriteEmitter");
    emitter->allocateParticles(2);
    auto* trail = make<TaskPlayTrailParticle>("TrailParticle");
    trail->parent = emitter;
    // setup links the trail to its parent emitter, and lateUpdate copies the trail time into the
    // emitter as its capture time.
    ASSERT_TRUE(trail->setup());
    ASSERT_EQ(trail->getParentEmitter(), emitter);
    trail->lateUpdate();
    EXPECT_EQ(emitter->trailCaptureTime, trail->trailTime);

    math::Matrix at;
    emitter->emit(1, at);
    ParticlePlay& p = *emitter->liveParticles()[0];
    p.size = 1.0f;
    // Fresh particle: no time behind it, no strip.
    trail->render();
    EXPECT_TRUE(recorded<QuadElement>().empty());

    // One point only: its side is zero, it never reads before its first point.
    p.historyTimer = 0.01f;
    p.history[0].interval = 0.0f;
    trail->trailTime = 0.0005f;
    trail->render();
    auto elements = recorded<QuadElement>();
    // A single history point gives one degenerate element, with both sides at the same point,
    // followed by two cut joint elements.
    ASSERT_EQ(elements.size(), 3u);  // the point and two joints
    EXPECT_EQ(elements[0]->pointA, elements[0]->pointB);
    EXPECT_TRUE(elements[1]->cut);
    EXPECT_TRUE(elements[2]->cut);

    // A real history: a strip from 1 (newest) to 0 (oldest) in u, joints after it.
    // Intervals of 1/16 s in steps of 1/128 s: three segments of eight points.
    trail->trailTime = 0.2f;
    trail->divisionCount = 8;
    p.position = math::Vector3(0.0f, 30.0f, 0.0f);
    // The timer and the two filled history intervals are each 1/16 s, 0.1875 s in all, within the
    // 0.2 s trail. At 1/128 s per step, each interval gives 8 points: 3 x 8 = 24 strip elements,
    // with the two joints after them.
    p.historyTimer = 0.0625f;
    p.history[0] = {math::Vector3(0.0f, 20.0f, 0.0f), 0.0625f};
    p.history[1] = {math::Vector3(0.0f, 10.0f, 0.0f), 0.0625f};
    p.history[2] = {math::Vector3(0.0f, 0.0f, 0.0f), 0.0f};
    const size_t before = recorded<QuadElement>().size();
    trail->render();
    elements = recorded<QuadElement>();
    const std::vector<const QuadElement*> strip(elements.begin() + long(before), elements.end() - 2);
    ASSERT_EQ(strip.size(), 24u);
    // The first strip element has u 0 and the last u 1, with v running from 1 to 0 across the
    // width.
    EXPECT_EQ(strip.front()->uvA[0], 0.0f);
    EXPECT_FLOAT_EQ(strip.back()->uvA[0], 1.0f);
    EXPECT_EQ(strip.front()->uvA[1], 1.0f);
    EXPECT_EQ(strip.front()->uvB[1], 0.0f);
    EXPECT_NEAR(strip.front()->pointA.x - strip.front()->pointB.x, 2.0f, 1e-5f);  // width 1 x size 1, both sides
    EXPECT_TRUE(elements.back()->cut);

    // The capture time the trail hands its emitter: a history entry each
    // time a particle's timer passes a third of it (0.2 s: after 5 frames).
    auto* keeper = make<TaskEmitterBase>("PointSpriteEmitter");
    keeper->allocateParticles(1);
    keeper->enableKnocking = 1;
    keeper->knock = 1;
    keeper->trailCaptureTime = 0.2f;
    // After eight updates with a capture time of 0.2, the particle has exactly one history entry,
    // 5/60 s long, and the second slot is still empty.
    for (int frame = 0; frame < 8; ++frame) keeper->update();
    ASSERT_EQ(keeper->liveParticles().size(), 1u);
    const ParticlePlay& kept = *keeper->liveParticles()[0];
    EXPECT_NEAR(kept.history[0].interval, 5.0f / 60.0f, 1e-5f);
    EXPECT_EQ(kept.history[1].interval, 0.0f);

    // The emitter dies: the link goes and nothing more is drawn.
    emitter->kill();
    // Once the parent emitter is killed, the next late update drops the link, and later renders
    // have nothing to draw from.
    trail->lateUpdate();
    EXPECT_EQ(trail->getParentEmitter(), nullptr);
}

// ---------------------------------------------------------------------- ring

TEST_F(PlayJobs, RingScalesSpinsAndScrollsPerSixtiethOfASecond)
{
    struct Case {
        f32 scaleDelta;
        f32 timeScale;
        f32 scale;
    };
    // Per update the scale is scaleDelta raised to the time scale: 0.25^0.5 = 0.5, 1.21^0.5 = 1.1,
    // and anything^0 = 1. Spin and UV scroll grow by speed times time scale.
    const Case cases[] = {{1.0f, 1.0f, 1.0f}, {0.5f, 1.0f, 0.5f}, {0.0f, 1.0f, 0.0f},
                          {0.25f, 0.5f, 0.5f}, {1.21f, 0.5f, 1.1f}, {0.5f, 0.0f, 1.0f}};
    for (const Case& c : cases) {
        auto* ring = make<TaskPrimitiveRing>("RingPrimitive");
        ring->scaleDelta = c.scaleDelta;
        ring->timeScale = c.timeScale;
        ring->rotationSpeed = 1.0f;
        ring->uvScroll[0] = 0.5f;
        ring->update();
        EXPECT_NEAR(ring->innerScale, c.scale, 1e-5f) << c.scaleDelta << " at " << c.timeScale;
        EXPECT_NEAR(ring->outerScale, c.scale, 1e-5f) << c.scaleDelta << " at " << c.timeScale;
        EXPECT_NEAR(ring->spinAngle, c.timeScale, 1e-5f);
        EXPECT_NEAR(ring->uvScrollOffset[0], 0.5f * c.timeScale, 1e-5f);
    }
}

TEST_F(PlayJobs, RingDrawsTwoBandsOfAtLeastThreeSegments)
{
    beginRecording();
    auto* ring = make<TaskPrimitiveRing>("RingPrimitive");
    // A division count of 1 is raised to three segments per band, so each band has four elements,
    // with two cut joint elements between the bands.
    ring->divCount = 1;
    ring->render();
    const auto elements = recorded<QuadElement>(3);
    ASSERT_EQ(elements.size(), 4u + 2u + 4u);
    EXPECT_TRUE(elements[4]->cut);
    EXPECT_TRUE(elements[5]->cut);
    // Band 0 from the inner radius to the middle; the default arc is a half ring.
    EXPECT_NEAR(elements[0]->pointA.x, 200.0f, 1e-3f);
    EXPECT_NEAR(elements[0]->pointB.x, 250.0f, 1e-3f);
    EXPECT_NEAR(elements[3]->pointA.x, -200.0f, 1e-3f);
    EXPECT_NEAR(elements[9]->pointB.x, -300.0f, 1e-3f);
    // The outer band uses the lower half of v, 0.5 to 1.
    EXPECT_EQ(elements[6]->uvA[1], 0.5f);
    EXPECT_EQ(elements[6]->uvB[1], 1.0f);

    // Facing the front without a camera: a quarter turn about X.
    auto* front = make<TaskPrimitiveRing>("RingPrimitive");
    front->keepFront = 1;
    const math::Vector3 point = math::Vector3(0.0f, 0.0f, 100.0f).transformCoord(front->ringMatrix());
    // With no camera to face, keepFront turns the ring a quarter turn about X, so +z 100 maps to y
    // -100.
    EXPECT_NEAR(point.y, -100.0f, 1e-3f);
}

// -------------------------------------------------------------- play files

TEST_F(PlayJobs, PlayWithEveryGameJobTypeSavesAndLoadsBack)
{
    qetest::TempFolder folder;
    auto* resources = new system::Resource();
    ASSERT_TRUE(resources->initWithRoot(folder.path().c_str()));
    auto* original = new resource::Play();
    original->totalLength = 90;
    s32 number = 0;
    for (const GoldenType& golden : goldenTypes()) {
        auto* job = new play::JobData();
        job->number = ++number;
        job->start = number;
        job->length = 60;
        job->type = adapterNamed(golden.name);
        for (const GoldenProperty& row : golden.properties) {
            const TypeInfo::Property* property = job->type->getTypeInfo()->findProperty(row.hash);
            Value value;
            // Every property's first byte is the job's number, so a loaded value can be traced
            // back to its job. The second timeline key differs in the next byte.
            value.bytes[0] = u8(number);
            // Each property gets an initial value, a timeline or both, according to what it takes.
            if (property->takesInitialValue()) job->initialValues.push_back({property, 0, value});
            if (property->takesTimeline()) {
                auto* timeLine = new play::TimeLine(job->type, property, 0);
                timeLine->setKey(0, value, false);
                value.bytes[1] = 1;
                timeLine->setKey(30, value, false);
                job->timeLines.push_back(timeLine);
            }
        }
        ASSERT_TRUE(original->addJob(job));
    }
    ASSERT_TRUE(original->rebuildTree());
    const std::string path = folder.path() + "every.ply";
    ASSERT_TRUE(original->saveFile(path.c_str()));

    diag::Capture capture;
    auto* loaded = resource::load<resource::Play>(path.c_str());
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(capture.failedChecks().empty());
    ASSERT_EQ(loaded->jobs.size(), original->jobs.size());
    for (const auto& [id, job] : original->jobs) {
        const play::JobData* back = loaded->findJob(id);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->type, job->type);
        EXPECT_EQ(back->timeLines.size(), job->timeLines.size()) << job->type->getTypeInfo()->name;
        for (size_t i = 0; i < job->timeLines.size(); ++i) {
            EXPECT_EQ(back->timeLines[i]->getKeyCount(), 2u);
        }
        size_t stored = 0;
        for (const auto& initial : back->initialValues) {
            // Entries with index -1 are skipped; every other loaded initial value must match one
            // that was saved, both in count and in its first byte.
            if (initial.index == -1) continue;
            ++stored;
            EXPECT_EQ(initial.value.bytes[0], u8(id)) << initial.property->key;
        }
        EXPECT_EQ(stored, job->initialValues.size()) << job->type->getTypeInfo()->name;
    }
    const std::string again = folder.path() + "again.ply";
    ASSERT_TRUE(loaded->saveFile(again.c_str()));
    // Saving the loaded play again gives a byte-for-byte copy of the first file.
    EXPECT_EQ(qetest::readFile(path), qetest::readFile(again));
    loaded->release();
    original->release();
    delete resources;
}

}  // namespace
