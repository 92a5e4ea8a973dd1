/*
 * Keeps the type records of plays: job types with their named properties, and a fixed set of
 * primitive value types with their interpolators. Names become 32-bit hashes, and properties are
 * found by the hash of their key. addProperty ties a property to a primitive type by index and
 * appends it to its owner, numbering properties in call order. Primitive type records are built on
 * first use from one table, which also gives each type the rule interpolate uses to blend two of
 * its values.
 */
#include "qePlayTypeInfo.h"

#include "qeDebug.h"
#include "qeMath.h"

#include <cmath>
#include <cstdlib>
#include <type_traits>

namespace qe::play {

u32 hashName(const char* name)
{
    u32 hash = 2166136261u;
    // Multiplies, then XORs in each character sign-extended from signed char, so bytes above 127
    // enter as negative values; a null name hashes like an empty one.
    for (const char* p = name ? name : ""; *p; ++p) {
        hash *= 16777619u;
        hash ^= u32(s32(static_cast<signed char>(*p)));
    }
    return hash;
}

TypeInfo::TypeInfo(const char* typeName, Factory typeFactory, u32 typeSize, s32 typeIndex)
    : name(typeName), nameHash(hashName(typeName)), size(typeSize), factory(typeFactory), index(typeIndex)
{
    if (!typeName || !typeFactory) {
        QE_FAIL("(name & factory) Must set");
    }
}

b32 TypeInfo::addChild(const Property& property)
{
    // A type with properties is no longer treated as a primitive: its index becomes -1, which
    // getInterpolator refuses.
    index = -1;
    if (properties_.count(property.keyHash)) {
        QE_FAIL("子プロパティ名に重複あり");
        return false;
    }
    Property added = property;
    // Each added property takes the current count as its order, so orders run 0, 1, 2 in call
    // order; a repeated key hash is refused above.
    added.order = s32(properties_.size());
    properties_.emplace(property.keyHash, added);
    return true;
}

const TypeInfo::Property* TypeInfo::findProperty(u32 keyHash) const
{
    const auto found = properties_.find(keyHash);
    return found == properties_.end() ? nullptr : &found->second;
}

TypeInfo& addProperty(TypeInfo& owner, const char* key, s32 valueTypeIndex, TypeInfo::Getter getter,
                      TypeInfo::Setter setter, const char* label, u32 flags)
{
    TypeInfo::Property property;
    // An out-of-range type index leaves valueType null, and the property is then not added.
    property.valueType = (valueTypeIndex >= 0 && valueTypeIndex < ValueTypeCount) ? getPrimitiveTypeInfo(valueTypeIndex)
                                                                                  : nullptr;
    property.key = key;
    if (!property.valueType || !key) {
        QE_FAIL("TypeInfo::Property :(type and name) must set");
        return owner;
    }
    property.keyHash = hashName(key);
    property.getter = getter;
    property.setter = setter;
    property.label = label;
    property.flags = flags;
    owner.addChild(property);
    return owner;
}

namespace {

// Integer rule: a + trunc(x (b - a)), the product in extended precision, the
// difference signed and the result kept in the type's width.
template <class T>
T lerpInteger(T a, T b, f32 x)
{
    using Wide = std::conditional_t<std::is_signed_v<T>, s64, u64>;
    // The difference is taken in the wide type, then read as signed. For u8 from 10 to 3 it is -7;
    // at x 0.5 the product -3.5 truncates to -3, and 10 plus -3 gives 7.
    const s64 difference = s64(Wide(b) - Wide(a));
    const long double product = static_cast<long double>(x) * static_cast<long double>(difference);
    return T(Wide(a) + Wide(s64(std::trunc(product))));
}

// Component rule of the integer vectors: trunc(a + x (b - a)).
s32 lerpIntComponent(s32 a, s32 b, f32 x)
{
    const long double value = static_cast<long double>(a) +
                              static_cast<long double>(x) * (static_cast<long double>(b) - static_cast<long double>(a));
    // The whole sum is truncated, not only the step, so this can differ from lerpInteger. From -1
    // to 0 at 0.5 it gives trunc(-0.5) = 0, where the integer rule gives -1 + trunc(0.5) = -1.
    return s32(std::trunc(value));
}

template <class T>
void lerpScalar(Value* out, const Value& from, const Value& to, f32 x)
{
    T result;
    if constexpr (std::is_same_v<T, f32>) {
        const f32 a = from.as<f32>();
        result = a + x * (to.as<f32>() - a);
    } else if constexpr (std::is_same_v<T, f64>) {
        const f64 a = from.as<f64>();
        result = a + f64(x) * (to.as<f64>() - a);
    } else {
        result = lerpInteger<T>(from.as<T>(), to.as<T>(), x);
    }
    *out = Value::of(result);
}

template <int Count>
void lerpFloats(Value* out, const Value& from, const Value& to, f32 x)
{
    f32 a[Count], b[Count], r[Count];
    std::memcpy(a, from.bytes, sizeof(a));
    std::memcpy(b, to.bytes, sizeof(b));
    for (int i = 0; i < Count; ++i) r[i] = a[i] + x * (b[i] - a[i]);
    *out = Value{};
    std::memcpy(out->bytes, r, sizeof(r));
}

template <int Count>
void lerpInts(Value* out, const Value& from, const Value& to, f32 x)
{
    s32 a[Count], b[Count], r[Count];
    std::memcpy(a, from.bytes, sizeof(a));
    std::memcpy(b, to.bytes, sizeof(b));
    for (int i = 0; i < Count; ++i) r[i] = lerpIntComponent(a[i], b[i], x);
    *out = Value{};
    std::memcpy(out->bytes, r, sizeof(r));
}

// Switches: the integer rule, rounded up from the midpoint of a rising pair.
void lerpB32(Value* out, const Value& from, const Value& to, f32 x)
{
    const s32 a = from.as<s32>();
    const long double product = static_cast<long double>(x) * static_cast<long double>(s64(to.as<s32>()) - a);
    s64 result = a + s64(std::trunc(product));
    // Only a rising pair is rounded. From 0 to 1 at 0.5 the product 0.5 has a fraction of 0.5 and
    // gives 1, while 0.4 gives 0. From 1 to 0 at 0.5 the product -0.5 truncates to 0, and the
    // result stays 1.
    if (product >= 0 && product - std::trunc(product) >= 0.5L) ++result;
    *out = Value::of(s32(result));
}

void lerpUByte4(Value* out, const Value& from, const Value& to, f32 x)
{
    *out = Value{};
    // Each of the four bytes is blended on its own by the integer rule.
    for (int i = 0; i < 4; ++i) out->bytes[i] = lerpInteger<u8>(from.bytes[i], to.bytes[i], x);
}

void lerpQuaternion(Value* out, const Value& from, const Value& to, f32 x)
{
    // Quaternions blend by spherical interpolation, not component by component.
    const math::QUATERNION result = math::QUATERNION::Slerp(from.as<math::QUATERNION>(), to.as<math::QUATERNION>(), x);
    *out = Value::of(result);
}

template <u32 Size>
void* allocateValue()
{
    // calloc gives zero-filled storage of the type's size.
    return std::calloc(1, Size);
}

struct ValueTypeEntry {
    const char* name;
    u32 size;
    TypeInfo::Factory factory;
    Interpolator interpolator;
};

// Indexed by value type index. A property's valueType->index and a time line's saved value type
// are positions in this table, so its order is part of the file format.
constexpr ValueTypeEntry kValueTypeTable[ValueTypeCount] = {
    {"qe::s8", 1, allocateValue<1>, lerpScalar<s8>},
    {"qe::s16", 2, allocateValue<2>, lerpScalar<s16>},
    {"qe::s32", 4, allocateValue<4>, lerpScalar<s32>},
    {"qe::s64", 8, allocateValue<8>, lerpScalar<s64>},
    {"qe::u8", 1, allocateValue<1>, lerpScalar<u8>},
    {"qe::u16", 2, allocateValue<2>, lerpScalar<u16>},
    {"qe::u32", 4, allocateValue<4>, lerpScalar<u32>},
    {"qe::u64", 8, allocateValue<8>, lerpScalar<u64>},
    {"qe::f32", 4, allocateValue<4>, lerpScalar<f32>},
    {"qe::f64", 8, allocateValue<8>, lerpScalar<f64>},
    {"qe::B32", 4, allocateValue<4>, lerpB32},
    {"qe::FLOAT2", 8, allocateValue<8>, lerpFloats<2>},
    {"qe::FLOAT3", 12, allocateValue<12>, lerpFloats<3>},
    {"qe::FLOAT4", 16, allocateValue<16>, lerpFloats<4>},
    {"qe::math::QUATERNION", 16, allocateValue<16>, lerpQuaternion},
    {"qe::UBYTE4", 4, allocateValue<4>, lerpUByte4},
    {"qe::INT2", 8, allocateValue<8>, lerpInts<2>},
    {"qe::INT3", 12, allocateValue<12>, lerpInts<3>},
    {"qe::INT4", 16, allocateValue<16>, lerpInts<4>},
};

// Built on first use, so job types registered from static initialisers can
// already refer to them.
struct ValueTypeRegistry {
    ValueTypeRegistry()
    {
        for (s32 i = 0; i < ValueTypeCount; ++i) {
            const ValueTypeEntry& entry = kValueTypeTable[i];
            // Each record takes its table position as its index, so getPrimitiveTypeInfo(i) and
            // getInterpolator(i) name the same type.
            records[i] = new TypeInfo(entry.name, entry.factory, entry.size, i);
        }
    }
    ~ValueTypeRegistry()
    {
        for (TypeInfo* record : records) delete record;
    }
    TypeInfo* records[ValueTypeCount];
};

const ValueTypeRegistry& valueTypes()
{
    // A function-local static: built on the first call and destroyed at exit, when its destructor
    // deletes each record.
    static const ValueTypeRegistry registry;
    return registry;
}

}  // namespace

const TypeInfo* getPrimitiveTypeInfo(s32 index)
{
    if (index < 0 || index >= ValueTypeCount) {
        QE_FAIL("タイプ範囲が不正");
        return nullptr;
    }
    return valueTypes().records[index];
}

Interpolator getInterpolator(s32 typeIndex)
{
    // Reads the table directly, without the registry; -1, the index of a type with properties,
    // gets its own message.
    if (typeIndex == -1) {
        QE_FAIL("type cound not be 'NonPrim'");
        return nullptr;
    }
    if (typeIndex < 0 || typeIndex >= ValueTypeCount) {
        QE_FAIL("タイプ範囲が不正");
        return nullptr;
    }
    return kValueTypeTable[typeIndex].interpolator;
}

b32 interpolate(s32 typeIndex, Value* out, const Value& from, const Value& to, f32 x)
{
    const Interpolator interpolator = getInterpolator(typeIndex);
    // Without an interpolator, out is left untouched and false is returned.
    if (!interpolator) return false;
    interpolator(out, from, to, x);
    return true;
}

}  // namespace qe::play
