/*
 * Builds the property tables of eight play job types and hands them to the play system. Each
 * property pairs a key and value type with a getter and a setter that move data between a task and
 * a Value's 16 raw bytes, plus a label and flags. Most properties copy a task field unchanged
 * through writeValue and readValue; the rest clamp, rescale or call a task method on the way in.
 * Each table is filled once, on the first call of its accessor, into an adapter that lives as a
 * function-local static; registerGameJobTypes then adds all eight adapters to the play system.
 */
#include "PlayJobTypes.h"

#include "TaskEmitter.h"
#include "TaskPlayElement.h"
#include "TaskPlayTrail.h"
#include "TaskPrimitiveRing.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

using namespace qe;
using play::JobAdapterT;
using play::JobTypeInfoAdapter;
using play::TypeInfo;
using play::Value;
using task::TaskBase;

namespace playjob {

namespace {

// Short names for the TypeInfo flags; each property below ORs together the ones it carries.
constexpr u32 kStep = TypeInfo::FlagStep;
constexpr u32 kInitial = TypeInfo::FlagInitial;
constexpr u32 kTimeline = TypeInfo::FlagTimeline;
constexpr u32 kNoEffect = TypeInfo::FlagNoEffect;

using Property = TypeInfo::Property;

// The value of a property in its 16 bytes, and back.
template <class Field>
void writeValue(Value* value, const Field& field)
{
    // The field must fit the Value's bytes and be copyable by memcpy, so an oversized or
    // non-trivial field fails at compile time instead of overrunning the buffer.
    static_assert(sizeof(Field) <= sizeof(Value::bytes) && std::is_trivially_copyable_v<Field>);
    *value = Value{};
    // The Value is zeroed first, so the bytes past a short field read as zero rather than whatever
    // an earlier property left there.
    std::memcpy(value->bytes, &field, sizeof(Field));
}

template <class Field>
void readValue(const Value* value, Field& field)
{
    // Only sizeof(Field) bytes are read, so a three-float property fills three floats and ignores
    // the rest of the Value.
    static_assert(sizeof(Field) <= sizeof(Value::bytes) && std::is_trivially_copyable_v<Field>);
    std::memcpy(&field, value->bytes, sizeof(Field));
}

template <class T>
T& as(TaskBase* task)
{
    // An unchecked downcast: the task passed in must be of the type the adapter was built for,
    // because a wrong type is not detected here.
    return *static_cast<T*>(task);
}

// A property that is a plain field of the task, stored unchanged.
template <class T, auto Member>
void getMember(TaskBase* task, s32, Value* value, const Property&)
{
    // The index and Property arguments are ignored, so one getter serves the member whatever slot
    // it is asked for.
    writeValue(value, as<T>(task).*Member);
}

template <class T, auto Member>
void setMember(TaskBase* task, s32, const Value* value, const Property&)
{
    readValue(value, as<T>(task).*Member);
}

template <class T, auto Member>
void field(TypeInfo& type, const char* key, s32 valueType, const char* label, u32 flags)
{
    // Registers a property whose getter and setter are getMember and setMember for the same
    // member, so reading back returns exactly what was written.
    addProperty(type, key, valueType, getMember<T, Member>, setMember<T, Member>, label, flags);
}

// Normalises any nonzero switch to 1, so a stored 5 or -1 reads back as 1.
b32 switchOf(const Value* value) { return value->as<b32>() != 0 ? 1 : 0; }

// Raises zero and negative counts to 1, so 0 and -3 both become 1 while 7 stays 7.
s32 atLeastOne(s32 value) { return value < 1 ? 1 : value; }

// The depth-test bit of an effect parameter's flag word.
b32 depthBit(const render::effect::EffectParameter* parameter)
{
    // A null parameter reads as off rather than being dereferenced.
    return parameter && (parameter->renderFlags & render::effect::RenderDepthTest) ? 1 : 0;
}

void setDepthBit(render::effect::EffectParameter* parameter, b32 on)
{
    if (!parameter) return;
    // Clears the depth-test bit and then sets it only when on is nonzero, leaving every other bit
    // of renderFlags unchanged.
    parameter->renderFlags = (parameter->renderFlags & ~u32(render::effect::RenderDepthTest)) |
                             (on ? u32(render::effect::RenderDepthTest) : 0u);
}

// The rotation of a play Locater as angles about X, Y, Z in degrees.
void getAngles(TaskBase* task, s32, Value* value, const Property&)
{
    // Returns the stored angles, not angles taken back out of the quaternion.
    writeValue(value, as<play::TaskLocater>(task).angles);
}

void setAngles(TaskBase* task, s32, const Value* value, const Property&)
{
    auto& target = as<play::TaskLocater>(task);
    readValue(value, target.angles);
    // The angles are stored first and the quaternion is rebuilt from them, so the rotation and the
    // angles the getter returns stay in step.
    target.setQuat(play::rotationFromAngles(target.angles));
}

template <class T>
JobTypeInfoAdapter& adapterOf(void (*addProperties)(TypeInfo&))
{
    static JobAdapterT<T> adapter;
    // The comma expression runs addProperties once, when this static is first initialised, so
    // later calls for the same T skip it and ignore the function passed in.
    static const bool built = (addProperties(*adapter.getTypeInfo()), true);
    (void)built;
    return adapter;
}

// ---------------------------------------------------------------------------

void addBillboardProperties(TypeInfo& type)
{
    using T = TaskPlayBillboard;
    addProperty(
        type, "TileInfo", play::TypeInt3,
        [](TaskBase* task, s32, Value* value, const Property&) {
            // With no cell animation all three values read as 0.
            const render::ModTiledTexAnim* anim = as<T>(task).cellAnim;
            const s32 info[3] = {anim ? s32(anim->columns) : 0, anim ? s32(anim->rows) : 0,
                                 anim ? s32(anim->frameCount) : 0};
            writeValue(value, info);
        },
        [](TaskBase* task, s32, const Value* value, const Property&) {
            render::ModTiledTexAnim* anim = as<T>(task).cellAnim;
            s32 info[3];
            readValue(value, info);
            // The value has already been read, so with no cell animation the write is dropped
            // without touching the task.
            if (!anim) return;
            // Each of columns, rows and frame count is raised to at least 1, so {0, 3, -2} becomes
            // 1 column, 3 rows and 1 frame.
            anim->setDivision(u32(atLeastOne(info[0])), u32(atLeastOne(info[1])));
            anim->frameCount = u32(atLeastOne(info[2]));
        },
        "タイル(横,縦,フレーム数)", kStep | kInitial | kTimeline);
    // The plain-field entries below store the value in the member unchanged, with no clamping.
    field<T, &T::frame>(type, "FrameLerped", play::TypeF32, "フレーム(補完)", kInitial | kTimeline);
    field<T, &T::frameDelta>(type, "FrameDelta", play::TypeF32, "増加フレーム", kInitial | kTimeline);
    field<T, &T::color>(type, "Color", play::TypeFloat3, "色", kInitial | kTimeline);
    field<T, &T::alpha>(type, "Alpha", play::TypeF32, "アルファ", kInitial | kTimeline);
    field<T, &T::size>(type, "Size", play::TypeF32, "大きさ", kInitial | kTimeline);
    field<T, &T::blendMode>(type, "BlendMode", play::TypeU32, "ブレンドモード", kStep | kInitial);
    addProperty(
        type, "LoopFrame", play::TypeB32,
        [](TaskBase* task, s32, Value* value, const Property&) {
            const render::ModTiledTexAnim* anim = as<T>(task).cellAnim;
            // Reads 0 when there is no cell animation, so the loop switch is off in that case.
            writeValue(value, b32(anim && anim->loop ? 1 : 0));
        },
        [](TaskBase* task, s32, const Value* value, const Property&) {
            // A write without a cell animation is ignored; with one, the loop flag is normalised
            // to 0 or 1.
            if (render::ModTiledTexAnim* anim = as<T>(task).cellAnim) anim->loop = switchOf(value);
        },
        "ループ有効", kStep | kInitial);
    addProperty(
        type, "EnableZTest", play::TypeB32,
        [](TaskBase* task, s32, Value* value, const Property&) { writeValue(value, depthBit(as<T>(task).effectParameter)); },
        [](TaskBase* task, s32, const Value* value, const Property&) {
            // Writes the depth-test bit of the billboard's effect parameter; a null parameter is
            // skipped.
            setDepthBit(as<T>(task).effectParameter, value->as<b32>());
        },
        "ZTest(offで最前面)", kStep | kInitial);
    field<T, &T::randomRotation>(type, "RandomRotation", play::TypeB32, "ランダム回転", kInitial);
}

void addEmitterProperties(TypeInfo& type)
{
    using T = TaskEmitterBase;
    addProperty(
        type, "MaxParticleCount", play::TypeU32,
        [](TaskBase* task, s32, Value* value, const Property&) { writeValue(value, as<T>(task).getPoolCapacity()); },
        [](TaskBase* task, s32, const Value* value, const Property&) {
            // Reading reports the pool's capacity, and writing calls allocateParticles with the
            // requested count instead of storing a field.
            as<T>(task).allocateParticles(value->as<u32>());
        },
        "1.パーティクル最大数", kStep | kInitial);
    field<T, &T::particleCountRange>(type, "ParticleCountRange", play::TypeInt2, "2.パーティクル射出数(r)",
                                     kInitial | kTimeline);
    addProperty(
        type, "IntervalRange", play::TypeInt2, getMember<T, &T::intervalRange>,
        [](TaskBase* task, s32, const Value* value, const Property&) {
            s32 range[2];
            readValue(value, range);
            // Each end of the interval is raised to at least 1 before the cast to u32, so {0, 4}
            // is stored as {1, 4}; reading returns the stored pair.
            for (int i = 0; i < 2; ++i) as<T>(task).intervalRange[i] = u32(atLeastOne(range[i]));
        },
        "3.射出間隔(r)", kInitial | kTimeline);
    field<T, &T::particleDirection>(type, "ParticleDirection", play::TypeFloat3, "4.射出方向XYZ", kInitial | kTimeline);
    field<T, &T::positionRange>(type, "PositionRange", play::TypeFloat3, "5.出現円", kInitial | kTimeline);
    field<T, &T::angleCone>(type, "AngleCone", play::TypeFloat2, "6A.射出角度1(r)", kInitial | kTimeline);
    field<T, &T::angleSide>(type, "AngleSide", play::TypeFloat2, "6B.射出角度2(r)", kInitial | kTimeline);
    field<T, &T::particleColor0>(type, "ParticleColor0", play::TypeFloat4, "7A.粒子色1", kInitial | kTimeline);
    field<T, &T::particleColor1>(type, "ParticleColor1", play::TypeFloat4, "7B.粒子色2", kInitial | kTimeline);
    field<T, &T::colorAppearRate>(type, "ColorAppearRate", play::TypeF32, "7C.粒子色出現レート", kInitial | kTimeline);
    field<T, &T::speedRange>(type, "SpeedRange", play::TypeFloat2, "8.速度(r)", kInitial | kTimeline);
    field<T, &T::lifeRange>(type, "LifeRange", play::TypeFloat2, "9.生存期間(r)", kInitial | kTimeline);
    field<T, &T::sizeRange>(type, "SizeRange", play::TypeFloat2, "10.サイズ(r)", kInitial | kTimeline);
    field<T, &T::rotationInitial>(type, "RotationInital", play::TypeFloat2, "11.初期回転角(r)", kInitial | kTimeline);
    field<T, &T::rotationRange>(type, "RotationRange", play::TypeFloat2, "12.回転速度(r)", kInitial | kTimeline);
    field<T, &T::sizeAtten>(type, "SizeAtten", play::TypeF32, "13.サイズ変化", kInitial | kTimeline);
    field<T, &T::speedAtten>(type, "SpeedAtten", play::TypeF32, "14.速度変化", kInitial | kTimeline);
    field<T, &T::alphaFadeIn>(type, "AlphaFadeIn", play::TypeF32, "15.アルファフェードイン", kInitial | kTimeline);
    field<T, &T::alphaFadeOut>(type, "AlphaFadeOut", play::TypeF32, "16.アルファフェードアウト", kInitial | kTimeline);
    field<T, &T::gravity>(type, "Gravity", play::TypeF32, "17.重力加速度", kInitial | kTimeline);
    field<T, &T::blendMode>(type, "BlendMode", play::TypeU32, "18.ブレンドモード", kStep | kInitial);
    addProperty(
        type, "TaskPosition", play::TypeFloat3,
        [](TaskBase* task, s32, Value* value, const Property&) { writeValue(value, *as<T>(task).getPos()); },
        [](TaskBase* task, s32, const Value* value, const Property&) {
            // The position goes through setPos, and the getter copies what getPos points at.
            as<T>(task).setPos(value->as<math::Vector3>());
        },
        "19.エミッタ位置", kInitial | kTimeline);
    addProperty(
        type, "TileInfo", play::TypeInt4,
        [](TaskBase* task, s32, Value* value, const Property&) {
            const T& emitter = as<T>(task);
            const render::ModTiledTexAnim* anim = emitter.cellAnim;
            const s32 info[4] = {anim ? s32(anim->columns) : 0, anim ? s32(anim->rows) : 0,
                                 s32(emitter.tileFrameCount), 0};
            writeValue(value, info);
        },
        [](TaskBase* task, s32, const Value* value, const Property&) {
            T& emitter = as<T>(task);
            s32 info[4];
            readValue(value, info);
            // tileFrameCount is stored before the null check, so it takes effect even when there
            // is no cell animation.
            emitter.tileFrameCount = u32(info[2]);
            if (!emitter.cellAnim) return;
            emitter.cellAnim->setDivision(u32(atLeastOne(info[0])), u32(atLeastOne(info[1])));
            // The animation's frame count becomes columns times rows as read back after
            // setDivision, and at least 1; info[2] goes only to tileFrameCount and info[3] is not
            // used.
            emitter.cellAnim->frameCount = std::max(1u, emitter.cellAnim->columns * emitter.cellAnim->rows);
        },
        "20.タイル(横)(縦)(フレーム数)", kStep | kInitial);
    addProperty(
        type, "TileFrameRange", play::TypeInt2, getMember<T, &T::tileFrameRange>,
        [](TaskBase* task, s32, const Value* value, const Property&) {
            s32 range[2];
            readValue(value, range);
            // Ends below 1 are stored as 0 rather than 1, so {-2, 5} becomes {0, 5}.
            for (int i = 0; i < 2; ++i) as<T>(task).tileFrameRange[i] = range[i] < 1 ? 0 : range[i];
        },
        "21.初期タイルフレーム(r)", kInitial | kTimeline);
    addProperty(
        type, "TileFrameDeltaRange", play::TypeFloat2, getMember<T, &T::tileFrameDeltaRange>,
        [](TaskBase* task, s32, const Value* value, const Property&) {
            f32 range[2];
            readValue(value, range);
            // Negative ends become 0; a NaN also fails the comparison and becomes 0.
            for (int i = 0; i < 2; ++i) as<T>(task).tileFrameDeltaRange[i] = range[i] > 0.0f ? range[i] : 0.0f;
        },
        "22.タイル進行(r)", kInitial | kTimeline);
    field<T, &T::enableKnocking>(type, "EnableKnocking", play::TypeB32, "23.打ち出し有効", kStep | kInitial | kTimeline);
    field<T, &T::colorGlobal>(type, "ColorGlobal", play::TypeFloat4, "24.全体色", kInitial | kTimeline);
    // Knock is a trigger: reading always gives 0, and any write, even of 0, sets knock to 1.
    addProperty(
        type, "Knock", play::TypeB32,
        [](TaskBase*, s32, Value* value, const Property&) { writeValue(value, b32(0)); },
        [](TaskBase* task, s32, const Value*, const Property&) { as<T>(task).knock = 1; }, "打ち出しキー",
        kStep | kTimeline);
    field<T, &T::enableCullingUpdate>(type, "EnableCullingUpdate", play::TypeB32, "カリング有効(更新)",
                                      kStep | kInitial | kTimeline);
    field<T, &T::enableCullingRender>(type, "EnableCullingRender", play::TypeB32, "カリング有効(描画)",
                                      kStep | kInitial | kTimeline);
    // The culling sphere is edited as two separate properties, the centre here and the radius
    // below, each copied raw.
    addProperty(
        type, "CullingOffset", play::TypeFloat3,
        [](TaskBase* task, s32, Value* value, const Property&) { writeValue(value, as<T>(task).cullingSphere.center); },
        [](TaskBase* task, s32, const Value* value, const Property&) {
            readValue(value, as<T>(task).cullingSphere.center);
        },
        "カリングオフセット", kInitial | kTimeline);
    addProperty(
        type, "CullingRadius", play::TypeF32,
        [](TaskBase* task, s32, Value* value, const Property&) { writeValue(value, as<T>(task).cullingSphere.radius); },
        [](TaskBase* task, s32, const Value* value, const Property&) {
            readValue(value, as<T>(task).cullingSphere.radius);
        },
        "カリング半径", kInitial | kTimeline);
    field<T, &T::isRelativePos>(type, "IsRelativePos", play::TypeB32, "完全追尾モード", kStep | kInitial);
    field<T, &T::zTest>(type, "ZTest", play::TypeB32, "深度テスト", kStep | kInitial);
}

void addLightPointProperties(TypeInfo& type)
{
    using T = TaskPlayLightPoint;
    addProperty(
        type, "Color", play::TypeFloat3,
        [](TaskBase* task, s32, Value* value, const Property&) {
            // Only red, green and blue are exposed; the colour's alpha is left as it is on write.
            const ColorFloat& colour = as<T>(task).colour;
            const f32 rgb[3] = {colour.r, colour.g, colour.b};
            writeValue(value, rgb);
        },
        [](TaskBase* task, s32, const Value* value, const Property&) {
            f32 rgb[3];
            readValue(value, rgb);
            ColorFloat& colour = as<T>(task).colour;
            colour.r = rgb[0];
            colour.g = rgb[1];
            colour.b = rgb[2];
        },
        "ライト色", kInitial | kTimeline);
    field<T, &T::intensity>(type, "Intensity", play::TypeF32, "輝度", kInitial | kTimeline);
    addProperty(
        type, "Attenuation", play::TypeFloat3,
        [](TaskBase* task, s32, Value* value, const Property&) {
            const T& light = as<T>(task);
            // Linear and quadratic terms are shown scaled up, so a linear 0.002 reads as 2 and a
            // quadratic 0.00003 reads as 3; the setter divides by the same factors.
            const f32 shown[3] = {light.attenuationConstant, light.attenuationLinear * 1000.0f,
                                  light.attenuationQuadratic * 100000.0f};
            writeValue(value, shown);
        },
        [](TaskBase* task, s32, const Value* value, const Property&) {
            f32 shown[3];
            readValue(value, shown);
            T& light = as<T>(task);
            light.attenuationConstant = shown[0];
            light.attenuationLinear = shown[1] / 1000.0f;
            light.attenuationQuadratic = shown[2] / 100000.0f;
        },
        "ライト減衰", kInitial | kTimeline);
    field<T, &T::basePos>(type, "BasePos", play::TypeFloat3, "位置ずらし", kInitial | kTimeline);
    addProperty(
        type, "IsActive", play::TypeB32,
        [](TaskBase* task, s32, Value* value, const Property&) { writeValue(value, b32(as<T>(task).enabled)); },
        [](TaskBase* task, s32, const Value* value, const Property&) { as<T>(task).enabled = u32(switchOf(value)); },
        "有効フラグ", kStep | kInitial | kTimeline);
    addProperty(
        type, "EnableShadow", play::TypeB32,
        [](TaskBase* task, s32, Value* value, const Property&) {
            // Reading goes through isShadowEnabled(), while writing sets shadowEnabled directly.
            writeValue(value, b32(as<T>(task).isShadowEnabled() ? 1 : 0));
        },
        [](TaskBase* task, s32, const Value* value, const Property&) {
            as<T>(task).shadowEnabled = u32(switchOf(value));
        },
        "シャドウ有効", kStep | kInitial | kTimeline);
    addProperty(
        type, "Priority", play::TypeS32,
        [](TaskBase* task, s32, Value* value, const Property&) { writeValue(value, s32(as<T>(task).priority)); },
        [](TaskBase* task, s32, const Value* value, const Property&) {
            const s32 priority = value->as<s32>();
            // Priorities below 1 are stored as 0, so -3 becomes 0 and 5 stays 5.
            as<T>(task).priority = u32(priority < 1 ? 0 : priority);
        },
        "優先度", kStep | kInitial | kTimeline);
    field<T, &T::isSyncEmitterAveragePos>(type, "IsSyncEmitterAveragePos", play::TypeB32, "親エミッタ揺れ同期",
                                          kStep | kInitial | kTimeline);
    field<T, &T::emitterAveragePosScale>(type, "EmitterAveragePosScale", play::TypeF32, "親エミッタ揺れスケール",
                                         kInitial | kTimeline);
    field<T, &T::intensityNoiseEnable>(type, "IntensityNoiseEnable", play::TypeB32, "輝度揺らし有効",
                                       kStep | kInitial | kTimeline);
    field<T, &T::yPositionNoiseEnable>(type, "YPositionNoiseEnable", play::TypeB32, "位置揺らし有効",
                                       kStep | kInitial | kTimeline);
    field<T, &T::intensityNoise>(type, "IntensityNoise", play::TypeFloat4, "輝度揺らし(速度)(最小)(最大)",
                                 kInitial | kTimeline);
    field<T, &T::yPositionNoise>(type, "YPositionNoise", play::TypeFloat4, "位置揺らし(速度)(最小)(最大)",
                                 kInitial | kTimeline);
}

void addSprite2DProperties(TypeInfo& type)
{
    using T = TaskPlaySprite2D;
    using screen::GraphParam;
    field<T, &T::layer>(type, "Layer", play::TypeS32, "描画レイヤー", kStep | kInitial);
    // Each screen-space property below copies a member of graph raw, with no clamping.
    addProperty(
        type, "PosScreen", play::TypeInt2,
        [](TaskBase* task, s32, Value* value, const Property&) { writeValue(value, as<T>(task).graph.pos); },
        [](TaskBase* task, s32, const Value* value, const Property&) { readValue(value, as<T>(task).graph.pos); },
        "スクリーン位置", kInitial | kTimeline);
    addProperty(
        type, "Size", play::TypeInt2,
        [](TaskBase* task, s32, Value* value, const Property&) { writeValue(value, as<T>(task).graph.size); },
        [](TaskBase* task, s32, const Value* value, const Property&) { readValue(value, as<T>(task).graph.size); },
        "スプライトサイズ", kInitial | kTimeline);
    addProperty(
        type, "UVOffset", play::TypeFloat2,
        [](TaskBase* task, s32, Value* value, const Property&) { writeValue(value, as<T>(task).graph.uvOffset); },
        [](TaskBase* task, s32, const Value* value, const Property&) { readValue(value, as<T>(task).graph.uvOffset); },
        "UV位置", kInitial | kTimeline);
    addProperty(
        type, "UVSize", play::TypeFloat2,
        [](TaskBase* task, s32, Value* value, const Property&) { writeValue(value, as<T>(task).graph.uvSize); },
        [](TaskBase* task, s32, const Value* value, const Property&) { readValue(value, as<T>(task).graph.uvSize); },
        "UVサイズ", kInitial | kTimeline);
    addProperty(
        type, "Color", play::TypeFloat4,
        [](TaskBase* task, s32, Value* value, const Property&) { writeValue(value, as<T>(task).graph.color); },
        [](TaskBase* task, s32, const Value* value, const Property&) { readValue(value, as<T>(task).graph.color); },
        "色", kInitial | kTimeline);
    addProperty(
        type, "RotationAngle", play::TypeF32,
        [](TaskBase* task, s32, Value* value, const Property&) { writeValue(value, as<T>(task).rotationDegrees); },
        [](TaskBase* task, s32, const Value* value, const Property&) {
            T& sprite = as<T>(task);
            sprite.rotationDegrees = value->as<f32>();
            // Degrees are kept for the getter and converted to radians for graph.rotation by
            // pi/180, so 90 degrees becomes about 1.5708.
            sprite.graph.rotation = sprite.rotationDegrees * 0.017453292f;
        },
        "回転角度", kInitial | kTimeline);
    addProperty(
        type, "RotationCenter", play::TypeFloat2,
        [](TaskBase* task, s32, Value* value, const Property&) { writeValue(value, as<T>(task).graph.rotCenter); },
        [](TaskBase* task, s32, const Value* value, const Property&) {
            readValue(value, as<T>(task).graph.rotCenter);
        },
        "回転中心", kInitial | kTimeline);
}

// "DepthTest", "Color" and "DivisionCount" of both trails.
template <class T>
void addDepthTest(TypeInfo& type)
{
    // Unlike the billboard's direct bit edit, depth test here goes through the trail's
    // getDepthTest and setDepthTest.
    addProperty(
        type, "DepthTest", play::TypeB32,
        [](TaskBase* task, s32, Value* value, const Property&) { writeValue(value, as<T>(task).getDepthTest()); },
        [](TaskBase* task, s32, const Value* value, const Property&) {
            as<T>(task).setDepthTest(value->as<b32>());
        },
        "Zテスト", kStep | kInitial);
}

template <class T>
void addTrailColor(TypeInfo& type)
{
    // Reading copies the color member raw, while writing passes the four floats to setColor.
    addProperty(
        type, "Color", play::TypeFloat4, getMember<T, &T::color>,
        [](TaskBase* task, s32, const Value* value, const Property&) {
            f32 rgba[4];
            readValue(value, rgba);
            as<T>(task).setColor(rgba);
        },
        "全体色", kInitial | kTimeline);
}

template <class T>
void addDivisionCount(TypeInfo& type, u32 flags)
{
    // Reading copies divisionCount raw; writing goes through setDivisionCount. The flags differ by
    // trail: the locator's also carries kTimeline.
    addProperty(
        type, "DivisionCount", play::TypeU32, getMember<T, &T::divisionCount>,
        [](TaskBase* task, s32, const Value* value, const Property&) {
            as<T>(task).setDivisionCount(value->as<u32>());
        },
        "分割数", flags);
}

void addTrailParticleProperties(TypeInfo& type)
{
    using T = TaskPlayTrailParticle;
    // The particle trail applies a new time through setTrailTime and accepts it from the timeline
    // too.
    addProperty(
        type, "TrailTime", play::TypeF32, getMember<T, &T::trailTime>,
        [](TaskBase* task, s32, const Value* value, const Property&) { as<T>(task).setTrailTime(value->as<f32>()); },
        "軌跡時間", kInitial | kTimeline);
    field<T, &T::trailWidth>(type, "TrailWidth", play::TypeF32, "軌跡幅", kInitial | kTimeline);
    addDivisionCount<T>(type, kStep | kInitial);
    addDepthTest<T>(type);
    field<T, &T::particleColorRGB>(type, "ParticleColorRGB", play::TypeB32, "親色連動(RGB)", kStep | kInitial);
    field<T, &T::particleColorA>(type, "ParticleColorA", play::TypeB32, "親色連動(A)", kStep | kInitial);
    addTrailColor<T>(type);
}

void addTrailLocatorProperties(TypeInfo& type)
{
    using T = TaskPlayTrailLocator;
    field<T, &T::enableTrail>(type, "EnableTrail", play::TypeB32, "軌跡有効", kStep | kTimeline);
    // The locator trail sets its time through setTrailTimeAndResize, and only as an initial value.
    addProperty(
        type, "TrailTime", play::TypeF32, getMember<T, &T::trailTime>,
        [](TaskBase* task, s32, const Value* value, const Property&) {
            as<T>(task).setTrailTimeAndResize(value->as<f32>());
        },
        "軌跡時間", kInitial);
    // The capture rate is read raw and written through setCaptureRate, as an initial value only.
    addProperty(
        type, "CaptureRate", play::TypeF32, getMember<T, &T::captureRate>,
        [](TaskBase* task, s32, const Value* value, const Property&) { as<T>(task).setCaptureRate(value->as<f32>()); },
        "キャプチャFPS", kInitial);
    addDivisionCount<T>(type, kStep | kInitial | kTimeline);
    addDepthTest<T>(type);
    field<T, &T::trailWidth>(type, "TrailWidth", play::TypeF32, "軌跡幅", kInitial | kTimeline);
    field<T, &T::isBillboard>(type, "IsBillboard", play::TypeB32, "ビルボード", kInitial);
    field<T, &T::trailJoint>(type, "TrailJoint", play::TypeB32, "ジョイント追従", kInitial);
    field<T, &T::jointNumber>(type, "JointNumber", play::TypeS32, "ジョイント番号", kInitial);
    field<T, &T::jointOffset>(type, "JointOffset", play::TypeFloat3, "ジョイント位置", kInitial | kTimeline);
    field<T, &T::trailVector>(type, "TrailVector", play::TypeFloat3, "軌跡ライン", kInitial | kTimeline);
    addTrailColor<T>(type);
}

void addRingProperties(TypeInfo& type)
{
    using T = TaskPrimitiveRing;
    field<T, &T::divCount>(type, "DivCount", play::TypeU32, "分割数", kInitial | kTimeline);
    field<T, &T::radiusRing>(type, "RadiusRing", play::TypeFloat2, "半径(内径,外径)", kInitial | kTimeline);
    field<T, &T::centerRatio>(type, "CenterRatio", play::TypeF32, "中央比率", kInitial | kTimeline);
    field<T, &T::angleBeginWith>(type, "AngleBeginWith", play::TypeFloat2, "円角度(始点, 幅)", kInitial | kTimeline);
    field<T, &T::height>(type, "Height", play::TypeFloat2, "高さ(下, 上)", kInitial | kTimeline);
    field<T, &T::color>(type, "Color", play::TypeFloat4, "色", kInitial | kTimeline);
    field<T, &T::rotationSpeed>(type, "RotationSpeed", play::TypeF32, "回転速度", kInitial | kTimeline);
    field<T, &T::scaleDelta>(type, "ScaleDelta", play::TypeF32, "拡大率", kInitial | kTimeline);
    // getAngles and setAngles cast to play::TaskLocater, so this entry relies on the ring task
    // being one.
    addProperty(type, "RotationXYZ", play::TypeFloat3, getAngles, setAngles, "ローテーション(XYZ)",
                kInitial | kTimeline);
    field<T, &T::keepFront>(type, "KeepFront", play::TypeB32, "常に前面を向く", kInitial);
    field<T, &T::uvScroll>(type, "UVScroll", play::TypeFloat2, "UVスクロール", kInitial | kTimeline);
}

void addSoundEffectProperties(TypeInfo& type)
{
    // PlaySimple is a trigger: reading gives 0 and writing plays the written sound number at
    // volume 1.0 with loop 0; it alone carries kNoEffect.
    addProperty(
        type, "PlaySimple", play::TypeU32, [](TaskBase*, s32, Value* value, const Property&) { writeValue(value, u32(0)); },
        [](TaskBase*, s32, const Value* value, const Property&) {
            TaskPlaySE::playSoundEffect(value->as<u32>(), 1.0f, 0);
        },
        "単発再生", kNoEffect | kStep | kTimeline);
    addProperty(
        type, "PlayEx", play::TypeInt3,
        [](TaskBase*, s32, Value* value, const Property&) {
            // Reading gives the default request: sound 0, volume 100, loop 0.
            const s32 shown[3] = {0, 100, 0};
            writeValue(value, shown);
        },
        [](TaskBase*, s32, const Value* value, const Property&) {
            s32 request[3];
            readValue(value, request);
            // The volume is a percentage, so 100 plays at 1.0 and 50 at 0.5.
            TaskPlaySE::playSoundEffect(u32(request[0]), f32(request[1]) / 100.0f, request[2]);
        },
        "単発(num,vol,loop)", kStep | kTimeline);
}

}  // namespace

// Each accessor returns the same adapter on every call, with its properties added only on the
// first.
JobTypeInfoAdapter& billboardJobType() { return adapterOf<TaskPlayBillboard>(addBillboardProperties); }
JobTypeInfoAdapter& emitterJobType() { return adapterOf<TaskEmitterBase>(addEmitterProperties); }
JobTypeInfoAdapter& lightPointJobType() { return adapterOf<TaskPlayLightPoint>(addLightPointProperties); }
JobTypeInfoAdapter& sprite2DJobType() { return adapterOf<TaskPlaySprite2D>(addSprite2DProperties); }
JobTypeInfoAdapter& trailParticleJobType() { return adapterOf<TaskPlayTrailParticle>(addTrailParticleProperties); }
JobTypeInfoAdapter& trailLocatorJobType() { return adapterOf<TaskPlayTrailLocator>(addTrailLocatorProperties); }
JobTypeInfoAdapter& ringJobType() { return adapterOf<TaskPrimitiveRing>(addRingProperties); }
JobTypeInfoAdapter& soundEffectJobType() { return adapterOf<TaskPlaySE>(addSoundEffectProperties); }

// Returns true only when every adapter was added.
bool registerGameJobTypes(system::Play& plays)
{
    bool all = true;
    for (JobTypeInfoAdapter* adapter :
         {&billboardJobType(), &emitterJobType(), &lightPointJobType(), &sprite2DJobType(), &trailParticleJobType(),
          &trailLocatorJobType(), &ringJobType(), &soundEffectJobType()}) {
        // addJobType is called before all is tested, so every adapter is still offered after an
        // earlier one fails; with the operands swapped, the && would skip the rest.
        all = plays.addJobType(*adapter) && all;
    }
    return all;
}

}  // namespace playjob
