/*
 * Builds form descriptions. Each add function appends a newly allocated element to the form's
 * element list, carrying the label, the read-only flag and the caller's pointer, not a copy of the
 * value. makeObjectRef wraps an object in a weak link that the description can hold.
 */
#include "qeForm.h"

namespace qe::gui {
namespace {

// The engine's weak handle behind the description's links.
class WeakObjectLink final : public ObjectLink {
public:
    explicit WeakObjectLink(Object* object) : ref_(object) {}
    FormSubject* get() const override { return ref_.get(); }
    // The copy holds its own weak handle to the same object.
    ObjectLink* clone() const override { return new WeakObjectLink(*this); }

private:
    WeakRef<Object> ref_;
};

template <class E>
E* append(FormInfo* form, const char* label, u32 readOnly)
{
    auto* element = new E;
    element->label = label;
    element->readOnly = readOnly;
    form->elements.push_back(element);
    return element;
}

}  // namespace

ObjectRef makeObjectRef(Object* object)
{
    // A null object gives an empty ObjectRef rather than a link to nothing.
    return object ? ObjectRef(new WeakObjectLink(object)) : ObjectRef();
}

void addElemBool(FormInfo* form, b32* target, const char* label, b32 readOnly)
{
    // A b32 target is stored through the same u32 element kind.
    addElemBool(form, reinterpret_cast<u32*>(target), label, readOnly);
}

void addElemBool(FormInfo* form, u32* target, const char* label, b32 readOnly)
{
    append<ElemBool>(form, label, readOnly)->value = target;
}

void addElemBoolBit(FormInfo* form, u32* target, u32 mask, const char* label, b32 readOnly)
{
    auto* element = append<ElemBoolBit>(form, label, readOnly);
    element->value = target;
    element->mask = mask;
}

void addElemCSTR(FormInfo* form, const char* text, const char* label)
{
    // Text elements are always appended with a read-only flag of 0.
    append<ElemCSTR>(form, label, 0)->text = text;
}

void addElemVector3(FormInfo* form, float* target, const char* label, b32 readOnly)
{
    append<ElemVector3>(form, label, readOnly)->value = target;
}

}  // namespace qe::gui
