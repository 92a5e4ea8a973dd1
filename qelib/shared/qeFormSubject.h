// The one view the form library has of an engine object.
#pragma once

#include "qeTypes.h"

namespace qe {

namespace resource { class ResourceBase; }

namespace gui {

class FormInfo;

// What a form asks of the object it shows; the engine's Object implements it.
class FormSubject {
public:
    // "class X" for the dynamic type; the form's caption.
    virtual const char* getTypeName() const = 0;
    virtual b32 isAlive() const = 0;
    // A new description of the object (or null), deleted by the caller.
    virtual FormInfo* createFormInfo() = 0;
    // Hands a freshly loaded resource to the object.
    virtual b32 setResource(resource::ResourceBase* resource) = 0;

    u32 formRebuild = 0;  // set by an object that wants its open form rebuilt

protected:
    FormSubject() = default;
    ~FormSubject() = default;
};

}  // namespace gui
}  // namespace qe
