// Element factories with which every class's buildForm adds the rows of its
// inspector form. Each allocates one element, fills it and appends it.
#pragma once

#include "qeGuiForm.h"

namespace qe::gui {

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
template <class T>
void addElemClassCallBack(FormInfo* form, T* object, void (T::*method)(int, int), int first, int second,
                          const char* label)
{
    auto* element = new ElemClassCallBack;
    element->label = label;
    element->object = reinterpret_cast<ElemClassCallBack::Receiver*>(object);
    element->method = reinterpret_cast<ElemClassCallBack::Method>(method);
    element->firstArgument = first;
    element->secondArgument = second;
    form->elements.push_back(element);
}

// A resource button: label, owner, loader by full path, extension query and
// the owner's slot of its current resource.
void addElemResLoad(FormInfo* form, Object* owner, resource::ResourceBase** current, const char* label,
                    ElemResLoad::Loader loader, ElemResLoad::Extension extension);

}  // namespace qe::gui
