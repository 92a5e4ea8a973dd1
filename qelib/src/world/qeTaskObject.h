// qe::task::ObjectBase: the model task that also owns one collision object.
// Around the collision phase of every frame it hands its position (with an
// offset turned by its rotation) and rotation to the object, and takes the
// position the collision world corrected back afterwards.
#pragma once

#include "qeCollision.h"
#include "qeTaskModel.h"

namespace qe::task {

class ObjectBase : public Model {
public:
    ObjectBase() = default;
    ~ObjectBase() override;

    void onFinalRelease() override;
    // Before the collision update: the object follows the task.
    void postUpdate() override;
    // After it: the task follows the object where the world moved it.
    void postCollision() override;
    void render() override;
    void buildForm(gui::FormInfo* form) override;

    virtual void drawCollisionDebug();

    // Holds the object (or none); the one held before is unregistered when
    // this task registered it, and released. The new object is warped to the
    // task's position and not registered here.
    void setCollision(collision::Object* object);
    // Registers the held object in the list its background flag names;
    // false without an object or when it is already listed.
    b32 registerCollision();
    // Scale 1 x the object's rotation x its position; identity without one.
    void getCollisionMatrix(math::Matrix& out) const;

    collision::Object* getCollision() const { return collision; }

    u32 collisionEnabled = 1;
    collision::Object* collision = nullptr;
    math::Vector3 collisionOffset{0.0f, 0.0f, 0.0f};
    u32 showCollision = 0;

private:
    bool registeredByThis() const;
    // Unregisters the held object when this task registered it.
    void unregisterOwnCollision();
    math::Vector3 rotatedOffset(const math::QUATERNION& rotation) const;
};

}  // namespace qe::task
