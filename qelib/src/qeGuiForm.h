// The form description: how the game program describes one inspectable
// object to the inspector form library. Compiled into both; the library tells
// element kinds apart by run-time type, so names, field order and field types
// here are the contract between the two.
#pragma once

#include "qeTypes.h"

#include <vector>

namespace qe {

class Object;
namespace resource { class ResourceBase; }

namespace gui {

struct Element;

// Liveness check: a member of qe::Object taking nothing and returning b32.
using LivenessCheck = b32 (Object::*)() const;

class FormInfo {
public:
    FormInfo() = default;
    FormInfo(const FormInfo&) = delete;
    FormInfo& operator=(const FormInfo&) = delete;
    // Deletes every non-null element through its virtual destructor.
    virtual ~FormInfo();

    Object* owner = nullptr;
    Object* livenessTarget = nullptr;
    LivenessCheck livenessCheck = nullptr;
    std::vector<Element*> elements;
};

// A receiver and a member that makes a new description (or null).
struct CreateFormCallBack {
    struct Receiver {};
    using Method = FormInfo* (Receiver::*)();

    Receiver* object = nullptr;
    Method method = nullptr;

    bool empty() const { return object == nullptr || method == nullptr; }
    FormInfo* call() const { return empty() ? nullptr : (object->*method)(); }

    template <class T>
    static CreateFormCallBack make(T* receiver, FormInfo* (T::*member)())
    {
        return CreateFormCallBack{reinterpret_cast<Receiver*>(receiver), reinterpret_cast<Method>(member)};
    }
};

struct Element {
    virtual ~Element() = default;

    u32 readOnly = 1;
    const char* label = nullptr;
};

struct ElemBool : Element {
    u32* value = nullptr;  // bit 0 is the state
};

struct ElemBoolBit : Element {
    u32* value = nullptr;
    u32 mask = 0;
};

struct ElemCSTR : Element {
    const char* text = nullptr;
};

// T: signed char, unsigned char, short, unsigned short, int, unsigned int,
// long long, unsigned long long, float, double.
template <class T>
struct ElemValue : Element {
    T* value = nullptr;
};

template <class T>
struct ElemSlider : Element {
    T* value = nullptr;
    T minimum{};
    T maximum{};
    T step{};
};

// Colour word: byte 0 red, byte 1 green, byte 2 blue, byte 3 alpha.
struct ElemColor : Element {
    u32* color = nullptr;
    u32 hasAlpha = 0;
};

struct ElemVector3 : Element {
    float* value = nullptr;  // x, y, z consecutive
};

struct ElemCreateCB : Element {
    CreateFormCallBack callback;
};

struct ElemClassCallBack : Element {
    struct Receiver {};
    using Method = void (Receiver::*)(int, int);

    Receiver* object = nullptr;
    Method method = nullptr;
    int firstArgument = 0;
    int secondArgument = 0;

    void call() const
    {
        if (object && method) (object->*method)(firstArgument, secondArgument);
    }
};

struct ElemResLoad : Element {
    using Loader = resource::ResourceBase* (*)(const char* path);
    using Extension = const char* (*)();

    Object* owner = nullptr;
    Loader loader = nullptr;
    Extension extension = nullptr;
    resource::ResourceBase** current = nullptr;
};

inline FormInfo::~FormInfo()
{
    for (Element* element : elements) {
        delete element;
    }
    elements.clear();
}

}  // namespace gui
}  // namespace qe
