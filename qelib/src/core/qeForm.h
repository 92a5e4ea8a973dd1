// Element factories with which every class's buildForm adds the rows of its
// inspector form. Each allocates one element, fills it and appends it.
#pragma once

#include "qeGuiForm.h"
#include "qeObject.h"
#include "qeResource.h"

#include <type_traits>

namespace qe::resource {
class Model;
class MotionPack;
}  // namespace qe::resource

namespace qe::gui {

// A weak handle to the object for a form description (owner, liveness
// target, resource-button owner); empty for null.
ObjectRef makeObjectRef(Object* object);

void addElemBool(FormInfo* form, b32* target, const char* label, b32 readOnly);
void addElemBool(FormInfo* form, u32* target, const char* label, b32 readOnly);
void addElemBoolBit(FormInfo* form, u32* target, u32 mask, const char* label, b32 readOnly);
void addElemCSTR(FormInfo* form, const char* text, const char* label);
void addElemVector3(FormInfo* form, float* target, const char* label, b32 readOnly);

template <class T>
void addElemValue(FormInfo* form, T* target, const char* label, b32 readOnly)
{
    auto* element = new ElemValue<T>;
    element->readOnly = readOnly;
    element->label = label;
    element->value = target;
    form->elements.push_back(element);
}

// The 64-bit form always shows the id of the running play.
inline void addElemValue(FormInfo* form, unsigned long long* target, b32 readOnly)
{
    addElemValue<unsigned long long>(form, target, "再生中ID", readOnly);
}

template <class T>
void addElemSlider(FormInfo* form, T* target, T minimum, T maximum, T step, const char* label, b32 readOnly)
{
    auto* element = new ElemSlider<T>;
    element->readOnly = readOnly;
    element->label = label;
    element->value = target;
    element->minimum = minimum;
    element->maximum = maximum;
    element->step = step;
    form->elements.push_back(element);
}

// A button that calls object->method(first, second); stays read-only as built.
// An engine object is reached through a weak handle: a click after its
// release does nothing.
template <class T, class Base>
void addElemClassCallBack(FormInfo* form, T* object, void (Base::*method)(int, int), int first, int second,
                          const char* label)
{
    static_assert(std::is_base_of_v<Base, T>, "the method must belong to the object's class");
    auto* element = new ElemClassCallBack;
    element->label = label;
    if (object && method) {
        Base* receiver = object;
        if constexpr (std::is_base_of_v<Object, Base>) {
            element->method = [link = WeakRef<Base>(receiver), method](int a, int b) {
                if (Base* alive = link.get()) (alive->*method)(a, b);
            };
        } else {
            element->method = [receiver, method](int a, int b) { (receiver->*method)(a, b); };
        }
    }
    element->firstArgument = first;
    element->secondArgument = second;
    form->elements.push_back(element);
}

// Resource buttons. R names its file extension (R::Extension) and loads
// through the resource system's typed load by path.
template <class R>
resource::ResourceBase* loadResourceByPath(const char* path)
{
    return resource::load<R>(path);
}

template <class R>
const char* resourceExtension()
{
    return R::Extension;
}

// The button of one kind: label, owner, loader, extension query and the
// owner's slot of its current resource.
template <class R>
void addElemResLoad(FormInfo* form, Object* owner, R** current, const char* label, ElemResLoad::Loader loader)
{
    auto* element = new ElemResLoad;
    element->label = label;
    element->owner = makeObjectRef(owner);
    element->loader = loader;
    element->extension = &resourceExtension<R>;
    element->release = [](resource::ResourceBase* resource) { resource->release(); };
    if (current) {
        element->currentPath = [current]() -> const char* {
            return *current ? (*current)->getPath().c_str() : nullptr;
        };
    }
    form->elements.push_back(element);
}

// Collision models ("col") and textures ("dds"): the caller names the button.
template <class R>
void addElemResLoad(FormInfo* form, Object* owner, R** current, const char* label)
{
    addElemResLoad(form, owner, current, label, &loadResourceByPath<R>);
}

// Models and motion packs carry their own label.
template <class R>
struct ResLoadLabel;
template <>
struct ResLoadLabel<resource::Model> {
    static constexpr const char* value = "モデルロード";
};
template <>
struct ResLoadLabel<resource::MotionPack> {
    static constexpr const char* value = "モーションロード";
};

template <class R>
void addElemResLoad(FormInfo* form, Object* owner, R** current)
{
    addElemResLoad(form, owner, current, ResLoadLabel<R>::value);
}

// The task script button: compiled scripts ("bnt") through the caller's loader.
template <class R>
void addElemResLoad(FormInfo* form, Object* owner, R** current, ElemResLoad::Loader loader)
{
    addElemResLoad(form, owner, current, "タスクスクリプト", loader);
}

}  // namespace qe::gui
