// Type records of play jobs and of the nineteen value types their properties
// can have, the property tables, and the interpolators of the value types.
#pragma once

#include "qeTypes.h"

#include <cstring>
#include <map>

namespace qe::task { class TaskBase; }

namespace qe::play {

// Run-time play time: microseconds, 64-bit so long sessions never wrap.
using PlayTime = s64;
// One frame of 1/60 s in microseconds (16666, not 16667).
constexpr PlayTime kFrameMicroseconds = 16666;
constexpr PlayTime frameToTime(s32 frame) { return PlayTime(frame) * kFrameMicroseconds; }

// 32-bit FNV-1 with each byte taken as a signed char: the key of job types,
// value types and property keys.
u32 hashName(const char* name);

// Every property value travels in 16 bytes; a value type uses the first ones.
struct Value {
    alignas(8) u8 bytes[16] = {};

    template <class T>
    T as() const
    {
        static_assert(sizeof(T) <= sizeof(bytes));
        T out;
        std::memcpy(&out, bytes, sizeof(T));
        return out;
    }
    template <class T>
    static Value of(const T& data)
    {
        static_assert(sizeof(T) <= sizeof(bytes));
        Value value;
        std::memcpy(value.bytes, &data, sizeof(T));
        return value;
    }
    bool operator==(const Value& other) const { return std::memcmp(bytes, other.bytes, sizeof(bytes)) == 0; }
};

// Indices of the value types.
enum ValueType : s32 {
    TypeS8, TypeS16, TypeS32, TypeS64, TypeU8, TypeU16, TypeU32, TypeU64,
    TypeF32, TypeF64, TypeB32, TypeFloat2, TypeFloat3, TypeFloat4, TypeQuaternion,
    TypeUByte4, TypeInt2, TypeInt3, TypeInt4,
    ValueTypeCount
};

class TypeInfo {
public:
    struct Property;
    // A job type's factory makes a task (as void*); a value type's a block of its size.
    using Factory = void* (*)();
    using Getter = void (*)(task::TaskBase* task, s32 index, Value* value, const Property& property);
    using Setter = void (*)(task::TaskBase* task, s32 index, const Value* value, const Property& property);

    enum PropertyFlag : u32 {
        FlagWithdrawn = 1u << 0,
        FlagNoEffect = 1u << 1,
        FlagStep = 1u << 2,
        FlagInitial = 1u << 3,
        FlagTimeline = 1u << 4,
    };

    struct Property {
        const TypeInfo* valueType = nullptr;
        const char* key = nullptr;
        u32 keyHash = 0;
        Getter getter = nullptr;
        Setter setter = nullptr;
        const char* label = nullptr;
        u32 flags = 0;
        s32 order = -1;

        bool isWithdrawn() const { return (flags & FlagWithdrawn) != 0; }
        bool isStep() const { return (flags & FlagStep) != 0; }
        bool takesInitialValue() const { return !isWithdrawn() && (flags & FlagInitial) != 0; }
        bool takesTimeline() const { return (flags & FlagTimeline) != 0; }
    };

    TypeInfo(const char* name, Factory factory, u32 size, s32 index);
    TypeInfo(const TypeInfo&) = delete;
    TypeInfo& operator=(const TypeInfo&) = delete;

    // Adds a property under its key hash; a key already present is refused
    // and the earlier property stays. The type's index becomes -1.
    b32 addChild(const Property& property);
    const Property* findProperty(u32 keyHash) const;
    const std::map<u32, Property>& getProperties() const { return properties_; }

    const char* name;
    u32 nameHash;
    u32 size;
    Factory factory;
    s32 index;

private:
    std::map<u32, Property> properties_;
};

// The record of value type 0..18; null (reported) for any other index.
const TypeInfo* getPrimitiveTypeInfo(s32 index);

// Interpolates two values of a value type at fraction x (0 <= x < 1) into out.
using Interpolator = void (*)(Value* out, const Value& from, const Value& to, f32 x);
// The interpolator of value type 0..18; null (reported) for any other index.
Interpolator getInterpolator(s32 typeIndex);
b32 interpolate(s32 typeIndex, Value* out, const Value& from, const Value& to, f32 x);

// Builds a property and adds it to the owner's table; returns the owner so
// that registrations chain.
TypeInfo& addProperty(TypeInfo& owner, const char* key, s32 valueTypeIndex, TypeInfo::Getter getter,
                      TypeInfo::Setter setter, const char* label, u32 flags);

}  // namespace qe::play
