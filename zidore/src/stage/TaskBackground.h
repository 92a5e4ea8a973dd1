// The scenery of a stage: background models with collision (TaskBackground),
// models with water materials that mirror the scene (TaskReflection), and
// event areas that call their script while a chosen task is inside their box
// (TaskEvent).
#pragma once

#include "TaskObject.h"
#include "qeModTexture.h"

#include <vector>

class TaskBackground : public ScriptHooksAs<TaskBackground, TaskObjectBase> {
public:
    TaskBackground() = default;
    ~TaskBackground() override;

    void onFinalRelease() override;
    // The display model in place of the collision shape when there is one.
    void drawCollisionDebug() override;

    // What scripts call besides the object methods.
    bool scriptIsCopiedMaterial() const { return materialCopies != nullptr; }
    void scriptCopyMaterial() { copyMaterial(); }

    // Drawn in place of the collision shape; nothing here sets it.
    qe::resource::Model* collisionDisplayModel = nullptr;

private:
    void releaseCollisionDisplayModel();
};

class TaskReflection : public TaskBackground {
public:
    // Side of a reflection map in pixels.
    static constexpr qe::u32 kMapSize = 512;
    // The texture slot of a mesh request that the water shader mirrors.
    static constexpr qe::u32 kReflectionSlot = 8;

    TaskReflection() = default;
    ~TaskReflection() override;

    void onFinalRelease() override;
    void lateUpdate() override;
    void render() override;
    void buildForm(qe::gui::FormInfo* form) override;
    qe::b32 setModel(qe::resource::Model* model) override;
    qe::render::TagMesh* createMeshRequest(qe::module::Mesh* mesh, qe::module::Material* material,
                                           const qe::math::Matrix& world, const qe::math::Matrix* skin,
                                           const qe::mathUtil::Sphere* sphere, qe::render::TagMesh* existing) override;

    // A map for every reflective material, none for the others.
    void updateReflectionMaps();
    void releaseReflectionMaps();

    const std::vector<qe::module::Texture*>& getReflectionMaps() const { return reflectionMaps; }

    qe::b32 debugReflectionPlane = 0;
    std::vector<qe::module::Texture*> reflectionMaps;  // each held, or null

private:
    // The materials and maps that both exist; a difference is reported once.
    qe::u32 walkedMaterialCount();
    void requestReflection(qe::u32 materialIndex);
    qe::module::Texture* mapOfMaterial(const qe::module::Material* material) const;

    bool countMismatchReported_ = false;
};

// Whether a material mirrors the scene: water shading with its mirror
// switched on, while the renderer allows reflections.
bool isReflectiveMaterial(const qe::module::Material& material);

class TaskEvent : public TaskBackground {
public:
    TaskEvent();

    void update() override;
    void lateUpdate() override;
    void buildForm(qe::gui::FormInfo* form) override;
    void drawDebug() override;
    // An event area's scale is its box.
    qe::math::Vector3* getScale() override { return &halfExtents; }
    void setScale(const qe::math::Vector3& value) override { halfExtents = value; }

    qe::b32 isTargetInside();
    TaskObjectBase* getTarget() const { return target.get(); }
    void setTarget(TaskObjectBase* task) { target.reset(task); }

    // What scripts call besides the object and background methods.
    void scriptSetTarget(TaskObjectBase* task) { setTarget(task); }
    // The character system's main player, or none.
    void scriptSetTargetPlayer();
    void scriptSetEnableEvent(bool enable) { eventEnabled = enable ? 1 : 0; }
    bool scriptIsEnableEvent() const { return eventEnabled != 0; }
    void scriptSetRenderOffset(const qe::math::Vector3& offset) { areaTransform.translation = offset; }
    void scriptSetRenderScale(const qe::math::Vector3& scale) { areaTransform.scale = scale; }
    qe::math::Vector3 scriptGetLocalPos(const qe::math::Vector3& world) { return getLocalPos(world); }
    float scriptGetLocalAngle(const qe::math::Vector3& world);

    qe::math::Vector3 halfExtents{50.0f, 50.0f, 50.0f};
    float unused[3] = {};
    qe::WeakRef<TaskObjectBase> target;
    qe::b32 eventEnabled = 1;
    qe::b32 floorOffset = 1;
    qe::u32 unusedWord = 0;
    float unusedFloat = 50.0f;
    // Applied before the object's own transform: moves the drawn model only.
    qe::math::Transform areaTransform;

private:
    // The object's own transform: scale, rotation, position.
    qe::math::Matrix ownMatrix() const;
};

template <>
struct ScriptClassName<TaskBackground> {
    static constexpr const char* value = "TaskBackground";
};
template <>
struct ScriptClassName<TaskEvent> {
    static constexpr const char* value = "TaskEvent";
};

template <>
struct MethodList<TaskBackground> {
    template <class T>
    static void bind(SQClassDef<T>& def)
    {
        bindMethods<T, TaskObjectBase>(def);
        def.func(&TaskBackground::scriptIsCopiedMaterial, "isCopiedMaterial")
            .func(&TaskBackground::scriptCopyMaterial, "copyMaterial");
    }
};

template <>
struct MethodList<TaskEvent> {
    template <class T>
    static void bind(SQClassDef<T>& def)
    {
        bindMethods<T, TaskBackground>(def);
        def.func(&TaskEvent::scriptSetTarget, "setTarget")
            .func(&TaskEvent::scriptSetTargetPlayer, "setTargetPlayer")
            .func(&TaskEvent::scriptSetEnableEvent, "setEnableEvent")
            .func(&TaskEvent::scriptIsEnableEvent, "isEnableEvent")
            .func(&TaskEvent::scriptSetRenderOffset, "setRenderOffset")
            .func(&TaskEvent::scriptSetRenderScale, "setRenderScale")
            .func(&TaskEvent::scriptGetLocalPos, "getLocalPos")
            .func(&TaskEvent::scriptGetLocalAngle, "getLocalAngle");
    }
};
