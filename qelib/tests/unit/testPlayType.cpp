// The play value types: names, sizes and indices of the table, and the name
// hash (FNV-1 over signed bytes).
#include "qePlayType.h"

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
        const play::TypeInfo* type = play::getValueType(e.index);
        ASSERT_NE(type, nullptr) << e.index;
        EXPECT_STREQ(type->name, e.name);
        EXPECT_EQ(type->size, e.size);
        EXPECT_EQ(type->index, e.index);
        EXPECT_EQ(type->nameHash, play::hashName(e.name));
        EXPECT_TRUE(type->properties.empty());
        void* value = type->factory();
        ASSERT_NE(value, nullptr);
        std::free(value);
    }
    EXPECT_EQ(play::getValueType(-1), nullptr);
    EXPECT_EQ(play::getValueType(19), nullptr);
}

TEST(PlayValueTypes, NameHashIsFnv1OverSignedBytes)
{
    EXPECT_EQ(play::hashName(""), 2166136261u);
    EXPECT_EQ(play::hashName("a"), 0x050c5d7eu);
    // A byte above 127 is widened as a negative value.
    const u32 high = play::hashName("\xE3");
    EXPECT_EQ(high, (2166136261u * 16777619u) ^ 0xFFFFFFE3u);
}
