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
#include "qeView.h"

#include <fstream>
#include <ostream>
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

namespace qe::math {

// Vectors in test failures as their three numbers.
inline void PrintTo(const Vector3& v, std::ostream* out) { *out << "(" << v.x << ", " << v.y << ", " << v.z << ")"; }

}  // namespace qe::math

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

// True when the renderer's cull would keep the character (a sphere about its
// middle) in the view of a camera looking at the point from behind and above.
inline bool inViewOf(qe::task::Locater& character, const qe::math::Vector3& point)
{
    const qe::math::Vector3 eye = point + qe::math::Vector3(0.0f, 300.0f, -1000.0f);
    const qe::math::Vector3 up(0.0f, 1.0f, 0.0f);
    qe::math::Matrix view;
    qe::math::Matrix projection;
    d3dx::D3DXMatrixLookAtRH(&view, &eye, &point, &up);
    d3dx::D3DXMatrixPerspectiveFovRH(&projection, 0.7853982f, 16.0f / 9.0f, 1.0f, 100000.0f);
    qe::math::Matrix viewProjection = view * projection;
    qe::math::Matrix inverse;
    d3dx::D3DXMatrixInverse(&inverse, nullptr, &viewProjection);
    const qe::render::Frustum frustum(inverse);
    return frustum.testSphere(*character.getPos() + qe::math::Vector3(0.0f, 70.0f, 0.0f), 100.0f, 0) != 0;
}

inline std::string readSource(const char* path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace playertest
