// qe::system::Scene: the current scene and the change from one to the next.
#pragma once

#include "qeObject.h"
#include "qeSingleton.h"

#include <functional>

namespace qe::scene {

// A scene ends in onFinalRelease, when its last reference goes.
class SceneBase : public Object {
public:
    virtual b32 start() { return true; }
    virtual void update() {}
    virtual void lateUpdate() {}
    virtual void render() {}
};

}  // namespace qe::scene

namespace qe::system {

class Scene : public SystemBase, public Singleton<Scene> {
public:
    void term() override;
    void update() override;
    void lateUpdate() override;
    void render() override;

    // Ends the current scene, runs the in-between step, then starts the next
    // one (null: no scene). Takes over the caller's reference to next.
    void changeScene(scene::SceneBase* next, const std::function<void()>& between = {});

    scene::SceneBase* getCurrentScene() const { return currentScene_; }

private:
    scene::SceneBase* currentScene_ = nullptr;  // holds one reference
};

}  // namespace qe::system
