// Type records of plays: one per job type and one per value type a job's
// property can have; the nineteen value types are indexed 0 to 18.
#pragma once

#include "qeTypes.h"

#include <map>
#include <string>

namespace qe::play {

struct PropertyInfo;

struct TypeInfo {
    using Factory = void* (*)();

    const char* name = nullptr;
    u32 nameHash = 0;
    s32 size = 0;
    Factory factory = nullptr;
    s32 index = 0;
    std::map<std::string, const PropertyInfo*> properties;  // empty for value types
};

// 32-bit FNV-1 of a name, each byte taken as a signed char.
u32 hashName(const char* name);

// Fills one record: name, its hash, size, factory and index, no properties.
class JobTypeInfoAdapter {
public:
    JobTypeInfoAdapter(const char* name, TypeInfo::Factory factory, TypeInfo& record, s32 size, s32 index);
};

constexpr s32 ValueTypeCount = 19;
// The value type of an index 0..18, null outside.
const TypeInfo* getValueType(s32 index);

}  // namespace qe::play
