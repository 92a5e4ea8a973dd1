// The play value types: names, sizes and indices of the table, and the name
// hash (FNV-1 over signed bytes).
#include "qeDebug.h"
#include "qePlayTypeInfo.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace qe;

TEST(PlayValueTypes, TableHoldsNineteenTypesInOrder)
{
    const struct {
        s32 index;
        const char* name;
        s32 size;
    } expected[] = {{0, "qe::s8", 1},     {3, "qe::s64", 8},    {8, "qe::f32", 4},
                    {10, "qe::B32", 4},   {12, "qe::FLOAT3", 12}, {14, "qe::math::QUATERNION", 16},
                    {15, "qe::UBYTE4", 4}, {18, "qe::INT4", 16}};
    for (const auto& e : expected) {
        const play::TypeInfo* type = play::getPrimitiveTypeInfo(e.index);
        ASSERT_NE(type, nullptr) << e.index;
        EXPECT_STREQ(type->name, e.name);
        EXPECT_EQ(type->size, static_cast<u32>(e.size));
        EXPECT_EQ(type->index, e.index);
        EXPECT_EQ(type->nameHash, play::hashName(e.name));
        EXPECT_TRUE(type->getProperties().empty());
        void* value = type->factory();
        ASSERT_NE(value, nullptr);
        std::free(value);
    }
    diag::Capture capture;
    EXPECT_EQ(play::getPrimitiveTypeInfo(-1), nullptr);
    EXPECT_EQ(play::getPrimitiveTypeInfo(19), nullptr);
    EXPECT_EQ(capture.failedChecks(), (std::vector<std::string>{"タイプ範囲が不正", "タイプ範囲が不正"}));
}

TEST(PlayValueTypes, NameHashIsFnv1OverSignedBytes)
{
    // An empty string multiplies in no byte, so the hash is the FNV offset basis unchanged.
    EXPECT_EQ(play::hashName(""), 2166136261u);
    EXPECT_EQ(play::hashName("a"), 0x050c5d7eu);
    // A byte above 127 is widened as a negative value.
    const u32 high = play::hashName("\xE3");
    // FNV-1 multiplies by the prime before the XOR, so one byte gives basis times prime, XORed
    // with the byte widened to 32 bits: 0xE3 becomes 0xFFFFFFE3 and flips the upper bits as well.
    EXPECT_EQ(high, (2166136261u * 16777619u) ^ 0xFFFFFFE3u);
}

TEST(PlayValueTypes, ARecordWithoutNameOrFactoryIsReported)
{
    diag::Capture capture;
    // The record is still built, and its name hash still computed, even though the constructor
    // reports the null factory as a failed check.
    const play::TypeInfo record("Broken", nullptr, 16, 4);
    EXPECT_EQ(capture.failedChecks(), std::vector<std::string>{"(name & factory) Must set"});
    EXPECT_EQ(record.nameHash, play::hashName("Broken"));
}
