/*
 * Builds script-driven HUD tasks. TaskHUDScreen keeps a fixed table of screen graph handles that
 * its script opens, reads and draws by index. TaskValueIndicator and TaskHUDLifeBar keep a target
 * value plus a traced value that steps toward it each frame. They lay out Sprite2DElem rectangles
 * from both values and draw them through EffectZo slots before the script's render. pushHUDTask
 * creates a task, attaches its script when one loads and pushes it on the HUD list. The hudScript
 * functions and defineScriptClass expose these tasks to Squirrel.
 */
#include "TaskHUD.h"

#include "EffectZo.h"
#include "qeEffect.h"
#include "qeModTexture.h"
#include "qeResource.h"
#include "qeTask.h"
#include "sysScriptEngineTags.h"
#include "sysScriptValue.h"

#include <algorithm>
#include <cmath>

using qe::b32;
using qe::s32;
using qe::s64;
using qe::render::effect::Sprite2DElem;
using qe::screen::GraphHandle;

namespace {

// The task list that every HUD task is pushed on.
constexpr int kHudList = 1;
// framesOf turns a time step into 60 Hz frames: a step of 1/60 s gives 1.0 and a step of 1/30 s
// gives 2.0. Trace speeds are therefore per 60 Hz frame.
constexpr float kFrameTime = 0.016666668f;  // one 60 Hz frame

// The time step in 60 Hz frames.
float framesOf(const qe::task::TaskBase& task) { return task.getDeltaTime() / kFrameTime; }

// Moves traced one step of speed x frames toward target. The step is not cut
// at the target: the traced value swings around it by less than one step.
float traceToward(float traced, float target, float step)
{
    // Example: traced 0.50, target 0.52 and step 0.05 give 0.55, then 0.50, alternating around the
    // target.
    if (target > traced) return traced + step;
    if (target < traced) return traced - step;
    return traced;
}

float clampUnit(float value)
{
    if (!(value > 0.0f)) return 0.0f;  // a NaN too
    // Values of 1 or more, infinity included, become 1.
    if (!(value < 1.0f)) return 1.0f;
    return value;
}

void setRect(Sprite2DElem& element, float x, float y, float w, float h)
{
    element.position[0] = x;
    element.position[1] = y;
    element.size[0] = w;
    element.size[1] = h;
}

}  // namespace

// ---------------------------------------------------------------- TaskHUDBase

b32 TaskHUDBase::setup()
{
    // The base setup runs first. The script's setup proc then runs inside endingOnScriptError, and
    // setupLayout gives the result.
    qe::task::TaskBase::setup();
    endingOnScriptError([this] { callSetupProc(); });
    return setupLayout();
}

// ---------------------------------------------------------------- TaskHUDScreen

void TaskHUDScreen::onFinalRelease()
{
    // The handles are closed before the base class releases the rest.
    closeHandles();
    ScriptHooksAs::onFinalRelease();
}

void TaskHUDScreen::closeHandles()
{
    qe::system::Screen* screen = qe::system::Screen::getInstance();
    for (GraphHandle& handle : handles) {
        // Each slot is zeroed even when there is no screen, so the table ends up empty either way.
        if (handle != 0 && screen) screen->closeHandle(handle);
        handle = 0;
    }
}

GraphHandle* TaskHUDScreen::slot(s64 index)
{
    // Compared unsigned: a negative index is as far out as a large one.
    if (!QE_CHECK(static_cast<qe::u64>(index) < kHandleCount, "index over")) return nullptr;
    return &handles[index];
}

bool TaskHUDScreen::makeGraphHandle(s64 index, const char* path, bool additive)
{
    GraphHandle* target = slot(index);
    if (!target) return false;
    qe::system::Screen* screen = qe::system::Screen::getInstance();
    // Reusing an index closes the old handle first, so the slot is left empty if the new load
    // fails.
    if (*target != 0) {
        if (screen) screen->closeHandle(*target);
        *target = 0;
    }
    // Without a screen or a path, no texture is loaded and the check below fails.
    qe::module::Texture* texture = screen && path ? qe::render::effect::loadTextureFromRoot(path) : nullptr;
    if (!QE_CHECK(texture != nullptr, "ハンドル生成に失敗")) return false;
    *target = screen->openHandle(qe::screen::BatchState{1, 0, 1.0f}, qe::render::effect::Effect2DSprite, texture, 5,
                                 additive ? 2 : 1);
    texture->release();  // the batch keeps its own
    // Returns whether the screen actually opened a handle.
    return *target != 0;
}

GraphHandle TaskHUDScreen::getGraphHandle(s64 index) const
{
    // Uses the same unsigned range test as slot(); an index out of range reads as handle 0.
    if (!QE_CHECK(static_cast<qe::u64>(index) < kHandleCount, "index over")) return 0;
    return handles[index];
}

bool TaskHUDScreen::drawGraph(s64 index, s64 priority, const qe::screen::GraphParam& param)
{
    const GraphHandle* handle = slot(index);
    qe::system::Screen* screen = qe::system::Screen::getInstance();
    if (!handle || *handle == 0 || !screen) return false;
    // The priority is clamped in 64 bits before narrowing, so a huge script value cannot wrap
    // around into range.
    const s64 clamped = std::clamp<s64>(priority, qe::screen::kMinPriority, qe::screen::kMaxPriority);
    return screen->drawGraph(*handle, static_cast<s32>(clamped), param);
}

// ---------------------------------------------------------------- TaskValueIndicator

TaskValueIndicator::TaskValueIndicator()
{
    // Element rectangles are fractions of the indicator's box, scaled by w and h and moved by x
    // and y in drawElement.
    for (Sprite2DElem& element : elements) setRect(element, 0.0f, 0.0f, 1.0f, 1.0f);
}

void TaskValueIndicator::setValue(float newValue) { value = clampUnit(newValue); }

void TaskValueIndicator::setValueLeftRight(float newLeft, float newRight)
{
    // If left is greater than right, both bounds stay as they were. Clamping happens only after
    // that test.
    if (!QE_CHECK(newLeft <= newRight, "left must be less than right")) return;
    left = clampUnit(newLeft);
    right = clampUnit(newRight);
}

void TaskValueIndicator::setUVParamY(float offset, float scale)
{
    // Only the V offset and scale can be set; the U axis is reset to offset 0, scale 1.
    uvOffset[0] = 0.0f;
    uvOffset[1] = offset;
    uvScale[0] = 1.0f;
    uvScale[1] = scale;
}

void TaskValueIndicator::layoutFill(Sprite2DElem& element, float fraction) const
{
    // The fill grows leftward from the right end. Fraction 1 starts at left and fraction 0 at
    // right. Example: left 0.1, right 0.9 and fraction 0.25 give u0 = 0.1 + 0.8 × 0.75 = 0.7, a
    // rectangle 0.3 wide. The texture span matches it exactly.
    const float u0 = left + (right - left) * (1.0f - fraction);
    element.uvOffset[0] = u0;
    element.uvOffset[1] = 0.0f;
    element.uvSize[0] = 1.0f - u0;
    element.uvSize[1] = 1.0f;
    setRect(element, u0, 0.0f, 1.0f - u0, 1.0f);
}

void TaskValueIndicator::update()
{
    TaskHUDBase::update();  // the script's update and coroutines
    // The traced value moves toward the value by traceSpeed per 60 Hz frame.
    traced = traceToward(traced, value, framesOf(*this) * traceSpeed);
    // Only these two elements are laid out here; the others keep the unit rectangle from the
    // constructor.
    layoutFill(elements[Value], value);
    layoutFill(elements[Traced], traced);
}

Sprite2DElem TaskValueIndicator::drawElement(int i) const
{
    // The texture is a column of rows: 0 foreground, 1 fill, 2 background.
    static constexpr float kRows[kElementCount] = {2.0f, 1.0f, 1.0f, 0.0f};
    const Sprite2DElem& element = elements[i];
    Sprite2DElem out;
    setRect(out, element.position[0] * w + x, element.position[1] * h + y, element.size[0] * w,
            element.size[1] * h);
    out.uvOffset[0] = element.uvOffset[0] * uvScale[0] + uvOffset[0];
    out.uvOffset[1] = element.uvOffset[1] * uvScale[1] + uvOffset[1] + kRows[i] * uvScale[1];
    out.uvSize[0] = element.uvSize[0] * uvScale[0];
    out.uvSize[1] = element.uvSize[1] * uvScale[1];
    if (i == Traced) out.color = qe::ColorFloat(0.5f, 0.5f, 0.5f, 1.0f);  // the lagging part darker
    return out;
}

void TaskValueIndicator::render()
{
    if (EffectZo* effects = EffectZo::getInstance()) {
        for (int i = 0; i < kElementCount; ++i) {
            const Sprite2DElem element = drawElement(i);
            // The elements are drawn in index order into the slot chosen by setBatchType.
            effects->drawInSlot(batchType, &element);
        }
    }
    TaskHUDBase::render();  // the script's render
}

// ---------------------------------------------------------------- TaskHUDLifeBar

TaskHUDLifeBar::TaskHUDLifeBar()
{
    // These rectangles are placeholders; layout() replaces them on the first update.
    for (Sprite2DElem& element : elements) setRect(element, 0.0f, 0.0f, 100.0f, 100.0f);
}

void TaskHUDLifeBar::fadeIn()
{
    // The timer stops growing once it passes the duration. A duration of 0 or less shows the bar
    // fully at once.
    if (fadeTimer <= fadeDuration) fadeTimer += getDeltaTime();
    const float alpha = fadeDuration > 0.0f ? fadeTimer / fadeDuration : 1.0f;
    for (Sprite2DElem& element : elements) element.color.a = alpha;
}

void TaskHUDLifeBar::trace()
{
    tracedRatio = traceToward(tracedRatio, targetRatio, framesOf(*this) * traceSpeed);
}

void TaskHUDLifeBar::flash()
{
    // A rise of the target (a heal) lights the current fill; a rise during
    // the flash does not start it again.
    if (flashCounter <= 0 && targetRatio > previousTarget) flashCounter = kFlashFrames;
    // The fill stays lit for kFlashFrames updates. A level of 2.5 makes it brighter than its
    // texture.
    const bool lit = flashCounter > 0;
    if (lit) --flashCounter;
    const float level = lit ? 2.5f : 1.0f;
    Sprite2DElem& fill = elements[CurrentFill];
    fill.color.r = level;
    fill.color.g = level;
    fill.color.b = level;
}

void TaskHUDLifeBar::layout()
{
    // The caps are margin wide at each end, and both fills start after the left cap. With the
    // Vobbi values and a ratio of 0.5, a fill starts at 0.033 and is 0.207 wide.
    setRect(elements[Background], x, y, w, h);
    setRect(elements[LeftCap], x, y, margin, h);
    setRect(elements[RightCap], x + w - margin, y, margin, h);
    setRect(elements[TracedFill], x + margin, y, innerWidth * tracedRatio, h);
    setRect(elements[CurrentFill], x + margin, y, innerWidth * targetRatio, h);
}

void TaskHUDLifeBar::update()
{
    fadeIn();
    trace();
    flash();
    layout();
    // The target is saved after flash(), so the next frame detects a rise against this frame's
    // target.
    previousTarget = targetRatio;
    TaskHUDBase::update();  // the script hooks (nothing without a script)
}

void TaskHUDLifeBar::render()
{
    if (EffectZo* effects = EffectZo::getInstance()) {
        // Every element, background first, goes into the resident indicator slot in index order.
        for (const Sprite2DElem& element : elements) effects->drawInSlot(kIndicatorEntry, &element);
    }
    TaskHUDBase::render();
}

b32 TaskHUDLifeBarVobbi::setupLayout()
{
    struct TexRect {
        float u, v, w, h;
    };
    // One texture rectangle per element, in element order. Both fills share a rectangle, and the
    // traced fill is dimmed by its colour below.
    static constexpr TexRect kTexRects[kElementCount] = {
        {0.2f, 0.0f, 0.2f, 0.5f}, {0.05f, 0.0f, 0.035f, 0.5f}, {0.41f, 0.0f, 0.035f, 0.5f},
        {0.85f, 0.0f, 0.1f, 0.5f}, {0.85f, 0.0f, 0.1f, 0.5f}};
    // These values fit together: w 0.42 is two margins of 0.003 plus the inner width 0.414.
    x = 0.03f;
    y = 0.03f;
    w = 0.42f;
    h = 0.04f;
    margin = 0.003f;
    innerWidth = 0.414f;
    for (int i = 0; i < kElementCount; ++i) {
        elements[i].uvOffset[0] = kTexRects[i].u;
        elements[i].uvOffset[1] = kTexRects[i].v;
        elements[i].uvSize[0] = kTexRects[i].w;
        elements[i].uvSize[1] = kTexRects[i].h;
    }
    elements[TracedFill].color = qe::ColorFloat(0.6f, 0.6f, 0.6f, 1.0f);
    return true;
}

// ---------------------------------------------------------------- creation

template <class T>
T* pushHUDTask(const char* scriptPath)
{
    qe::system::Task* tasks = qe::system::Task::getInstance();
    if (!tasks) return nullptr;
    T* task = new T();
    if (!task) return nullptr;  // the task heap refused
    if (ResScript* script = qe::resource::loadFromRoot<ResScript>(scriptPath)) {
        qe::b32 attached = false;
        task->attachScript(attached, script);
        script->release();  // the driver keeps its own
    }
    // The task is pushed even when the script did not load.
    tasks->push(task, kHudList);
    return task;
}

// These instantiations let other files create these three task types.
template TaskHUDScreen* pushHUDTask<TaskHUDScreen>(const char*);
template TaskValueHUD* pushHUDTask<TaskValueHUD>(const char*);
template TaskValueIndicator* pushHUDTask<TaskValueIndicator>(const char*);

// ---------------------------------------------------------------- script classes

namespace hudScript {

// The scripted-task methods every HUD class registers first, each for itself.
template <class T>
int getID(T& task)
{
    return task.getID();
}
template <class T>
int bootThread(T& task, const char* name, s64 slot)
{
    // A slot past the driver's is refused like any busy one; any negative
    // slot asks for the first free one.
    if (slot >= T::Driver::kSlotCount) return 0;
    // The slot number is passed through as is, or as -1 for any negative value.
    return static_cast<TaskScriptBase&>(task).bootThread(name, slot < 0 ? -1 : static_cast<int>(slot));
}
template <class T>
float getDeltaTime(T& task)
{
    return task.getDeltaTime();
}

template <class T>
void bindScriptTask(SQClassDef<T>& def)
{
    // Every class gets these three methods before its own.
    def.func(&getID<T>, "getID").func(&bootThread<T>, "bootThread").func(&getDeltaTime<T>, "getDeltaTime");
}

template <class T>
bool makeGraphHandle(T& task, s64 index, const char* path, bool additive)
{
    return task.makeGraphHandle(index, path, additive);
}
template <class T>
script::S64 getGraphHandle(T& task, s64 index)
{
    // The handle is returned to the script wrapped as a script 64-bit value.
    return script::S64{task.getGraphHandle(index)};
}
template <class T>
bool drawGraph(T& task, s64 index, s64 priority, const qe::screen::GraphParam& param)
{
    return task.drawGraph(index, priority, param);
}

template <class T>
void bindScreen(SQClassDef<T>& def)
{
    bindScriptTask(def);
    def.func(&makeGraphHandle<T>, "makeGraphHandle")
        .func(&getGraphHandle<T>, "getGraphHandle")
        .func(&drawGraph<T>, "drawGraph");
}

void initValue(TaskValueHUD& t, float value, float maximum) { t.initValue(value, maximum); }
float getValue(TaskValueHUD& t) { return t.value; }
void setValue(TaskValueHUD& t, float value) { t.value = value; }
float getValueTraced(TaskValueHUD& t) { return t.traced; }
float getValueMax(TaskValueHUD& t) { return t.valueMax; }
void setValueMax(TaskValueHUD& t, float maximum) { t.valueMax = maximum; }
float getTraceSpeed(TaskValueHUD& t) { return t.traceSpeed; }
void setTraceSpeed(TaskValueHUD& t, float speed) { t.traceSpeed = speed; }
float getValueRatio(TaskValueHUD& t) { return t.getValueRatio(); }
float getValueRatioTraced(TaskValueHUD& t) { return t.getValueRatioTraced(); }

void setPos(TaskValueIndicator& t, float x, float y)
{
    t.x = x;
    t.y = y;
}
void setSize(TaskValueIndicator& t, float w, float h)
{
    t.w = w;
    t.h = h;
}
void setBatchType(TaskValueIndicator& t, s64 entry)
{
    // Checked here, once, rather than refused by every frame's drawing.
    if (entry < 0 || entry >= EffectZo::kSlotCount) throw SquirrelError("setBatchType: no such resident effect entry");
    // The entry was range-checked above, so the narrowing cast keeps its value.
    t.batchType = static_cast<s32>(entry);
}
void setIndicatorValue(TaskValueIndicator& t, float value) { t.setValue(value); }
void setIndicatorTraceSpeed(TaskValueIndicator& t, float speed) { t.traceSpeed = speed; }
void setValueLeftRight(TaskValueIndicator& t, float left, float right) { t.setValueLeftRight(left, right); }
void setUVParamY(TaskValueIndicator& t, float offset, float scale) { t.setUVParamY(offset, scale); }

}  // namespace hudScript

template <>
struct ScriptClassName<TaskHUDScreen> {
    static constexpr const char* value = "TaskHUDScreen";
};
template <>
struct ScriptClassName<TaskValueHUD> {
    static constexpr const char* value = "TaskValueHUD";
};
template <>
struct ScriptClassName<TaskValueIndicator> {
    static constexpr const char* value = "TaskValueIndicator";
};

template <>
void defineScriptClass<TaskHUDScreen>()
{
    // The class is registered under its ScriptClassName.
    SQClassDef<TaskHUDScreen> def(ScriptClassName<TaskHUDScreen>::value);
    hudScript::bindScreen(def);
}

template <>
void defineScriptClass<TaskValueHUD>()
{
    using namespace hudScript;
    SQClassDef<TaskValueHUD> def(ScriptClassName<TaskValueHUD>::value);
    // TaskValueHUD has the handle methods as well as its value methods; TaskValueIndicator gets
    // only the three base methods.
    bindScreen(def);
    def.func(&initValue, "initValue")
        .func(&getValue, "getValue")
        .func(&setValue, "setValue")
        .func(&getValueTraced, "getValueTraced")
        .func(&getValueMax, "getValueMax")
        .func(&setValueMax, "setValueMax")
        .func(&getTraceSpeed, "getTraceSpeed")
        .func(&setTraceSpeed, "setTraceSpeed")
        .func(&getValueRatio, "getValueRatio")
        .func(&getValueRatioTraced, "getValueRatioTraced");
}

template <>
void defineScriptClass<TaskValueIndicator>()
{
    using namespace hudScript;
    SQClassDef<TaskValueIndicator> def(ScriptClassName<TaskValueIndicator>::value);
    bindScriptTask(def);
    def.func(&setPos, "setPos")
        .func(&setSize, "setSize")
        .func(&setBatchType, "setBatchType")
        .func(&setIndicatorValue, "setValue")
        .func(&setIndicatorTraceSpeed, "setTraceSpeed")
        .func(&setValueLeftRight, "setValueLeftRight")
        .func(&setUVParamY, "setUVParamY");
}
