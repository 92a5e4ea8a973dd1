// The heads-up display's tasks. Each is a scripted task on task list 1 whose
// script (under "HUD/") lays it out at setup, follows the game in its update
// and draws in its render hook:
// - TaskHUDScreen: four graph-handle slots its script opens and draws;
// - TaskValueHUD: a TaskHUDScreen that also keeps a value and its maximum
//   (the player's skill and spell counters);
// - TaskValueIndicator: a gauge of four sprites whose fill follows a value
//   in 0..1 with a lagging, darker traced part (life gauges);
// - TaskHUDLifeBar: a fixed five-sprite life bar without a script
//   (TaskHUDLifeBarVobbi sets its layout).
// HUD rectangles and gauge elements are in screen fractions; graph drawing
// takes logical pixels of the 1280 x 720 screen.
#pragma once

#include "SquirrelBindClass.h"
#include "TaskScript.h"
#include "qeEffectElement.h"
#include "qeScreen.h"
#include "qeScreenParam.h"

class TaskHUDBase : public TaskScriptBase {
public:
    // The script's "setupProc", then setupLayout: the task starts only when
    // the layout says yes.
    qe::b32 setup() override;
    virtual qe::b32 setupLayout() { return true; }

    float x = 0.0f;
    float y = 0.0f;
    float w = 0.5f;
    float h = 0.5f;
};

class TaskHUDScreen : public ScriptHooksAs<TaskHUDScreen, TaskHUDBase> {
public:
    static constexpr int kHandleCount = 4;

    // Closes every open handle, then the script task's own release.
    void onFinalRelease() override;

    // (Re)opens the slot on the texture at path (below the resource root) as
    // a 2D sprite batch, additive when `additive`. A slot outside 0..3 is
    // "index over"; a texture that cannot be loaded "ハンドル生成に失敗",
    // leaving the slot empty. True when the slot holds a handle.
    bool makeGraphHandle(qe::s64 index, const char* path, bool additive);
    // The slot's handle; 0 for an empty slot or one outside 0..3 (reported).
    qe::screen::GraphHandle getGraphHandle(qe::s64 index) const;
    // Queues one sprite on the slot's handle; false for an empty slot (which
    // says nothing: its texture was reported when it failed to open) or
    // outside the screen's 2D drawing.
    bool drawGraph(qe::s64 index, qe::s64 priority, const qe::screen::GraphParam& param);

    qe::screen::GraphHandle handles[kHandleCount] = {};

protected:
    // The slot of a valid index; null after "index over".
    qe::screen::GraphHandle* slot(qe::s64 index);
    void closeHandles();
};

class TaskValueHUD : public ScriptHooksAs<TaskValueHUD, TaskHUDScreen> {
public:
    void initValue(float initial, float maximum)
    {
        value = initial;
        traced = initial;
        valueMax = maximum;
    }
    // value / maximum; 0 for a maximum of 0 (an empty gauge, never a
    // division by zero).
    float getValueRatio() const { return ratioOf(value); }
    float getValueRatioTraced() const { return ratioOf(traced); }

    float value = 100.0f;
    float traced = 100.0f;
    float traceSpeed = 1.0f;
    float valueMax = 100.0f;

private:
    float ratioOf(float part) const { return valueMax == 0.0f ? 0.0f : part / valueMax; }
};

class TaskValueIndicator : public ScriptHooksAs<TaskValueIndicator, TaskHUDBase> {
public:
    static constexpr int kElementCount = 4;
    static constexpr int kPlayerGaugeEntry = 35;
    static constexpr int kBossGaugeEntry = 36;
    enum Element { Back = 0, Traced = 1, Value = 2, Front = 3 };

    TaskValueIndicator();

    // The script's update, then the traced value steps toward the value and
    // the two fills are laid out.
    void update() override;
    // The four elements into the resident effect entry, then the script's render.
    void render() override;
    // Stored clamped to 0..1 (a NaN is 0).
    virtual void setValue(float newValue);

    // The fill span within the texture's u range. Right below left (or a
    // NaN) is "left must be less than right" and changes nothing; otherwise
    // both are clamped to 0..1.
    void setValueLeftRight(float newLeft, float newRight);
    // Texture rows: offset (0, offset), row scale (1, scale).
    void setUVParamY(float offset, float scale);

    // The draw element of element i (its texture row and colour applied).
    qe::render::effect::Sprite2DElem drawElement(int i) const;

    float value = 1.0f;
    float traced = 1.0f;
    float traceSpeed = 0.0008f;
    float uvOffset[2] = {0.0f, 0.0f};
    float uvScale[2] = {1.0f, 1.0f};
    float left = 0.2f;
    float right = 0.8f;
    qe::render::effect::Sprite2DElem elements[kElementCount];
    qe::s32 batchType = kPlayerGaugeEntry;

private:
    void layoutFill(qe::render::effect::Sprite2DElem& element, float fraction) const;
};

// A life bar of five sprites, faded in over three seconds, whose current
// fill flashes when it rises; it runs without a script. The owner writes
// targetRatio every frame.
class TaskHUDLifeBar : public TaskHUDBase {
public:
    static constexpr int kElementCount = 5;
    static constexpr int kFlashFrames = 30;
    static constexpr int kIndicatorEntry = 34;
    enum Element { Background = 0, LeftCap = 1, RightCap = 2, TracedFill = 3, CurrentFill = 4 };

    TaskHUDLifeBar();

    void update() override;
    void render() override;

    float tracedRatio = 1.0f;
    float targetRatio = 1.0f;
    float traceSpeed = 0.0008f;
    float previousTarget = 1.0f;
    qe::s32 flashCounter = 0;
    qe::render::effect::Sprite2DElem elements[kElementCount];
    float fadeTimer = 0.0f;
    float fadeDuration = 3.0f;
    float margin = 0.0f;
    float innerWidth = 0.0f;

private:
    void fadeIn();
    void trace();
    void flash();
    void layout();
};

// The Vobbi boss's life bar: its fixed layout.
class TaskHUDLifeBarVobbi : public TaskHUDLifeBar {
public:
    qe::b32 setupLayout() override;
};

// A HUD task of class T with the script at path attached (a missing script
// is reported by the loader; the task then draws only its own parts),
// pushed on task list 1, which keeps the creation reference. The answer is
// a raw link for the owner, who kills the task when it ends; null when the
// task could not be made or there is no task system.
template <class T>
T* pushHUDTask(const char* scriptPath);
extern template TaskHUDScreen* pushHUDTask<TaskHUDScreen>(const char*);
extern template TaskValueHUD* pushHUDTask<TaskValueHUD>(const char*);
extern template TaskValueIndicator* pushHUDTask<TaskValueIndicator>(const char*);

template <>
void defineScriptClass<TaskHUDScreen>();
template <>
void defineScriptClass<TaskValueHUD>();
template <>
void defineScriptClass<TaskValueIndicator>();
