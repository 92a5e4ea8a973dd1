// The global functions of the mission scripts for effect sequences, screen
// pictures and text, speech balloons, the mini map and the skill icons.
// Every handle, slot and index a script hands in is checked: a value that
// names nothing answers false (or 0), a value no call may take raises a
// script error.
#pragma once

#include "TaskBalloonParam.h"
#include "missionFuncsBind.h"
#include "qeScreenParam.h"
#include "sysScriptValue.h"

// Effect handles are the play system's serial numbers, whole.
template <>
struct ScriptKind<qe::s64> {
    static const char* name() { return "int"; }
};

namespace globalFunc {

using qe::f32;
using qe::s32;
using qe::s64;

// ---------------------------------------------------------------- effect sequences
s64 PlayEffect(s64 play, const script::Vec3& position);
bool KillEffect(s64 handle);
bool StepEffect(s64 handle);
bool IsPlayingEffect(s64 handle);
void ClearEffectAll();
bool SetEffectPos(s64 handle, const script::Vec3& position);
// The last axis with an angle of at least the float epsilon wins.
bool RotateEffect(s64 handle, const script::Vec3& degrees);
f32 GetEffectTime(s64 handle);
// The sequence follows the task's world matrix (or one joint of the
// character's model) until the task is gone; then it stays where it was.
bool BindEffect(s64 handle, TaskArg<TaskCharacter> character);
bool BindEffectAttack(s64 handle, TaskArg<TaskAttackBase> attack);
bool BindEffectBG(s64 handle, TaskArg<TaskBackground> background);
// False when the character's model has no joint of that number.
bool BindEffectToJoint(s64 handle, TaskArg<TaskCharacter> character, s64 joint);
// Places the sequence once in the character's space.
bool AdjustEffect(s64 handle, TaskArg<TaskCharacter> character);
// Places the sequence once in the background's space (its scale left out).
bool AdjustEffectEvent(s64 handle, TaskArg<TaskBackground> background);
// A 2D sprite of resident slot 0..45 centred on the screen, scale of its size.
void DrawFullScreenSprite(s64 slot, const script::ColorFloat& color, f32 scale);

// ---------------------------------------------------------------- screen pictures and text
script::S64 GetGraphHandle(const char* path, bool additive);
void CloseGraphHandle(const script::S64& handle);
script::S64 GetGraphNull();
bool DrawGraph(const script::S64& handle, s32 layer, const qe::screen::GraphParam& param);
s32 DrawChar(s32 code, s32 layer, const qe::screen::GraphString& param);
void DrawString(const char* text, s32 layer, const qe::screen::GraphString& param);
script::Point ToScreenPos(const script::Vec3& world);

// ---------------------------------------------------------------- balloons
f32 GetBalloonMessageSpeed();
f32 GetBaloonFadeTime();
f32 GetBalloonFadeOut();
void SetBalloonMessageSpeed(f32 speed);
void SetBaloonFadeTime(f32 seconds);
void SetBalloonFadeOut(f32 seconds);
s32 DrawBalloon(const char* text, const BalloonParam& param);
s32 IssueBalloon(const char* text, const BalloonParam& param, f32 time);
s32 IssueBalloonEx(const char* text, const char* title, s64 face, const BalloonParam& param, f32 time);
bool KillBalloon(s64 id);
// The sign follows the character at the pixel offset (held weakly: a
// character that goes is let go).
bool BindBalloonChara(s64 id, TaskArg<TaskCharacter> character, const script::Point& offset);
// The sign is placed once at the character's screen position plus the offset.
bool SetBalloonPosChara(s64 id, TaskArg<TaskCharacter> character, const script::Point& offset);
bool IsExpandBalloon(s64 id);
bool SetExpandSpeed(s64 id, f32 speed);

// ---------------------------------------------------------------- mini map and skill icons
bool LoadMinimap(const char* path, const script::RangeF& xRange, const script::RangeF& zRange);
void ActivateMinimap(bool on);
void SetMinimapParam(const script::Point& position, const script::Size& size, f32 range);
void SetMinimapColor(const script::ColorFloat& color);
bool DrawSkillIcon(s64 icon, const script::Point& position, const script::Size& size, s32 layer);
bool DrawSkillFrame(const script::Point& position, const script::Size& size, s32 layer,
                    const script::ColorFloat& color);

}  // namespace globalFunc
