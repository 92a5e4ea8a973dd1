// What the tests of the main player share: a character of a chosen group
// for attacks to hit, the game pad fed by the fake keyboard, and reading a
// source file of the project (the player's action script).
#pragma once

#include "TaskCharacter.h"
#include "dinputFake.h"
#include "qeEngine.h"
#include "qeGamePad.h"
#include "qeInput.h"
#include "qeTask.h"

#include <fstream>
#include <sstream>
#include <string>

// A character that answers the given group.
class GroupTarget : public TaskCharacter {
public:
    explicit GroupTarget(qe::s32 group) : group_(group) {}
    qe::s32 getCharaGroup() const override { return group_; }

private:
    qe::s32 group_;
};

// A character standing at the position on the characters' task list, not
// falling (its capsule from 30 to 110 above it).
inline GroupTarget* pushGroupTarget(qe::system::Task& tasks, qe::s32 group, const qe::math::Vector3& at)
{
    auto* character = new GroupTarget(group);
    character->gravityEnabled = 0;
    character->setPos(at);
    character->createCollision();
    tasks.push(character, 2);
    return character;
}

namespace playertest {

// Input on a fake window with fake controllers, and the pad reading it.
inline bool startFakePad(qe::system::GamePad& pad)
{
    dinput::fake::reset();
    dinput::fake::useFakeControllers(true);
    const dinput::HWND window = dinput::fake::addWindow(640, 480);
    qe::EngineInitParams params = {};
    params.frameWindow = window;
    params.renderWindow = window;
    if (!qe::input::init(&params)) return false;
    pad.init(nullptr);
    return true;
}

inline void stopFakePad()
{
    qe::input::term();
    dinput::fake::reset();
}

// The pad's control (set 1) answers the keyboard key.
inline void bindKey(qe::system::GamePad& pad, int control, int key)
{
    qe::system::GamePad::Binding binding;
    binding.kind = qe::system::GamePad::KeyboardKey;
    binding.index = key;
    pad.setBinding(0, control, binding);
}

inline std::string readSource(const char* path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace playertest
