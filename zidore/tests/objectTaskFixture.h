// Game object tasks in their surroundings: the script system over a temporary
// resource root and the collision world.
#pragma once

#include "qeTask.h"
#include "scriptDriverFixture.h"
#include "sysCollision.h"

class ObjectTaskFixture : public ScriptDriverFixture {
protected:
    void SetUp() override
    {
        ScriptDriverFixture::SetUp();
        startScriptSystem();
        collision_ = new qe::system::Collision();
        collision_->init(nullptr);
    }
    void TearDown() override
    {
        // Script-made objects go with the VM, before the collision world.
        stopScriptSystem();
        delete collision_;
        ScriptDriverFixture::TearDown();
    }

    // One frame of the tasks in the game's phase order around the collision world.
    void runFrame(qe::system::Task& tasks)
    {
        tasks.update();
        tasks.postUpdate();
        collision_->update();
        tasks.afterCollision();
        tasks.lateUpdateTasks();
    }

    qe::system::Collision* collision_ = nullptr;
};
