// The play value types.
#include "qePlayType.h"

#include <cstdlib>

namespace qe::play {

namespace {

// Returns Size zero-filled bytes from std::calloc, so a value made by a factory starts at zero and
// is released with std::free; a failed allocation gives null.
template <s32 Size>
void* allocateValue()
{
    return std::calloc(1, Size);
}

// Builds all nineteen records once from the table below; a record's index is its row, so
// reordering rows renumbers the value types getValueType hands out.
struct ValueTypes {
    TypeInfo records[ValueTypeCount];

    ValueTypes()
    {
        const struct {
            const char* name;
            s32 size;
            TypeInfo::Factory factory;
        } table[ValueTypeCount] = {
            {"qe::s8", 1, allocateValue<1>},       {"qe::s16", 2, allocateValue<2>},
            {"qe::s32", 4, allocateValue<4>},      {"qe::s64", 8, allocateValue<8>},
            {"qe::u8", 1, allocateValue<1>},       {"qe::u16", 2, allocateValue<2>},
            {"qe::u32", 4, allocateValue<4>},      {"qe::u64", 8, allocateValue<8>},
            {"qe::f32", 4, allocateValue<4>},      {"qe::f64", 8, allocateValue<8>},
            {"qe::B32", 4, allocateValue<4>},      {"qe::FLOAT2", 8, allocateValue<8>},
            {"qe::FLOAT3", 12, allocateValue<12>}, {"qe::FLOAT4", 16, allocateValue<16>},
            {"qe::math::QUATERNION", 16, allocateValue<16>}, {"qe::UBYTE4", 4, allocateValue<4>},
            {"qe::INT2", 8, allocateValue<8>},     {"qe::INT3", 12, allocateValue<12>},
            {"qe::INT4", 16, allocateValue<16>},
        };
        for (s32 i = 0; i < ValueTypeCount; ++i) {
            JobTypeInfoAdapter(table[i].name, table[i].factory, records[i], table[i].size, i);
        }
    }
};

const ValueTypes& valueTypes()
{
    // Function-local static: the records are built on the first call, and C++ makes that first
    // construction happen once even with concurrent callers.
    static const ValueTypes types;
    return types;
}

}  // namespace

// A null or empty name leaves the basis unchanged. Each char is sign-extended first: byte 0xE3
// becomes 0xFFFFFFE3, so the XOR also flips the top 24 bits.
u32 hashName(const char* name)
{
    u32 hash = 2166136261u;
    for (const char* c = name; c && *c; ++c) {
        hash *= 16777619u;
        hash ^= u32(s32(static_cast<signed char>(*c)));
    }
    return hash;
}

JobTypeInfoAdapter::JobTypeInfoAdapter(const char* name, TypeInfo::Factory factory, TypeInfo& record, s32 size,
                                       s32 index)
{
    record.name = name;
    record.nameHash = hashName(name);
    record.size = size;
    record.factory = factory;
    record.index = index;
    record.properties.clear();
}

const TypeInfo* getValueType(s32 index)
{
    return index >= 0 && index < ValueTypeCount ? &valueTypes().records[index] : nullptr;
}

}  // namespace qe::play
