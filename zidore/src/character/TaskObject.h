// The game's object tasks. TaskObjectBase is a scripted model task with a
// collision object that a collision model can replace by a mesh; TaskObject
// adds the simple physics every character shares: a velocity per 1/60 s
// frame, gravity, friction, landing, and being carried by moving floors.
#pragma once

#include "SquirrelBindClass.h"
#include "TaskScript.h"
#include "qeCollision.h"
#include "qeCollisionModel.h"
#include "sysScriptFinite.h"
#include "sysScriptValue.h"

class TaskObjectBase;

// A script result that is a new instance of the class TaskObjectBase itself,
// whatever the object's own class.
struct TaskObjectBaseInstance {
    TaskObjectBase* object = nullptr;
    static SQInteger pushResult(HSQUIRRELVM vm, const TaskObjectBaseInstance& result);
};

class TaskObjectBase : public TaskScriptT<qe::task::ObjectBase, 8> {
public:
    TaskObjectBase() = default;
    ~TaskObjectBase() override;

    // The script, model and motion pack as the scripted task takes them,
    // then a collision model as background collision.
    qe::b32 setResource(qe::resource::ResourceBase* resource) override;
    void onFinalRelease() override;
    void buildForm(qe::gui::FormInfo* form) override;

    // The script hooks hand the task to its script as its own script class.
    void callSetupProc() override { runSetupHook(this); }
    void callUpdateProc() override { runUpdateHook(this); }
    void callTermProc() override { runTermHook(this); }
    void callRenderProc() override { runRenderHook(this); }
    using TaskScriptT::bootThread;
    void bootThread(qe::b32& out, const char* name, int slot) override { out = runBootThread(name, slot, this); }

    // A mesh collision from the collision model, registered in the world's
    // background or moving list and pushed by nothing; a null model takes
    // the object's collision out of the world and answers false.
    virtual qe::b32 setCollisionModel(qe::resource::ModelCollision* resource, qe::b32 background);

    // Writes the position and moves the collision object there at once.
    void setPosForce(const qe::math::Vector3& position);

    qe::resource::ModelCollision* getCollisionModel() const { return collisionModel; }

    // What scripts call (the script names are in the method list).
    int scriptBootThread(const char* name, int slot);
    int scriptGetID() const { return static_cast<int>(Object::getID()); }
    qe::module::Material* scriptGetMaterial(int index) const;
    int scriptGetMaterialCount() const;
    qe::math::Vector3 scriptGetPos() { return *getPos(); }
    float scriptGetPosElem(int index);
    // Places, turns and offsets that are not finite are refused (see sysScriptFinite.h).
    void scriptSetPos(const qe::math::Vector3& position)
    {
        if (acceptFinite("setPos", position)) setPos(position);
    }
    void scriptSetPosForce(const qe::math::Vector3& position)
    {
        if (acceptFinite("setPosForce", position)) setPosForce(position);
    }
    void scriptAddPos(const qe::math::Vector3& offset)
    {
        if (acceptFinite("addPos", offset)) addPos(offset);
    }
    qe::math::QUATERNION scriptGetQuat() { return *getQuat(); }
    void scriptSetQuat(const qe::math::QUATERNION& rotation)
    {
        if (acceptFinite("setQuat", rotation)) setQuat(rotation);
    }
    script::B32 scriptPlayMotion(int number, float startTime);
    void scriptStopMotion() { playing = 0; }
    void scriptKill() { kill(); }
    float scriptGetDeltaTime() { return getDeltaTime(); }
    bool scriptLoadModel(const char* path);
    bool scriptLoadMotionPack(const char* path);
    bool scriptLoadCollision(const char* path, bool background);
    bool scriptIsRenderEnable() const { return (flags & FlagRender) != 0; }
    void scriptSetRenderEnable(bool enable);
    bool scriptPlayLerp(int number, float startTime, float blendTime);
    void scriptSetCollisionOffset(const qe::math::Vector3& offset)
    {
        if (acceptFinite("setCollisionOffset", offset)) collisionOffset = offset;
    }
    TaskObjectBaseInstance scriptBase() { return TaskObjectBaseInstance{this}; }

    qe::resource::ModelCollision* collisionModel = nullptr;

private:
    void releaseCollisionModel();
    // Takes the collision object out of the world when this task registered it.
    void unregisterCollision();
};

class TaskObject : public TaskObjectBase {
public:
    // The length of a frame's time step at 60 frames per second.
    static constexpr float kFrameTime = 0.016666668f;

    TaskObject() = default;

    void update() override;
    void postUpdate() override;
    void postCollision() override;
    void buildForm(qe::gui::FormInfo* form) override;
    qe::b32 setModel(qe::resource::Model* model) override;
    void drawCollisionDebug() override;

    // Builds and registers the object's collision volume.
    virtual void createCollision() = 0;
    // Takes the floor's move since the last frame as the displacement that
    // carries the object along.
    virtual void followFloor(const qe::collision::Contact& contact);

    // The time step in 1/60 s frames.
    float getFrames() const { return getDeltaTime() / kFrameTime; }

    qe::math::Vector3 velocity{0.0f, 0.0f, 0.0f};
    float attenuation = 0.95f;
    float gravity = -2.0f;
    qe::b32 gravityEnabled = 1;
    qe::b32 landed = 0;
    qe::math::Vector3 floorVelocity{0.0f, 0.0f, 0.0f};
    qe::b32 applyVelocity = 1;
    qe::b32 showUncorrectedContacts = 1;
    qe::b32 showContactPosition = 1;
    qe::b32 showContactNormal = 1;
    qe::b32 showContactCorrection = 1;

private:
    void correctVelocityAgainstPush(float frames);
    void drawContact(const qe::collision::Contact& contact);
};

template <>
struct ScriptClassName<TaskObjectBase> {
    static constexpr const char* value = "TaskObjectBase";
};

// The methods every class built on TaskObjectBase registers first.
template <>
struct MethodList<TaskObjectBase> {
    template <class T>
    static void bind(SQClassDef<T>& def)
    {
        def.func(&TaskObjectBase::scriptBootThread, "bootThread")
            .func(&TaskObjectBase::scriptGetID, "getID")
            .func(&TaskObjectBase::scriptGetMaterial, "getMaterial")
            .func(&TaskObjectBase::scriptGetMaterialCount, "getMaterialCount")
            .func(&TaskObjectBase::scriptGetPos, "getPos")
            .func(&TaskObjectBase::scriptGetPosElem, "getPosElem")
            .func(&TaskObjectBase::scriptSetPos, "setPos")
            .func(&TaskObjectBase::scriptSetPosForce, "setPosForce")
            .func(&TaskObjectBase::scriptAddPos, "addPos")
            .func(&TaskObjectBase::scriptGetQuat, "getQuat")
            .func(&TaskObjectBase::scriptSetQuat, "setQuat")
            .func(&TaskObjectBase::scriptPlayMotion, "playMotion")
            .func(&TaskObjectBase::scriptStopMotion, "stopMotion")
            .func(&TaskObjectBase::scriptKill, "kill")
            .func(&TaskObjectBase::scriptGetDeltaTime, "getDeltaTime")
            .func(&TaskObjectBase::scriptLoadModel, "loadModel")
            .func(&TaskObjectBase::scriptLoadMotionPack, "loadMotionPack")
            .func(&TaskObjectBase::scriptLoadCollision, "loadCollision")
            .func(&TaskObjectBase::scriptIsRenderEnable, "isRenderEnable")
            .func(&TaskObjectBase::scriptSetRenderEnable, "setRenderEnable")
            .func(&TaskObjectBase::scriptPlayLerp, "playLerp")
            .func(&TaskObjectBase::scriptSetCollisionOffset, "setCollisionOffset")
            .func(&TaskObjectBase::scriptBase, "base");
    }
};
