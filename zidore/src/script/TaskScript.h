// TaskScriptT: an engine task class driven by a script. The script's
// "setupProc" runs at setup, "updateProc" and the coroutines every update,
// "termProc" at termination and "renderProc" when the task draws; in update
// and render the script runs before the base's own work.
//
// The hooks are virtual. A bound class overrides them through the run*Hook
// helpers with itself as `self`, so its scripts receive an instance of its
// script class; the template's own hooks hand the task over as a user pointer.
#pragma once

#include "ModScriptDriver.h"
#include "ResScript.h"
#include "SquirrelObject.h"
#include "qeDebug.h"
#include "qeForm.h"
#include "qeTask.h"
#include "qeTaskObject.h"
#include "sysScriptError.h"

template <class Base, int N>
class TaskScriptT : public Base {
public:
    using Driver = ModScriptDriver<N>;

    TaskScriptT() = default;

    qe::b32 setResource(qe::resource::ResourceBase* resource) override
    {
        const qe::b32 takenByBase = Base::setResource(resource);
        auto* script = dynamic_cast<ResScript*>(resource);
        if (!script) return takenByBase;
        qe::b32 attached = false;
        attachScript(attached, script);
        return takenByBase || attached;
    }

    void onFinalRelease() override
    {
        driver.releaseAllThreads();
        qe::b32 set = false;
        driver.setScript(set, nullptr);
        Base::onFinalRelease();
    }

    qe::b32 setup() override
    {
        Base::setup();
        endingOnScriptError([this] { callSetupProc(); });
        return true;
    }

    void update() override
    {
        endingOnScriptError([this] {
            callUpdateProc();
            Base::update();
        });
    }

    void render() override
    {
        endingOnScriptError([this] {
            callRenderProc();
            Base::render();
        });
    }

    void terminate() override { callTermProc(); }

    void buildForm(qe::gui::FormInfo* form) override
    {
        Base::buildForm(form);
        qe::gui::addElemResLoad(form, this, driver.getScriptSlot(), &loadScriptResource);
        qe::gui::addElemClassCallBack(form, this, &TaskScriptT::refreshScript, 0, 0, "スクリプトリロード");
    }

    virtual void callSetupProc() { runSetupHook(static_cast<void*>(this)); }
    virtual void callUpdateProc() { runUpdateHook(static_cast<void*>(this)); }
    virtual void callTermProc() { runTermHook(static_cast<void*>(this)); }
    // out: the coroutine started and holds its slot after its first run.
    virtual void bootThread(qe::b32& out, const char* name, int slot)
    {
        out = runBootThread(name, slot, static_cast<void*>(this));
    }
    virtual void callRenderProc() { runRenderHook(static_cast<void*>(this)); }
    virtual void attachScript(qe::b32& out, ResScript* script) { driver.setScript(out, script); }
    // Requests the script again by its path. While the script is registered
    // the request answers the same resource and nothing changes; otherwise the
    // newly loaded one takes its place. The driver keeps one reference.
    virtual void refreshScript(int, int)
    {
        ResScript* script = driver.getScript();
        if (!script) return;
        ResScript* again = qe::resource::load<ResScript>(script->getPath().c_str());
        if (!again) return;
        if (again != script) {
            qe::b32 set = false;
            driver.setScript(set, again);
        }
        again->release();
    }

    Driver driver;

protected:
    template <class T>
    void runSetupHook(T* self)
    {
        driver.callSetupProc(self);
    }
    template <class T>
    void runUpdateHook(T* self)
    {
        driver.callSetupProc(self);
        driver.callUpdateProc(self);
        driver.wakeupThreads(self);
    }
    template <class T>
    void runTermHook(T* self)
    {
        driver.callTermProc(self);
    }
    template <class T>
    void runRenderHook(T* self)
    {
        driver.callRenderProc(self);
    }
    template <class T>
    qe::b32 runBootThread(const char* name, int slot, T* self)
    {
        return driver.bootThread(name, slot, self) >= 0;
    }

    // A script error ends this task's step only; the walk goes on with the
    // next task. It is a script error of the task's class: tasks that fail
    // alike every frame report it once, a different error again.
    template <class Step>
    void endingOnScriptError(Step&& step)
    {
        try {
            step();
        } catch (const SquirrelError& error) {
            logScriptError(this->getTypeName(), error.desc());
        }
    }

private:
    static qe::resource::ResourceBase* loadScriptResource(const char* path)
    {
        return qe::resource::load<ResScript>(path);
    }
};

// The script hooks of a bound task class Self over Base (a TaskScriptT
// flavour or a class derived from one): every hook hands the task to the
// script as Self, so its scripts get an instance of Self's script class with
// Self's methods. A class derived from Self without hooks of its own is seen
// as Self.
template <class Self, class Base>
class ScriptHooksAs : public Base {
public:
    void callSetupProc() override { this->runSetupHook(self()); }
    void callUpdateProc() override { this->runUpdateHook(self()); }
    void callTermProc() override { this->runTermHook(self()); }
    void bootThread(qe::b32& out, const char* name, int slot) override
    {
        out = this->runBootThread(name, slot, self());
    }
    void callRenderProc() override { this->runRenderHook(self()); }
    // "main" once the script's setup has run (or it has none).
    void callMain() { this->driver.callMain(self()); }

private:
    Self* self() { return static_cast<Self*>(this); }
};

// The plain scripted task that scripts can create themselves.
class TaskScriptBase : public TaskScriptT<qe::task::TaskBase, 8> {
public:
    using TaskScriptT::bootThread;
    // The script method: 1 when the coroutine started, else 0.
    int bootThread(const char* name, int slot);
    int getID() const { return static_cast<int>(Object::getID()); }
};

// Creates a task class's script class with its methods.
template <class T>
void defineScriptClass();
template <>
void defineScriptClass<TaskScriptBase>();
