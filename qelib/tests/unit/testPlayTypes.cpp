// Value types of play properties, their interpolators, property tables and
// timelines.
#include "qeDebug.h"
#include "qeMath.h"
#include "qePlay.h"
#include "qePlayJob.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace qe;
using namespace qe::play;

namespace {

// Copies a fixed array of parts into the leading bytes of a Value, so vector types such as FLOAT3
// or INT4 can be written as braced lists. A braced list can only deduce T(&)[N], so it comes here,
// while plain scalars go to Value::of below.
template <class T, size_t N>
Value valueOf(const T (&parts)[N])
{
    Value value;
    std::memcpy(value.bytes, parts, sizeof(parts));
    return value;
}

template <class T>
Value valueOf(T single)
{
    return Value::of(single);
}

TEST(PlayNameHash, IsSignedCharFnv1)
{
    EXPECT_EQ(hashName(""), 2166136261u);
    // Values stored in play files: they must never change.
    EXPECT_EQ(hashName("Locater"), 0xba5ac55bu);
    EXPECT_EQ(hashName("Model"), 0x90347e14u);
    EXPECT_EQ(hashName("qe::f32"), 0xc7dd1814u);
    EXPECT_EQ(hashName("RotationXYZ"), 0x32b4071cu);
    // Bytes above 127 are sign-extended before the XOR.
    EXPECT_EQ(hashName("位置"), 0xe8ea7d45u);
    EXPECT_EQ(hashName("\xE3"), (2166136261u * 16777619u) ^ 0xFFFFFFE3u);
}

// Checks every index from 0 to ValueTypeCount-1 against the list in order. The same indices are
// the type arguments passed to interpolate and addProperty further down.
TEST(PlayValueTypes, TableOfNineteen)
{
    const struct {
        const char* name;
        u32 size;
    } expected[ValueTypeCount] = {
        {"qe::s8", 1},     {"qe::s16", 2},    {"qe::s32", 4},    {"qe::s64", 8},
        {"qe::u8", 1},     {"qe::u16", 2},    {"qe::u32", 4},    {"qe::u64", 8},
        {"qe::f32", 4},    {"qe::f64", 8},    {"qe::B32", 4},    {"qe::FLOAT2", 8},
        {"qe::FLOAT3", 12}, {"qe::FLOAT4", 16}, {"qe::math::QUATERNION", 16}, {"qe::UBYTE4", 4},
        {"qe::INT2", 8},   {"qe::INT3", 12},  {"qe::INT4", 16},
    };
    for (s32 i = 0; i < ValueTypeCount; ++i) {
        SCOPED_TRACE(i);
        const TypeInfo* type = getPrimitiveTypeInfo(i);
        ASSERT_NE(type, nullptr);
        EXPECT_STREQ(type->name, expected[i].name);
        EXPECT_EQ(type->size, expected[i].size);
        EXPECT_EQ(type->index, i);
        EXPECT_EQ(type->nameHash, hashName(expected[i].name));
        // Each factory hands back a heap block, which the test releases with std::free.
        void* block = type->factory();
        ASSERT_NE(block, nullptr);
        std::free(block);
    }
    // The capture keeps failed checks in call order. Each out-of-range lookup adds the same range
    // message and returns nullptr. interpolate with type -1 returns false and adds its own
    // message.
    diag::Capture capture;
    EXPECT_EQ(getPrimitiveTypeInfo(ValueTypeCount), nullptr);
    EXPECT_EQ(getPrimitiveTypeInfo(-1), nullptr);
    Value out;
    EXPECT_FALSE(interpolate(-1, &out, out, out, 0.5f));
    EXPECT_EQ(capture.failedChecks(),
              (std::vector<std::string>{"タイプ範囲が不正", "タイプ範囲が不正", "type cound not be 'NonPrim'"}));
}

// The integer scalar rows match from plus the offset truncated toward zero: 10 to 5 at 0.5 gives
// 10 + trunc(-2.5) = 8, and -128 to 127 gives -128 + trunc(127.5) = -1. The UBYTE4 row does the
// same per byte. The INT vector rows instead expect the blended value truncated, so 10 to 5 gives
// 7. For B32 going 0 to 1, the result turns to 1 only from x = 0.5.
TEST(PlayValueTypes, Interpolators)
{
    math::QUATERNION quarterZ;
    quarterZ.rotationAxis(math::AXIS_Z, 1.5707963f);
    math::QUATERNION eighthZ;
    eighthZ.rotationAxis(math::AXIS_Z, 0.78539816f);
    const struct Case {
        s32 type;
        Value from, to;
        f32 x;
        Value expected;
    } cases[] = {
        {TypeS8, valueOf(s8(10)), valueOf(s8(5)), 0.5f, valueOf(s8(8))},
        {TypeS8, valueOf(s8(-128)), valueOf(s8(127)), 0.5f, valueOf(s8(-1))},
        {TypeS16, valueOf(s16(100)), valueOf(s16(-100)), 0.25f, valueOf(s16(50))},
        {TypeS32, valueOf(s32(10)), valueOf(s32(5)), 0.5f, valueOf(s32(8))},
        {TypeS32, valueOf(s32(10)), valueOf(s32(5)), 0.0f, valueOf(s32(10))},
        {TypeS64, valueOf(s64(0)), valueOf(s64(1) << 40), 0.5f, valueOf(s64(1) << 39)},
        {TypeU8, valueOf(u8(10)), valueOf(u8(5)), 0.5f, valueOf(u8(8))},
        {TypeU8, valueOf(u8(250)), valueOf(u8(10)), 0.5f, valueOf(u8(130))},
        {TypeU16, valueOf(u16(0)), valueOf(u16(65535)), 0.5f, valueOf(u16(32767))},
        {TypeU32, valueOf(u32(10)), valueOf(u32(5)), 0.5f, valueOf(u32(8))},
        {TypeU64, valueOf(u64(10)), valueOf(u64(5)), 0.5f, valueOf(u64(8))},
        {TypeF32, valueOf(1.0f), valueOf(3.0f), 0.25f, valueOf(1.5f)},
        {TypeF64, valueOf(1.0), valueOf(3.0), 0.25f, valueOf(1.5)},
        {TypeB32, valueOf(s32(0)), valueOf(s32(1)), 0.49f, valueOf(s32(0))},
        {TypeB32, valueOf(s32(0)), valueOf(s32(1)), 0.5f, valueOf(s32(1))},
        {TypeB32, valueOf(s32(1)), valueOf(s32(0)), 0.99f, valueOf(s32(1))},
        {TypeFloat2, valueOf({0.0f, 10.0f}), valueOf({10.0f, 0.0f}), 0.5f, valueOf({5.0f, 5.0f})},
        {TypeFloat3, valueOf({0.0f, 1.0f, 2.0f}), valueOf({4.0f, 1.0f, -2.0f}), 0.25f, valueOf({1.0f, 1.0f, 1.0f})},
        {TypeFloat4, valueOf({0.0f, 0.0f, 0.0f, 8.0f}), valueOf({8.0f, 4.0f, 2.0f, 0.0f}), 0.5f,
         valueOf({4.0f, 2.0f, 1.0f, 4.0f})},
        {TypeUByte4, valueOf({u8(0), u8(255), u8(10), u8(200)}), valueOf({u8(255), u8(0), u8(5), u8(200)}), 0.5f,
         valueOf({u8(127), u8(128), u8(8), u8(200)})},
        {TypeInt2, valueOf({10, 10}), valueOf({5, 5}), 0.5f, valueOf({7, 7})},
        {TypeInt3, valueOf({-10, 0, 3}), valueOf({10, 1, 3}), 0.5f, valueOf({0, 0, 3})},
        {TypeInt4, valueOf({0, 0, 0, 0}), valueOf({3, -3, 100, -100}), 0.5f, valueOf({1, -1, 50, -50})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(getPrimitiveTypeInfo(c.type)->name + std::string(" x=") + std::to_string(c.x));
        Value out;
        // The output is pre-filled with 0xCD so that a lane the interpolator never wrote fails the
        // compare. Only the type's size bytes are compared, because bytes past that are not part
        // of the value.
        std::memset(out.bytes, 0xCD, sizeof(out.bytes));
        ASSERT_TRUE(interpolate(c.type, &out, c.from, c.to, c.x));
        const u32 size = getPrimitiveTypeInfo(c.type)->size;
        EXPECT_EQ(0, std::memcmp(out.bytes, c.expected.bytes, size));
    }

    // Quaternions take the spherical path: half of a quarter turn is an eighth.
    Value out;
    // Slerp is not bit-exact, so only the z and w components, the ones a rotation about Z sets,
    // are compared within a tolerance.
    ASSERT_TRUE(interpolate(TypeQuaternion, &out, Value::of(math::kQuaternionIdentity), Value::of(quarterZ), 0.5f));
    const math::QUATERNION half = out.as<math::QUATERNION>();
    EXPECT_NEAR(half.z, eighthZ.z, 1e-6f);
    EXPECT_NEAR(half.w, eighthZ.w, 1e-6f);
}

// A task that records every value its one property receives.
class RecordingTask : public task::TaskBase {
public:
    static constexpr const char* JobTypeName = "RecordingTask";
    // Adds nothing, so this task type reports no resource kinds.
    static void listResourceKinds(std::vector<JobTypeInfoAdapter::ResourceKind>&) {}
    // recordValue appends to this in the order the timeline delivers values.
    std::vector<f32> received;
};

// Write callback for both test properties. It reads the value as f32 and appends it, ignoring the
// index and the property.
void recordValue(task::TaskBase* task, s32, const Value* value, const TypeInfo::Property&)
{
    static_cast<RecordingTask*>(task)->received.push_back(value->as<f32>());
}

// Read callback that does nothing. Registration takes one, but these tests only write.
void readNothing(task::TaskBase*, s32, Value*, const TypeInfo::Property&) {}

class PlayTimeLine : public ::testing::Test {
protected:
    // Registers two f32 timeline properties. Size interpolates between keys. Event also carries
    // FlagStep, so it holds each key's value and fires keys rather than blending them.
    PlayTimeLine()
    {
        addProperty(*adapter.getTypeInfo(), "Size", TypeF32, readNothing, recordValue, "サイズ", TypeInfo::FlagTimeline);
        addProperty(*adapter.getTypeInfo(), "Event", TypeF32, readNothing, recordValue, "イベント",
                    TypeInfo::FlagTimeline | TypeInfo::FlagStep);
    }
    // Finds the property by name hash and dereferences it without a null check, so only the two
    // registered names may be passed.
    const TypeInfo::Property& property(const char* key) { return *adapter.getTypeInfo()->findProperty(hashName(key)); }

    // recorder comes from new but is ended through release(), never delete.
    ~PlayTimeLine() override { recorder->release(); }
    // Scales a frame number by kFrameMicroseconds, so at(10) - 1 is the last time before frame 10.
    static PlayTime at(f32 frame) { return PlayTime(frame * f32(kFrameMicroseconds)); }

    JobAdapterT<RecordingTask> adapter;
    RecordingTask* recorder = new RecordingTask;
};

TEST_F(PlayTimeLine, EvaluatesAtBetweenAndOutsideKeys)
{
    // Keys are added out of order to show that evaluation goes by frame. There is no value before
    // the first key. at(15) gives 1 + (3 - 1) * 0.5 = 2. Past the last key the value stays 3.
    TimeLine line(&adapter, &property("Size"), 0);
    line.setKey(20, Value::of(3.0f), false);
    line.setKey(10, Value::of(1.0f), false);
    const struct {
        PlayTime time;
        bool hasValue;
        f32 value;
    } cases[] = {
        {at(0), false, 0.0f},     {at(10) - 1, false, 0.0f}, {at(10), true, 1.0f},
        {at(15), true, 2.0f},     {at(20), true, 3.0f},      {at(500), true, 3.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        Value out;
        ASSERT_EQ(bool(line.evaluate(c.time, &out)), c.hasValue);
        if (c.hasValue) { EXPECT_FLOAT_EQ(out.as<f32>(), c.value); }
    }
    // A step property holds each key's value up to the next key.
    TimeLine steps(&adapter, &property("Event"), 0);
    steps.setKey(10, Value::of(1.0f), false);
    steps.setKey(20, Value::of(3.0f), false);
    Value out;
    // A linear line would give 1 + 2 * 0.9 = 2.8 at frame 19; the step line still gives 1.
    ASSERT_TRUE(steps.evaluate(at(19), &out));
    EXPECT_EQ(out.as<f32>(), 1.0f);
}

TEST_F(PlayTimeLine, SecondKeyAtOneFrameKeepsTheFirstUnlessOverwritten)
{
    TimeLine line(&adapter, &property("Size"), 0);
    EXPECT_TRUE(line.setKey(5, Value::of(1.0f), false));
    // Without overwrite, a second key at an occupied frame is refused and the first value stays.
    // With overwrite it is replaced in place, so the key count stays at one.
    EXPECT_FALSE(line.setKey(5, Value::of(2.0f), false));
    Value out;
    ASSERT_TRUE(line.evaluate(at(5), &out));
    EXPECT_EQ(out.as<f32>(), 1.0f);
    EXPECT_TRUE(line.setKey(5, Value::of(2.0f), true));
    ASSERT_TRUE(line.evaluate(at(5), &out));
    EXPECT_EQ(out.as<f32>(), 2.0f);
    EXPECT_EQ(line.getKeyCount(), 1u);
}

TEST_F(PlayTimeLine, StepKeysFireOnceInsideTheIntervalInFrameOrder)
{
    RecordingTask& task = *recorder;
    TimeLine steps(&adapter, &property("Event"), 0);
    // Keys go in out of order, and the received order shows that apply walks them by frame.
    for (s32 frame : {3, 1, 2, 9}) steps.setKey(frame, Value::of(f32(frame)), false);
    steps.apply(&task, at(0), at(3));  // (0, 3]: keys 1, 2, 3 in one frame
    EXPECT_EQ(task.received, (std::vector<f32>{1.0f, 2.0f, 3.0f}));
    task.received.clear();
    steps.apply(&task, at(3), at(8));  // nothing passed
    EXPECT_TRUE(task.received.empty());
    // Only key 9 lies in (8, 9].
    steps.apply(&task, at(8), at(9));
    EXPECT_EQ(task.received, (std::vector<f32>{9.0f}));

    // Other properties take the value at the end of the interval.
    task.received.clear();
    TimeLine size(&adapter, &property("Size"), 0);
    size.apply(&task, at(0), at(1));  // no keys: nothing
    size.setKey(0, Value::of(0.0f), false);
    size.setKey(10, Value::of(10.0f), false);
    // Between the keys at frames 0 and 10 the value is linear, so the one value sent at the
    // interval end, frame 4, is 4.
    size.apply(&task, at(0), at(4));
    EXPECT_EQ(task.received, (std::vector<f32>{4.0f}));
}

// The first A and B are kept, with orders 0 and 1 in registration order. B has a null write
// callback and is still accepted. The second A, type 19 (one past the table) and the null name are
// each reported and dropped. The last two share one message.
TEST(PlayTypeInfo, PropertyTableRefusesDuplicatesAndMissingParts)
{
    JobAdapterT<RecordingTask> adapter;
    TypeInfo& type = *adapter.getTypeInfo();
    diag::Capture capture;
    addProperty(type, "A", TypeF32, readNothing, recordValue, "一", TypeInfo::FlagTimeline);
    addProperty(type, "B", TypeS32, readNothing, nullptr, "二", TypeInfo::FlagInitial);
    addProperty(type, "A", TypeS8, readNothing, nullptr, "三", 0);
    addProperty(type, "C", 19, readNothing, nullptr, "四", 0);
    addProperty(type, nullptr, TypeS8, readNothing, nullptr, "五", 0);
    TypeInfo noFactory("NoFactory", nullptr, 4, 0);
    EXPECT_EQ(capture.failedChecks(),
              (std::vector<std::string>{"子プロパティ名に重複あり",
                                        "TypeInfo::Property :(type and name) must set",
                                        "TypeInfo::Property :(type and name) must set", "(name & factory) Must set"}));
    ASSERT_EQ(type.getProperties().size(), 2u);
    const TypeInfo::Property* first = type.findProperty(hashName("A"));
    ASSERT_NE(first, nullptr);
    // A duplicate name does not replace the entry: it keeps TypeF32, not the TypeS8 of the refused
    // one.
    EXPECT_EQ(first->valueType->index, TypeF32);  // the earlier one stays
    EXPECT_EQ(first->order, 0);
    EXPECT_EQ(type.findProperty(hashName("B"))->order, 1);
    // A job type sits outside the value table, so its index is -1 and its size is that of its task
    // class.
    EXPECT_EQ(type.index, -1);
    EXPECT_EQ(type.size, sizeof(RecordingTask));
}

// Flags are compared as raw numbers. With the counts checked below, the listed keys are every
// property of both tables.
TEST(PlayJobTypes, EngineTablesHoldTheirKeysTypesAndFlags)
{
    const struct {
        JobTypeInfoAdapter& adapter;
        const char* key;
        s32 type;
        u32 flags;
    } cases[] = {
        {locaterJobType(), "RotationXYZ", TypeFloat3, 16}, {locaterJobType(), "ScaleXYZ", TypeFloat3, 24},
        {locaterJobType(), "Position", TypeFloat3, 24},    {modelJobType(), "RotationXYZ", TypeFloat3, 16},
        {modelJobType(), "ScaleXYZ", TypeFloat3, 24},      {modelJobType(), "ColorGlobal", TypeFloat3, 16},
        {modelJobType(), "AlphaGlobal", TypeF32, 16},      {modelJobType(), "ColorEmissive", TypeFloat3, 16},
        {modelJobType(), "MotionInfo", TypeFloat3, 20},    {modelJobType(), "EnableRender", TypeB32, 12},
        {modelJobType(), "EnableMotionTrans", TypeB32, 8}, {modelJobType(), "KeepFront", TypeB32, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.adapter.getTypeInfo()->name) + "." + c.key);
        const TypeInfo::Property* property = c.adapter.getTypeInfo()->findProperty(hashName(c.key));
        ASSERT_NE(property, nullptr);
        EXPECT_EQ(property->valueType->index, c.type);
        EXPECT_EQ(property->flags, c.flags);
    }
    EXPECT_EQ(locaterJobType().getTypeInfo()->getProperties().size(), 3u);
    EXPECT_EQ(modelJobType().getTypeInfo()->getProperties().size(), 9u);
    // This is the hashName("Locater") constant pinned earlier, so the Locater type's hash stays
    // stable.
    EXPECT_EQ(locaterJobType().getTypeInfo()->nameHash, 0xba5ac55bu);
    std::vector<JobTypeInfoAdapter::ResourceKind> kinds;
    // The model type reports two resource kinds, in this order.
    modelJobType().listResourceKinds(kinds);
    ASSERT_EQ(kinds.size(), 2u);
    EXPECT_STREQ(kinds[0].label, "モデル");
    EXPECT_STREQ(kinds[1].label, "モーション");
}

}  // namespace
