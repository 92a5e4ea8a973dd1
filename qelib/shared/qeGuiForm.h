// The form description: how the game program describes one inspectable
// object to the inspector form library, and the library's exported functions.
// Compiled into both; the library tells element kinds apart by run-time type,
// so names, field order and field types here are the contract between the two.
//
// The library links nothing of the engine and sees none of its classes:
// everything it calls on the game's side goes through virtual operations
// (FormSubject, ObjectLink, the destructors) or through callables made by the
// game (std::function), so the code that runs, allocates and frees is always
// the game program's own.
#pragma once

#include "qeFormSubject.h"
#include "qeTypes.h"

#include <functional>
#include <utility>
#include <vector>

class QWidget;

namespace qe {

namespace resource { class ResourceBase; }

namespace gui {

struct Element;

// A weak link to an object, made by the program that owns the object: get()
// answers null once the object has been destroyed, so a holder in another
// module learns that it was released without touching freed memory.
class ObjectLink {
public:
    virtual ~ObjectLink() = default;
    virtual FormSubject* get() const = 0;
    virtual ObjectLink* clone() const = 0;
};

// An owning holder of an ObjectLink, copyable by value. Empty: no object was
// named; get() is then null as well.
class ObjectRef {
public:
    ObjectRef() = default;
    explicit ObjectRef(ObjectLink* adopted) : link_(adopted) {}
    ObjectRef(const ObjectRef& other) : link_(other.link_ ? other.link_->clone() : nullptr) {}
    ObjectRef(ObjectRef&& other) noexcept : link_(std::exchange(other.link_, nullptr)) {}
    ObjectRef& operator=(ObjectRef other) noexcept
    {
        std::swap(link_, other.link_);
        return *this;
    }
    ~ObjectRef() { delete link_; }

    bool empty() const { return link_ == nullptr; }
    FormSubject* get() const { return link_ ? link_->get() : nullptr; }

private:
    ObjectLink* link_ = nullptr;
};

// Liveness check: a member of FormSubject taking nothing and returning b32.
using LivenessCheck = b32 (FormSubject::*)() const;

class FormInfo {
public:
    FormInfo() = default;
    FormInfo(const FormInfo&) = delete;
    FormInfo& operator=(const FormInfo&) = delete;
    // Deletes every non-null element through its virtual destructor.
    virtual ~FormInfo();

    ObjectRef owner;
    ObjectRef livenessTarget;
    LivenessCheck livenessCheck = nullptr;
    std::vector<Element*> elements;
};

// Makes a new description (or null) from an object of the game.
struct CreateFormCallBack {
    std::function<FormInfo*()> method;  // empty when the object or its member was null

    bool empty() const { return !method; }
    FormInfo* call() const { return method ? method() : nullptr; }

    template <class T>
    static CreateFormCallBack make(T* object, FormInfo* (T::*member)())
    {
        if (!object || !member) return {};
        return CreateFormCallBack{[object, member] { return (object->*member)(); }};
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

// A push button calling a member operation of an object with two integers.
struct ElemClassCallBack : Element {
    std::function<void(int, int)> method;  // empty when the object or its member was null
    int firstArgument = 0;
    int secondArgument = 0;

    void call() const
    {
        if (method) method(firstArgument, secondArgument);
    }
};

struct ElemResLoad : Element {
    using Loader = resource::ResourceBase* (*)(const char* path);
    using Extension = const char* (*)();
    using Release = void (*)(resource::ResourceBase* resource);

    ObjectRef owner;  // receives the loaded resource through setResource
    Loader loader = nullptr;
    Extension extension = nullptr;
    Release release = nullptr;  // drops the loader's reference once the owner has the resource
    // The path of the owner's current resource of this kind (null when it has
    // none); read once when the button is built, for its caption and the
    // dialog's start.
    std::function<const char*()> currentPath;
};

inline FormInfo::~FormInfo()
{
    for (Element* element : elements) {
        delete element;
    }
    elements.clear();
}

// The inspector form library's exported functions, imported by name.
#define QE_GUI_EXPORT __attribute__((visibility("default")))

// currentLocater answers the current locater (or null) for
// createFormByCurrentLocater.
QE_GUI_EXPORT b32 init(FormSubject* (*currentLocater)());
QE_GUI_EXPORT void update();
QE_GUI_EXPORT void term();
QE_GUI_EXPORT bool createForm(FormSubject* object, QWidget* parent);
QE_GUI_EXPORT bool createForm(CreateFormCallBack callback, QWidget* parent);
QE_GUI_EXPORT bool createFormByCurrentLocater();
QE_GUI_EXPORT void setWindowPolicy(unsigned int stepX, unsigned int stepY, const Point2& wrapLimit);
QE_GUI_EXPORT void setWindowPopupPos(const Point2& position);

}  // namespace gui
}  // namespace qe
