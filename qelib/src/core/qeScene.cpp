#include "qeScene.h"

#include "qeDebug.h"

namespace qe::system {

void Scene::term()
{
    // The release runs the scene's end (onFinalRelease) when it drops the
    // last reference; calling it here as well would end the scene twice.
    if (currentScene_) {
        scene::SceneBase* ending = currentScene_;
        currentScene_ = nullptr;
        ending->release();
    }
}

void Scene::update()
{
    if (currentScene_) currentScene_->update();
}

void Scene::lateUpdate()
{
    if (currentScene_) currentScene_->lateUpdate();
}

void Scene::render()
{
    if (currentScene_) currentScene_->render();
}

void Scene::changeScene(scene::SceneBase* next, const std::function<void()>& between)
{
    if (currentScene_) {
        debugPrintf("シーン終了：%s\n", currentScene_->getTypeName());
        scene::SceneBase* ending = currentScene_;
        currentScene_ = nullptr;
        ending->release();
    }
    if (between) {
        between();
    }
    currentScene_ = next;
    if (next) {
        // Type names live for the whole run; a start that changes the scene
        // again must not leave this line reading a released scene.
        const char* name = next->getTypeName();
        next->start();
        debugPrintf("シーン開始：%s\n", name);
    }
}

}  // namespace qe::system
