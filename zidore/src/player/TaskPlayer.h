// TaskPlayer: the base of the characters a person steers. On top of the
// character (with the attack-issue methods) it keeps a cache of recent button
// presses, the jump power and jump state, the game's and the player's own
// control switches, the point the game camera looks at, and the player
// operations (skill and spell points, combo, sword trails, after-images,
// attack makers, jump) that each player class fills in; this class answers
// them with "nothing".
#pragma once

#include "TaskAttackIssue.h"
#include "TaskCharacter.h"

#include <vector>

// One buffered press of a logical pad button.
struct ButtonCacheEntry {
    static constexpr qe::f32 kDefaultHoldTime = 0.33333334f;

    const char* name = "NoSet";
    qe::f32 holdTime = kDefaultHoldTime;
    qe::s32 button = 0;  // logical game pad button 0..9
    qe::b32 pressed = 0;
    qe::f32 timer = 0.0f;

    // A new label, hold time and button; any cached press is dropped.
    void set(const char* label, qe::f32 hold, qe::s32 logicalButton);
    void clear();
    // One frame: a press of the button this frame is cached for holdTime;
    // a timer run out drops it, otherwise the timer counts down by dt.
    void update(qe::f32 dt);
};

// The first live TaskPlayer of the task lists, or null: the character
// system's player finder, registered at boot.
TaskCharacter* findPlayerTask(const qe::system::Task& tasks);

class TaskPlayer : public ScriptHooksAs<TaskPlayer, TaskAttackIssue<TaskCharacter>> {
public:
    static constexpr qe::f32 kDefaultJumpPower = 48.0f;

    // A player with buttonCount cache entries (none for a count below 1).
    explicit TaskPlayer(qe::s32 buttonCount = 1);
    ~TaskPlayer() override;

    qe::s32 getCharaGroup() const override { return GroupPlayer; }
    void applyHit(const HitRecord& record) override;

    // --- player operations (what this base class does) -----------------
    virtual void setRevive();
    virtual void setJump(bool) {}
    virtual qe::s32 getSkillUnitCount() { return 0; }
    virtual void setSkillUnitCount(qe::s32) {}
    virtual void drawCopied(qe::f32, qe::f32, qe::f32, const qe::ColorFloat&) {}
    virtual void setEnableRenderMainModel(bool) {}
    virtual bool useSpellPoint() { return false; }
    virtual void addSpellPoint(qe::s32) {}
    virtual void beginTrail(qe::s32, qe::f32, qe::f32) {}
    virtual void endTrail(qe::s32) {}
    virtual qe::s32 getComboState() { return 0; }
    virtual void setComboState(qe::s32) {}
    virtual qe::s32 getComboStateMax() { return 0; }
    virtual qe::s32 getSkillCursor() { return 0; }
    virtual qe::s32 getSkillCount() { return 0; }
    virtual qe::f32 getSkillTrace() { return 0.0f; }
    virtual bool isAttack() { return false; }
    virtual bool isCombo() { return false; }
    virtual void setFloatingTimer(qe::f32) {}
    virtual bool isFloating() { return false; }
    virtual void makeSlash(qe::s32) {}
    virtual void makeRollingSlash(qe::s32) {}
    virtual void makeAttackCone(qe::f32, qe::f32, qe::f32, qe::f32, qe::f32, qe::f32, qe::f32, qe::f32) {}
    virtual TaskAttackBase* makeSpFirst(const qe::math::Vector3&, qe::f32, qe::f32, qe::f32, qe::f32, qe::f32)
    {
        return nullptr;
    }
    virtual void makeSpFinish(qe::f32, qe::f32, qe::f32, qe::f32, qe::f32, qe::f32, qe::f32, qe::f32) {}
    virtual void jump() {}

    // --- button cache ------------------------------------------------------
    // An index outside the cache is a failed check: false, nothing touched.
    bool getButtonCache(qe::s32 index) const;
    void setButtonCacheForce(qe::s32 index, qe::f32 seconds);
    void clearButtonCache(qe::s32 index);
    void clearAllButtonCache();
    qe::s32 getButtonCacheCount() const { return static_cast<qe::s32>(buttonCache.size()); }
    // Every entry's step for this frame, in index order.
    void updateButtonCache();

    // --- jump and control ----------------------------------------------------
    qe::f32 getJumpPower() const { return jumpPower; }
    void setJumpPower(qe::f32 power) { jumpPower = power; }
    bool isControllable() const { return controllable != 0; }
    void setControllable(bool on);
    bool isControllableSelf() const { return controllableSelf != 0; }
    // Switching it off drops every cached press.
    void setControllableSelf(bool on);
    bool isControllableFinal() const { return controllable && controllableSelf; }
    bool isJump() const { return jumping != 0; }
    bool isAscend() const { return velocity.y > ascendBorder; }
    qe::f32 getAirTime() const { return airTime; }
    qe::f32 getAscendBorder() const { return ascendBorder; }
    void setAscendBorder(qe::f32 border) { ascendBorder = border; }
    // The debug switch is for the debug form only: scripts always hear false.
    bool isJumpUnlimited() const { return false; }
    // The speed the player is steered at: the length of the move vector.
    qe::f32 getMoveSpeed() const { return moveVector.length(); }

    // The stick and the direction buttons turned into a move on the ground
    // plane relative to the current camera, times the move speed.
    qe::math::Vector3 computeMoveInput() const;

    qe::f32 jumpPower = kDefaultJumpPower;
    qe::b32 controllable = 1;
    qe::b32 controllableSelf = 1;
    qe::b32 jumpUnlimited = 0;
    qe::math::Vector3 cameraGazeOffset{0.0f, 75.0f, 0.0f};
    qe::b32 jumping = 0;
    qe::f32 airTime = 0.0f;
    qe::f32 ascendBorder = 0.0f;
    std::vector<ButtonCacheEntry> buttonCache;

protected:
    ButtonCacheEntry* entryAt(qe::s32 index);
    // On the ground the jump ends and the air time restarts; in the air it counts.
    void updateAirTime();
};
