// Script binding, the type tag declarations: which tag a value class bound
// to scripts carries. Kept apart from the rest of the binding so that the
// header defining a plain record can declare its tag without the VM.
#pragma once

#include "qeObject.h"

#include <type_traits>

template <class T>
constexpr bool isEngineClass = std::is_base_of_v<qe::Object, T>;

// Every value class bound to scripts declares its tag once, beside its
// definition (or beside the alias that names an engine type for scripts):
//   QE_SCRIPT_TAG(Type)                  a tag of its own
//   QE_SCRIPT_TAG_GROUP(Member, Leader)  the leader's tag: records of one layout
//                                        that are interchangeable as arguments
// There is no default: a file that needs the tag of a value class without
// seeing its declaration does not build, so no two files can give one type
// two tags. Engine classes always have a tag of their own and declare nothing.
template <class T>
struct TypeTagGroup;

#define QE_SCRIPT_TAG(Type)                                                         \
    static_assert(!isEngineClass<Type>, "engine classes have tags of their own");    \
    template <>                                                                     \
    struct TypeTagGroup<Type> {                                                     \
        using type = Type;                                                          \
    }

#define QE_SCRIPT_TAG_GROUP(Member, Leader)                                                 \
    static_assert(sizeof(Member) == sizeof(Leader), "a tag group needs one layout");        \
    static_assert(std::is_trivially_copyable_v<Member>, "tag groups are for plain values"); \
    static_assert(std::is_same_v<TypeTagGroup<Leader>::type, Leader>, "a leader has its own tag"); \
    template <>                                                                             \
    struct TypeTagGroup<Member> {                                                           \
        using type = Leader;                                                                \
    }

template <class T, class = void>
struct HasTagDeclaration : std::false_type {};
template <class T>
struct HasTagDeclaration<T, std::void_t<typename TypeTagGroup<T>::type>> : std::true_type {};

// The anchor whose address is a tag.
template <class T>
struct TypeTagAnchor {
    static inline const char anchor = 0;
};
