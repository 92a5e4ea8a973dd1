// The library's exported interface: the list of open forms and the pass that
// keeps them in step with their objects once per frame.
#include "qeGuiFormWindow.h"

#include "qeDebugOutput.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace qe::gui {
namespace {

struct Library {
    // Every form created and not yet deleted, in creation order.
    std::vector<qeForm*> openForms;
    FormSubject* (*currentLocater)() = nullptr;
    bool warnedMissingOwner = false;
};

Library g_library;

// Open and closed forms both block a second form for the same owner.
bool hasFormOf(const FormSubject* object)
{
    return std::any_of(g_library.openForms.begin(), g_library.openForms.end(),
                       [object](const qeForm* form) { return form->owner.get() == object; });
}

void openForm(FormInfo* info, QWidget* parent)
{
    auto* form = new qeForm;
    buildFormControls(*form, info, parent);
    g_library.openForms.push_back(form);
    delete info;
}

enum class Liveness { Alive, Dead, Unknown };

// A released owner or target ends the form without being asked anything.
Liveness livenessOf(const qeForm& form)
{
    if (!form.owner.empty() && !form.owner.get()) return Liveness::Dead;
    if (!form.livenessTarget.empty() && form.livenessCheck) {
        const FormSubject* target = form.livenessTarget.get();
        return target && (target->*form.livenessCheck)() ? Liveness::Alive : Liveness::Dead;
    }
    if (const FormSubject* owner = form.owner.get()) {
        return owner->isAlive() ? Liveness::Alive : Liveness::Dead;
    }
    return Liveness::Unknown;
}

// The owner asked for a new form: the same form object gets a new window.
void rebuildIfAsked(qeForm& form)
{
    FormSubject* owner = form.owner.get();
    if (!owner || owner->formRebuild == 0) return;
    if (FormInfo* info = owner->createFormInfo()) {
        QWidget* parent = form.parentWindow();
        form.destroyWindow();
        buildFormControls(form, info, parent);
        delete info;
    }
    owner->formRebuild = 0;
}

// Removes closed forms and forms whose object is gone; rebuilds on request.
void checkForms()
{
    auto& forms = g_library.openForms;
    for (auto at = forms.begin(); at != forms.end();) {
        qeForm* form = *at;
        if (!form->window()) {
            at = forms.erase(at);
            delete form;
            continue;
        }
        const Liveness liveness = livenessOf(*form);
        if (liveness == Liveness::Unknown) {
            if (!g_library.warnedMissingOwner) {
                g_library.warnedMissingOwner = true;
                QE_WARNING("注意：オーナータスク未設定のフォームがあります。");
            }
        } else if (liveness == Liveness::Dead) {
            at = forms.erase(at);
            delete form;  // destroys the window
            continue;
        } else {
            rebuildIfAsked(*form);
        }
        ++at;
    }
}

}  // namespace

b32 init(FormSubject* (*currentLocater)())
{
    g_library.currentLocater = currentLocater;
    return true;
}

void update()
{
    checkForms();
    for (qeForm* form : g_library.openForms) {
        form->refreshControls();
    }
}

void term()
{
    for (qeForm* form : g_library.openForms) {
        delete form;
    }
    g_library.openForms.clear();
}

bool createForm(FormSubject* object, QWidget* parent)
{
    if (!object || hasFormOf(object)) return false;
    FormInfo* info = object->createFormInfo();
    if (!info) return false;
    openForm(info, parent);
    return true;
}

bool createForm(CreateFormCallBack callback, QWidget* parent)
{
    if (callback.empty()) {
        QE_WARNING("空のコールバックが設定されています");
        return false;
    }
    FormInfo* info = callback.call();
    if (!info) return false;
    // Forms without an owner are never compared.
    const FormSubject* owner = info->owner.get();
    if (owner && hasFormOf(owner)) {
        delete info;
        return false;
    }
    openForm(info, parent);
    return true;
}

bool createFormByCurrentLocater()
{
    FormSubject* locater = g_library.currentLocater ? g_library.currentLocater() : nullptr;
    return createForm(locater, nullptr);
}

}  // namespace qe::gui
