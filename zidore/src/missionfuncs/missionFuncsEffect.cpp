/*
 * Lets mission scripts start, move, bind and stop effect sequences, load and draw screen pictures
 * and text, run speech balloons, and drive the mini map and skill icons. Each call looks up a
 * singleton (play, screen, string render, UI or effect system) and answers false, 0 or nothing
 * when it is missing. Integers from scripts arrive as s64 and pass fits32 before they are
 * narrowed, so an oversized id names nothing instead of wrapping onto another id. Arguments no
 * call may accept (paths leaving the resource root, out-of-range slots, fonts, scales or passes)
 * go through refuse, which throws a SquirrelError naming the function.
 */
#include "missionFuncsEffect.h"

#include "EffectZo.h"
#include "SysUI.h"
#include "TaskBackground.h"
#include "TaskAttack.h"
#include "TaskBalloon.h"
#include "TaskCharacter.h"
#include "qeCommandBuffer.h"
#include "qeModTexture.h"
#include "qePlay.h"
#include "qeScreen.h"
#include "qeStringRender.h"
#include "qeView.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace globalFunc {
namespace {

// Equals the float epsilon; RotateEffect skips any axis whose angle is below it.
constexpr float kEpsilon = 1.1920929e-7f;
// Font sizes and text scales a screen can show; beyond them the glyph sizes
// leave the pixel range.
constexpr s32 kMaxFontSize = 1024;
// Compared against the absolute value, so scales from -64 to 64 are accepted.
constexpr f32 kMaxTextScale = 64.0f;

qe::system::Play* plays() { return qe::system::Play::getInstance(); }

// Handles of 0 or below are never looked up; PlayEffect answers 0 when it cannot start a sequence.
qe::play::TaskPlayRoot* rootOf(s64 handle)
{
    qe::system::Play* system = plays();
    if (!system || handle <= 0) return nullptr;
    return system->findRoot(static_cast<qe::PlayHandle>(handle));
}

// Because this throws, the lines after a refuse call run only when the check passed.
[[noreturn]] void refuse(const char* function, const std::string& what)
{
    throw SquirrelError(std::string(function) + ": " + what);
}

// A path below the resource root: relative, without "..", no drive.
void requireBelowRoot(const char* function, const char* path)
{
    // A null path is treated like an empty one.
    const std::string text = path ? path : "";
    if (text.empty()) return;  // names no file: nothing is found
    // A leading slash or backslash, or a colon anywhere (as in "C:x"), is refused.
    if (text[0] == '/' || text[0] == '\\' || text.find(':') != std::string::npos) {
        refuse(function, "path outside the resource folder");
    }
    // Splits on both separators and refuses only a segment that is exactly "..": "fx/../a" is
    // refused at start 3, while "..a" passes. Since start may equal the size, a trailing empty
    // segment is examined too, and the loop ends when start reaches size + 1.
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("/\\", start);
        if (end == std::string::npos) end = text.size();
        if (end - start == 2 && text.compare(start, 2, "..") == 0) refuse(function, "path outside the resource folder");
        start = end + 1;
    }
}

void requireTextParam(const char* function, const qe::screen::GraphString& param)
{
    // Font sizes 0 through 1024, both included, are allowed.
    if (param.fontBaseSize < 0 || param.fontBaseSize > kMaxFontSize) refuse(function, "font size out of range");
    for (const f32 scale : param.scale) {
        // Every scale component is checked, and NaN fails isfinite.
        if (!std::isfinite(scale) || std::fabs(scale) > kMaxTextScale) refuse(function, "scale out of range");
    }
    if (param.pass < 0 || param.pass >= qe::render::kPassCount) refuse(function, "pass out of range");
}

// Whether a script integer fits the 32 bits an id or index is kept in; one
// that does not names nothing (it is never cut down to another id).
bool fits32(s64 value) { return value >= INT32_MIN && value <= INT32_MAX; }

SysUI* ui() { return SysUI::getInstance(); }

// A live sign of the UI system: a balloon or a digit sign.
TaskBalloonBase* signOf(s64 id)
{
    // An id beyond 32 bits yields null rather than a truncated id.
    SysUI* system = ui();
    if (!system || !fits32(id)) return nullptr;
    return system->getBalloon(static_cast<s32>(id));
}

// Null for a sign that is not a TaskBalloon, so the expand functions answer false for it.
TaskBalloon* balloonOf(s64 id) { return dynamic_cast<TaskBalloon*>(signOf(id)); }

// A task a sequence may follow: one that is still alive (a killed one is
// let go by the sequence at once, before it has been placed anywhere).
bool canFollow(const qe::task::TaskBase* task) { return task && task->isAlive(); }

// The root follows the task through the play system's weak link.
bool attachRoot(s64 handle, qe::task::TaskBase* task)
{
    // Checks the task is alive and the root exists before the play system attaches it.
    return canFollow(task) && rootOf(handle) && plays()->attach(static_cast<qe::PlayHandle>(handle), task);
}

// Root matrix = (root's own transform) x (the place's scale, rotation and
// translation), taken apart again as the root's transform.
bool placeRootIn(s64 handle, const qe::math::Vector3& scale, const qe::math::QUATERNION& rotation,
                 const qe::math::Vector3& translation)
{
    qe::play::TaskPlayRoot* root = rootOf(handle);
    if (!root) return false;
    const qe::math::Transform& own = *root->getTransform();
    const qe::math::Matrix placed = qe::math::composeMatrix(own.scale, own.rotation, own.translation) *
                                    qe::math::composeMatrix(scale, rotation, translation);
    // Starts from the root's own transform, and fromMatrix then writes the composed matrix into
    // it.
    qe::math::Transform result = own;
    result.fromMatrix(placed);
    root->setTransform(result);
    return true;
}

}  // namespace

// ---------------------------------------------------------------- effect sequences

s64 PlayEffect(s64 play, const script::Vec3& position)
{
    qe::system::Play* system = plays();
    // A sequence id beyond 32 bits starts nothing and answers 0.
    if (!system || !fits32(play)) return 0;
    return static_cast<s64>(system->start(static_cast<s32>(play), position));
}

bool KillEffect(s64 handle)
{
    return rootOf(handle) && plays()->kill(static_cast<qe::PlayHandle>(handle));
}

bool StepEffect(s64 handle)
{
    qe::play::TaskPlayRoot* root = rootOf(handle);
    if (!root) return false;
    // Asks the sequence to leave its loop instead of killing it, and answers true once asked.
    root->requestLoopRelease();
    return true;
}

bool IsPlayingEffect(s64 handle) { return rootOf(handle) != nullptr; }

void ClearEffectAll()
{
    if (qe::system::Play* system = plays()) system->clearAll();
}

bool SetEffectPos(s64 handle, const script::Vec3& position)
{
    qe::play::TaskPlayRoot* root = rootOf(handle);
    if (!root) return false;
    root->setPos(position);
    return true;
}

bool RotateEffect(s64 handle, const script::Vec3& degrees)
{
    qe::play::TaskPlayRoot* root = rootOf(handle);
    if (!root) return false;
    qe::math::QUATERNION rotation = qe::math::kQuaternionIdentity;
    const f32 angles[3] = {degrees.x, degrees.y, degrees.z};
    for (s32 axis = 0; axis < 3; ++axis) {
        // Degrees become radians through the factor π/180, so 90 becomes about 1.5707963.
        if (angles[axis] >= kEpsilon) qe::math::quaternionFromAxisIndex(rotation, axis, angles[axis] * 0.017453292f);
    }
    // Normalized before it is handed to the root.
    rotation.normalize();
    root->setQuat(rotation);
    return true;
}

f32 GetEffectTime(s64 handle)
{
    const qe::play::TaskPlayRoot* root = rootOf(handle);
    if (!root) return 0.0f;
    // The clock runs in microseconds; the answer is its frames of 1/60 s in seconds.
    const f32 frames = static_cast<f32>(root->getCurrentTime()) / static_cast<f32>(qe::play::kFrameMicroseconds);
    return frames / 60.0f;
}

// All three bind variants share attachRoot and differ only in the task type they accept.
bool BindEffect(s64 handle, TaskArg<TaskCharacter> character) { return attachRoot(handle, character.get()); }

bool BindEffectAttack(s64 handle, TaskArg<TaskAttackBase> attack) { return attachRoot(handle, attack.get()); }

bool BindEffectBG(s64 handle, TaskArg<TaskBackground> background) { return attachRoot(handle, background.get()); }

bool BindEffectToJoint(s64 handle, TaskArg<TaskCharacter> character, s64 joint)
{
    // A joint number beyond 32 bits names no joint (it is never cut down to one).
    if (!canFollow(character.get()) || !fits32(joint) || !rootOf(handle)) return false;
    // The joint was checked to fit 32 bits above, so this cast keeps its value.
    return plays()->attachToJoint(static_cast<qe::PlayHandle>(handle), character.get(), static_cast<s32>(joint));
}

bool AdjustEffect(s64 handle, TaskArg<TaskCharacter> character)
{
    // An empty argument answers false before get() is used.
    if (character.empty()) return false;
    const qe::math::Transform& place = *character.get()->getTransform();
    return placeRootIn(handle, place.scale, place.rotation, place.translation);
}

bool AdjustEffectEvent(s64 handle, TaskArg<TaskBackground> background)
{
    if (background.empty()) return false;
    const qe::math::Transform& place = background.get()->transform;
    // Passes a unit scale in place of the background's, so only its rotation and translation
    // apply.
    return placeRootIn(handle, qe::math::kVector3One, place.rotation, place.translation);
}

void DrawFullScreenSprite(s64 slot, const script::ColorFloat& color, f32 scale)
{
    // The slot is checked before the effect system, so a bad slot is an error even when that
    // system is absent.
    if (slot < 0 || slot >= EffectZo::kSlotCount) refuse("DrawFullScreenSprite", "slot out of range");
    EffectZo* effects = EffectZo::getInstance();
    if (!effects) return;
    if (effects->slots[slot].effectType != qe::render::effect::Effect2DSprite) {
        refuse("DrawFullScreenSprite", "the slot does not hold screen sprites");
    }
    qe::render::effect::Sprite2DElem sprite;
    sprite.color = color;
    // Centres the sprite on 0.5: scale 1 gives corner 0 and size 1, and scale 0.5 gives corner
    // 0.25 and size 0.5.
    const f32 corner = 0.5f - scale / 2.0f;
    sprite.position[0] = corner;
    sprite.position[1] = corner;
    sprite.size[0] = scale;
    sprite.size[1] = scale;
    effects->drawInSlot(static_cast<int>(slot), &sprite);
}

// ---------------------------------------------------------------- screen pictures and text

script::S64 GetGraphHandle(const char* path, bool additive)
{
    // The path is checked before any loading, so a refused path loads nothing.
    requireBelowRoot("GetGraphHandle", path);
    qe::system::Screen* screen = qe::system::Screen::getInstance();
    // The texture is loaded only when a screen exists.
    qe::module::Texture* texture = screen ? qe::render::effect::loadTextureFromRoot(path) : nullptr;
    script::S64 handle;
    if (texture) {
        handle.value = screen->openHandle(qe::screen::BatchState{}, qe::render::effect::Effect2DSprite, texture, 5,
                                          additive ? 2 : 1);
        texture->release();  // the batch keeps its own
    }
    // Raises the check whenever the handle value is still 0, including when no texture loaded.
    QE_CHECK(handle.value != 0, "グラフィックハンドルの生成に失敗");
    return handle;
}

void CloseGraphHandle(const script::S64& handle)
{
    qe::system::Screen* screen = qe::system::Screen::getInstance();
    // A zero handle is ignored quietly, but a nonzero one the screen does not know is a script
    // error.
    if (!screen || handle.value == 0) return;
    if (!screen->findBatch(handle.value)) refuse("CloseGraphHandle", "no such handle");
    screen->closeHandle(handle.value);
}

script::S64 GetGraphNull() { return script::S64{}; }

bool DrawGraph(const script::S64& handle, s32 layer, const qe::screen::GraphParam& param)
{
    qe::system::Screen* screen = qe::system::Screen::getInstance();
    if (!screen || !screen->isDrawing()) return false;
    // Draws only while the screen is drawing, for a handle typed as a 2D sprite whose batch still
    // exists; anything else answers false without an error.
    if (qe::screen::getHandleEffectType(handle.value) != qe::render::effect::Effect2DSprite ||
        !screen->findBatch(handle.value)) {
        return false;
    }
    return screen->drawGraph(handle.value, layer, param);
}

s32 DrawChar(s32 code, s32 layer, const qe::screen::GraphString& param)
{
    // Parameters are checked before the systems are looked up, so bad values raise an error even
    // when nothing could draw.
    requireTextParam("DrawChar", param);
    qe::system::StringRender* strings = qe::system::StringRender::getInstance();
    qe::system::Screen* screen = qe::system::Screen::getInstance();
    if (!strings || !screen || !screen->isDrawing()) return 0;
    return strings->drawChar(code, layer, static_cast<qe::u32>(param.fontBaseSize), param.color, param.pass,
                             param.blendOp, param.scale, false, param.rotation, param.rotCenter, param.pos.x,
                             param.pos.y);
}

void DrawString(const char* text, s32 layer, const qe::screen::GraphString& param)
{
    requireTextParam("DrawString", param);
    qe::system::StringRender* strings = qe::system::StringRender::getInstance();
    qe::system::Screen* screen = qe::system::Screen::getInstance();
    if (!strings || !screen || !screen->isDrawing()) return;
    qe::screen::GraphSize size;
    strings->drawString(text, layer, static_cast<qe::u32>(param.fontBaseSize), param.pitchRatio, param.color,
                        param.pass, param.blendOp, -1.0f, false, param.pos.x, param.pos.y, param.scale, size);
}

script::Point ToScreenPos(const script::Vec3& world)
{
    // Projects with whichever camera is current at the time of the call.
    const qe::Point2 pixel = qe::screen::toScreenPos(qe::render::getCurrentCamera(), world);
    return script::Point{pixel.x, pixel.y};
}

// ---------------------------------------------------------------- balloons

f32 GetBalloonMessageSpeed() { return ui() ? ui()->balloonMessageSpeed : 0.0f; }
// The misspelt name is the one scripts call and must stay.
f32 GetBaloonFadeTime() { return ui() ? ui()->balloonFadeIn : 0.0f; }
f32 GetBalloonFadeOut() { return ui() ? ui()->balloonFadeOut : 0.0f; }

void SetBalloonMessageSpeed(f32 speed)
{
    if (SysUI* system = ui()) system->balloonMessageSpeed = speed;
}

void SetBaloonFadeTime(f32 seconds)
{
    if (SysUI* system = ui()) system->balloonFadeIn = seconds;
}

void SetBalloonFadeOut(f32 seconds)
{
    if (SysUI* system = ui()) system->balloonFadeOut = seconds;
}

s32 DrawBalloon(const char* text, const BalloonParam& param)
{
    SysUI* system = ui();
    // Answers the drawn balloon's height, or 0 without a UI system.
    return system ? system->drawBalloon(param, text, nullptr, -1).height : 0;
}

s32 IssueBalloon(const char* text, const BalloonParam& param, f32 time)
{
    SysUI* system = ui();
    // Issues the balloon with an empty title and face -1.
    return system ? system->issueBalloon(text, "", -1, param, time) : 0;
}

s32 IssueBalloonEx(const char* text, const char* title, s64 face, const BalloonParam& param, f32 time)
{
    // A face beyond 32 bits is a script error, whereas oversized ids elsewhere only answer false.
    if (!fits32(face)) refuse("IssueBalloonEx", "face out of range");
    SysUI* system = ui();
    return system ? system->issueBalloon(text, title, static_cast<s32>(face), param, time) : 0;
}

bool KillBalloon(s64 id)
{
    SysUI* system = ui();
    return system && fits32(id) && system->killBalloon(static_cast<s32>(id));
}

bool BindBalloonChara(s64 id, TaskArg<TaskCharacter> character, const script::Point& offset)
{
    TaskBalloonBase* sign = signOf(id);
    if (!sign || character.empty()) return false;
    sign->setAnchor(character.get());
    // Zeroes the anchor offset and sets joint -1, so the sign follows the character itself,
    // shifted only by the screen offset.
    for (f32& axis : sign->anchorOffset) axis = 0.0f;
    sign->screenOffsetX = offset.x;
    sign->screenOffsetY = offset.y;
    sign->anchorJoint = -1;
    return true;
}

bool SetBalloonPosChara(s64 id, TaskArg<TaskCharacter> character, const script::Point& offset)
{
    TaskBalloonBase* sign = signOf(id);
    if (!sign || character.empty()) return false;
    const qe::Point2 pixel = qe::screen::toScreenPos(qe::render::getCurrentCamera(), *character.get()->getPos());
    // The sum is formed in s64 before clamping, so a large offset cannot overflow.
    sign->screenX = hud::clampPixel(static_cast<s64>(pixel.x) + offset.x);
    sign->screenY = hud::clampPixel(static_cast<s64>(pixel.y) + offset.y);
    return true;
}

bool IsExpandBalloon(s64 id)
{
    const TaskBalloon* balloon = balloonOf(id);
    return balloon && balloon->isExpanding();
}

bool SetExpandSpeed(s64 id, f32 speed)
{
    TaskBalloon* balloon = balloonOf(id);
    if (!balloon) return false;
    balloon->expandSpeed = speed;
    return true;
}

// ---------------------------------------------------------------- mini map and skill icons

bool LoadMinimap(const char* path, const script::RangeF& xRange, const script::RangeF& zRange)
{
    // The path is checked before the UI lookup, so a bad path is an error even without a UI
    // system.
    requireBelowRoot("LoadMinimap", path);
    SysUI* system = ui();
    return system && system->loadMinimap(path, xRange.min, xRange.max, zRange.min, zRange.max);
}

void ActivateMinimap(bool on)
{
    if (SysUI* system = ui()) system->activateMinimap(on ? 1 : 0);
}

void SetMinimapParam(const script::Point& position, const script::Size& size, f32 range)
{
    if (SysUI* system = ui()) system->setMinimapParam(qe::Point2{position.x, position.y}, size.w, size.h, range);
}

void SetMinimapColor(const script::ColorFloat& color)
{
    if (SysUI* system = ui()) system->setMinimapColor(color);
}

bool DrawSkillIcon(s64 icon, const script::Point& position, const script::Size& size, s32 layer)
{
    SysUI* system = ui();
    // The icon is drawn with a default-constructed colour, and an icon index beyond 32 bits
    // answers false.
    return system && fits32(icon) &&
           system->drawSkillIcon(qe::ColorFloat(), static_cast<s32>(icon), layer, position.x, position.y, size.w,
                                 size.h);
}

bool DrawSkillFrame(const script::Point& position, const script::Size& size, s32 layer,
                    const script::ColorFloat& color)
{
    SysUI* system = ui();
    if (!system) return false;
    system->drawSkillFrame(color, layer, position.x, position.y, size.w, size.h);
    // Answers true whenever a UI system exists, whatever the drawing did.
    return true;
}

}  // namespace globalFunc
