/*
 * Builds the rows of an inspector form. Each factory allocates one element, sets its label and
 * read-only flag, points it at the caller's data and appends it to the form. The form takes
 * ownership, and its destructor deletes every element, so callers must not free them. The elements
 * hold raw pointers, so the targets must outlive the form.
 */
#include "qeForm.h"

namespace qe::gui {
namespace {

template <class E>
E* append(FormInfo* form, const char* label, u32 readOnly)
{
    // Heap-allocated and owned by the form from the push on; FormInfo's destructor deletes it
    // through the virtual destructor.
    auto* element = new E;
    element->label = label;
    element->readOnly = readOnly;
    form->elements.push_back(element);
    return element;
}

}  // namespace

void addElemBool(FormInfo* form, b32* target, const char* label, b32 readOnly)
{
    // The b32 is shown through the u32 element, whose state is bit 0 of the word.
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
    // The row shows and toggles only the bits in mask, for example mask 0x4 for bit 2 of the
    // shared word.
    element->mask = mask;
}

void addElemCSTR(FormInfo* form, const char* text, const char* label)
{
    // Plain text rows are created writable (readOnly 0); the pointed-to text is not copied.
    append<ElemCSTR>(form, label, 0)->text = text;
}

void addElemVector3(FormInfo* form, float* target, const char* label, b32 readOnly)
{
    append<ElemVector3>(form, label, readOnly)->value = target;
}

void addElemResLoad(FormInfo* form, Object* owner, resource::ResourceBase** current, const char* label,
                    ElemResLoad::Loader loader, ElemResLoad::Extension extension)
{
    // Resource rows are always created read-only (1), whatever the caller wants.
    auto* element = append<ElemResLoad>(form, label, 1);
    element->owner = owner;
    element->current = current;
    element->loader = loader;
    element->extension = extension;
}

}  // namespace qe::gui
