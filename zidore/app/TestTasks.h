// Tasks that the game view's development commands drop into the running game.
#pragma once

#include "qeTaskModel.h"
#include "qeTaskObject.h"

namespace qe::module { class Texture; }

// An upright cone of collision (radius 50, height 200) at the camera's
// target, registered in the collision world; shows what meets it.
class TaskCollisionCone : public qe::task::ObjectBase {
public:
    qe::b32 setup() override;
};

// A model ("test/ita.mdl") that has the scene drawn into a 512 x 512 texture,
// clipped by the plane through its position along its own up axis.
class TestClipPlane : public qe::task::Model {
public:
    ~TestClipPlane() override;
    qe::b32 setup() override;
    void render() override;
    void terminate() override;

    qe::module::Texture* getTexture() const { return texture_; }

private:
    void releaseTexture();

    qe::module::Texture* texture_ = nullptr;
};
