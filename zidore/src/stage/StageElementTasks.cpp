// How the element types make their tasks and copy their blocks to and from
// them: backgrounds, reflections, event areas, lights, post filters, the play
// locator, environment map, wind, projector, render configuration and the
// effect locator.
#include "StageElements.h"
#include "TaskBackground.h"
#include "TaskEffectLocater.h"
#include "TaskFilter.h"
#include "TaskStage.h"
#include "qeCollision.h"
#include "qeDebug.h"
#include "qeModTexture.h"
#include "qeModel.h"
#include "qeUtillity.h"

#include <algorithm>
#include <type_traits>

using namespace qe;
using Env = ResStageEnv;

namespace {

// Single-precision machine epsilon, used as the threshold for the quaternion's squared length.
constexpr f32 kEpsilon = 1.1920929e-7f;

// Normalises any nonzero value to 1, e.g. 0xFF becomes 1, so flags cross between block and task
// only as 0 or 1.
u32 asFlag(u32 value) { return value != 0 ? 1 : 0; }

// The task as the element's class; a checked element reports another class.
template <class Task, bool Checked, class From>
auto* taskAs(From& task)
{
    // Keeps constness: a const task gives a const Task pointer. Unchecked links skip a task of
    // another class silently; checked links also raise QE_FAIL, and in both cases nothing is
    // copied.
    auto* typed = dynamic_cast<std::conditional_t<std::is_const_v<From>, const Task, Task>*>(&task);
    if (!typed && Checked) QE_FAIL("タスク型不整合");
    return typed;
}

// Makes Element create a Task (made by Make) and copy through To and From.
template <class Element, class Task, void (*To)(const Element&, Task&), void (*From)(Element&, const Task&),
          bool Checked = false>
void link(task::TaskBase* (*make)() = [] { return static_cast<task::TaskBase*>(new Task()); })
{
    // Each call overwrites the hooks held for Element, so the last link made for a class is the
    // one that counts.
    stage::TaskLink<Element>::newTask = make;
    // To and From are template arguments rather than captures, so these lambdas stay captureless
    // and convert to function pointers.
    stage::TaskLink<Element>::copyToTask = [](const Element& element, task::TaskBase& task) {
        if (Task* typed = taskAs<Task, Checked>(task)) To(element, *typed);
    };
    stage::TaskLink<Element>::copyFromTask = [](Element& element, const task::TaskBase& task) {
        if (const Task* typed = taskAs<Task, Checked>(task)) From(element, *typed);
    };
}

// A root-relative texture of an element, one reference for the caller; null
// for an empty path or a texture that does not load.
resource::Texture* loadRootTexture(const std::string& path)
{
    return path.empty() ? nullptr : resource::loadFromRoot<resource::Texture>(path.c_str());
}

// The texture's path below the resource root; empty without a texture or
// when it lies outside the root.
std::string rootRelativePath(const resource::Texture* texture)
{
    std::string relative;
    // A texture outside the resource root saves as an empty reference.
    if (!texture || !toResourceRelativePath(relative, texture->getPath().c_str())) return {};
    return relative;
}

// --- lights -----------------------------------------------------------------

void lightDirTo(const Env::ElementLightDir& element, TaskLightDir& task)
{
    const stage::BlockLightDir& b = element.block;
    task.colour = b.color;
    task.setQuat(b.rotation);
    task.setPos(b.position);
    // Clamped only on the way to the task, e.g. 1.5 becomes 1; lightDirFrom stores the task's
    // value as it is.
    task.halfLambert = std::clamp(b.halfLambert, 0.0f, 1.0f);
    task.aoEnabled = asFlag(b.aoEnable);
    task.aoStrength = b.aoStrength;
}

void lightDirFrom(Env::ElementLightDir& element, const TaskLightDir& task)
{
    stage::BlockLightDir& b = element.block;
    b.color = task.colour;
    // The block keeps both the transform and a derived direction; lightDirTo reads back only the
    // rotation.
    b.position = task.transform.translation;
    b.rotation = task.transform.rotation;
    math::Matrix rotation;
    rotation.fromQuat(b.rotation);
    const math::Vector3 down(0.0f, -1.0f, 0.0f);
    // The direction is straight down turned by the rotation: the identity quaternion gives (0, -1,
    // 0).
    d3dx::D3DXVec3TransformNormal(&b.direction, &down, &rotation);
    b.halfLambert = task.halfLambert;
    b.aoEnable = asFlag(task.aoEnabled);
    b.aoStrength = task.aoStrength;
}

task::TaskBase* newLightPoint()
{
    auto* light = new TaskLightPoint();
    // Priority 2 holds only until a block is applied, since lightPointTo overwrites it.
    if (light) light->priority = 2;
    return light;
}

void lightPointTo(const Env::ElementLightPoint& element, TaskLightPoint& task)
{
    const stage::BlockLightPoint& b = element.block;
    task.colour = b.color;
    task.setPos(b.position);
    // The stored value is signed, so a negative priority becomes a large unsigned one, e.g. -1
    // gives 4294967295.
    task.priority = static_cast<u32>(b.priority);
    task.attenuationConstant = b.attenuationConstant;
    task.attenuationLinear = b.attenuationLinear;
    task.attenuationQuadratic = b.attenuationQuadratic;
    task.shadowEnabled = asFlag(b.shadowEnable);
    task.halfLambert = std::clamp(b.halfLambert, 0.0f, 1.0f);
    task.aoEnabled = asFlag(b.aoEnable);
    task.aoStrength = b.aoStrength;
    task.cubeShadow = asFlag(b.sixFaceShadow);
}

void lightPointFrom(Env::ElementLightPoint& element, const TaskLightPoint& task)
{
    stage::BlockLightPoint& b = element.block;
    b.color = task.colour;
    b.position = task.transform.translation;
    b.priority = static_cast<s32>(task.priority);
    b.attenuationConstant = task.attenuationConstant;
    b.attenuationLinear = task.attenuationLinear;
    b.attenuationQuadratic = task.attenuationQuadratic;
    // The light's own flag: what this machine's settings allow is not saved.
    b.shadowEnable = asFlag(task.shadowEnabled);
    b.halfLambert = task.halfLambert;
    b.aoEnable = asFlag(task.aoEnabled);
    b.aoStrength = task.aoStrength;
    b.sixFaceShadow = asFlag(task.cubeShadow);
}

void lightAmbientTo(const Env::ElementLightAmbient& element, TaskLightAmbient& task)
{
    const stage::BlockLightAmbient& b = element.block;
    task.colour = b.skyColor;
    task.setPos(b.position);
    task.hemisphere = asFlag(b.hemisphere);
    task.groundColour = b.groundColor;
    const math::QUATERNION& q = b.rotation;
    // A near-zero quaternion, such as one from a zeroed block, is replaced by the identity so
    // setQuat never receives a degenerate rotation.
    const f32 squaredLength = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    task.setQuat(squaredLength < kEpsilon ? math::kQuaternionIdentity : q);
    task.aoEnabled = asFlag(b.aoEnable);
    task.aoStrength = b.aoStrength;
}

void lightAmbientFrom(Env::ElementLightAmbient& element, const TaskLightAmbient& task)
{
    stage::BlockLightAmbient& b = element.block;
    b.skyColor = task.colour;
    b.position = task.transform.translation;
    b.hemisphere = asFlag(task.hemisphere);
    b.groundColor = task.groundColour;
    b.rotation = task.transform.rotation;
    b.aoEnable = asFlag(task.aoEnabled);
    b.aoStrength = task.aoStrength;
}

// --- post filters -----------------------------------------------------------

// The filter's parameter record is the block's.
template <class Element, class Task, auto Field>
void recordTo(const Element& element, Task& task)
{
    // Copies the whole parameter record through the member pointer, e.g. Field =
    // &BlockGlare::glare copies block.glare into task.param.
    task.param = element.block.*Field;
}

template <class Element, class Task, auto Field>
void recordFrom(Element& element, const Task& task)
{
    element.block.*Field = task.param;
}

template <class Element, class Task, auto Field>
void linkFilter()
{
    // Filters link unchecked and use the default maker.
    link<Element, Task, &recordTo<Element, Task, Field>, &recordFrom<Element, Task, Field>>();
}

void dofTo(const Env::ElementDOF& element, TaskFilterDOF& task)
{
    task.param = element.block.dof;
    task.beforeGlare = asFlag(element.block.drawBeforeGlare);
}

void dofFrom(Env::ElementDOF& element, const TaskFilterDOF& task)
{
    element.block.dof = task.param;
    element.block.drawBeforeGlare = asFlag(task.beforeGlare);
}

// --- locators ---------------------------------------------------------------

void playLocatorTo(const Env::ElementPlayLocator& element, TaskPlayLocator& task)
{
    const stage::BlockPlayLocator& b = element.block;
    task.setTransform(b.transform);
    task.playNumber = b.playNumber;
    task.randomWait = b.randomWait;
    task.waitMin = b.waitMin;
    task.waitMax = b.waitMax;
}

void playLocatorFrom(Env::ElementPlayLocator& element, const TaskPlayLocator& task)
{
    stage::BlockPlayLocator& b = element.block;
    b.transform = task.transform;
    b.playNumber = task.playNumber;
    b.randomWait = task.randomWait;
    b.waitMin = task.waitMin;
    b.waitMax = task.waitMax;
}

void envmapTo(const Env::ElementEnvmap& element, TaskEnvmap& task)
{
    task.setTransform(element.block.transform);
    // An empty path, or a texture that does not load, leaves the task's cube texture as it was;
    // the task keeps its own reference, so ours is released.
    if (resource::Texture* cube = loadRootTexture(element.paths[0])) {
        task.setCubeTexture(cube);
        cube->release();
    }
}

void envmapFrom(Env::ElementEnvmap& element, const TaskEnvmap& task)
{
    element.block.transform = task.transform;
    // Empty when there is no texture or it lies outside the root.
    element.paths[0] = rootRelativePath(task.texture);
}

void windTo(const Env::ElementWindControl& element, TaskWindControl& task)
{
    const stage::BlockWindControl& b = element.block;
    task.setTransform(b.transform);
    task.manualForce = b.drivenOutside;
    task.baseForce = b.baseForce;
    task.value80 = b.value80;
    task.value84 = b.value84;
}

void windFrom(Env::ElementWindControl& element, const TaskWindControl& task)
{
    stage::BlockWindControl& b = element.block;
    b.transform = task.transform;
    b.drivenOutside = task.manualForce;
    b.baseForce = task.baseForce;
    b.value80 = task.value80;
    b.value84 = task.value84;
}

void projectionTo(const Env::ElementProjection& element, TaskProjection& task)
{
    task.setTransform(element.block.transform);
    task.params = element.block.params;
    // Handled like the environment map: nothing is set without a loaded texture, and our reference
    // is dropped after setTexture.
    if (resource::Texture* texture = loadRootTexture(element.paths[0])) {
        task.setTexture(texture);
        texture->release();
    }
}

void projectionFrom(Env::ElementProjection& element, const TaskProjection& task)
{
    element.block.transform = task.transform;
    element.block.params = task.params;
    element.paths[0] = rootRelativePath(task.texture);
}

void renderConfigTo(const Env::ElementRenderConfig& element, TaskRenderConfig& task)
{
    // Both current and previous start from the block, and applyRenderConfig also applies the
    // configuration as the task is filled.
    task.current = element.block.config;
    task.previous = element.block.config;
    applyRenderConfig(element.block.config);
}

void renderConfigFrom(Env::ElementRenderConfig& element, const TaskRenderConfig& task)
{
    // Only current is read back; previous is not stored.
    element.block.config = task.current;
}


// Loads the file an element names and hands it to the task, which keeps its
// own reference; an empty path or a file that does not load is skipped.
template <class R, class Set>
void setFromPath(const std::string& path, Set&& set)
{
    // These references are loaded with resource::load, not loadFromRoot as the textures above are.
    if (path.empty()) return;
    R* resource = resource::load<R>(path.c_str());
    if (!resource) return;
    set(resource);
    resource->release();
}

// A task without the resource saves an empty path.
std::string pathOf(const resource::ResourceBase* resource) { return resource ? resource->getPath() : std::string(); }

void setScriptFromPath(TaskObjectBase& task, const std::string& path)
{
    setFromPath<ResScript>(path, [&task](ResScript* script) {
        // The attach result is not consulted.
        b32 attached = false;
        task.attachScript(attached, script);
    });
}

void modelTo(const Env::ElementModel& element, TaskBackground& task)
{
    setFromPath<resource::Model>(element.paths[stage::SlotModel],
                                 [&task](resource::Model* model) { task.setModel(model); });
    setFromPath<resource::ModelCollision>(element.paths[stage::SlotCollision],
                                          [&task](resource::ModelCollision* model) {
                                              task.setCollisionModel(model, true);
                                              // Attacks that pass through the stage leave it out.
                                              if (task.collision) {
                                                  task.collision->setFilter(collision::FilterStage,
                                                                            collision::FilterAll);
                                              }
                                          });
    // Resources are attached first; the transform and collision offset follow.
    setScriptFromPath(task, element.paths[stage::SlotScript]);
    setFromPath<resource::MotionPack>(element.paths[stage::SlotMotion],
                                      [&task](resource::MotionPack* pack) { task.setMotionPack(pack); });
    task.setTransform(element.block.transform);
    task.collisionOffset = element.block.collisionOffset;
}

void modelFrom(Env::ElementModel& element, const TaskBackground& task)
{
    element.paths[stage::SlotModel] = pathOf(task.getModel());
    element.paths[stage::SlotCollision] = pathOf(task.getCollisionModel());
    // The script path comes from the task's driver, not from a member of the task itself.
    element.paths[stage::SlotScript] = pathOf(task.driver.getScript());
    element.paths[stage::SlotMotion] = pathOf(task.getMotionPack());
    element.block.transform = task.transform;
    element.block.collisionOffset = task.collisionOffset;
}

void reflectionTo(const Env::ElementReflection& element, TaskReflection& task)
{
    setFromPath<resource::Model>(element.paths[0], [&task](resource::Model* model) { task.setModel(model); });
    setScriptFromPath(task, element.paths[1]);
    task.setTransform(element.block.transform);
}

void reflectionFrom(Env::ElementReflection& element, const TaskReflection& task)
{
    element.paths[0] = pathOf(task.getModel());
    element.paths[1] = pathOf(task.driver.getScript());
    element.block.transform = task.transform;
    // The reserved fields are reset to a default BlockReflection's values on every read back, so
    // whatever a loaded file held there is not kept.
    const stage::BlockReflection defaults;
    element.block.reserved72 = defaults.reserved72;
    element.block.reservedOrigin = defaults.reservedOrigin;
    element.block.reservedUp = defaults.reservedUp;
}

void eventTo(const Env::ElementEventTask& element, TaskEvent& task)
{
    setScriptFromPath(task, element.paths[0]);
    task.setPos(element.block.position);
    task.setQuat(element.block.rotation);
    task.setScale(element.block.scale);
    // Any nonzero onBase gives an offset of 1.
    task.floorOffset = element.block.onBase ? 1 : 0;
}

void eventFrom(Env::ElementEventTask& element, const TaskEvent& task)
{
    element.paths[0] = pathOf(task.driver.getScript());
    element.block.position = task.transform.translation;
    element.block.rotation = task.transform.rotation;
    element.block.scale = task.halfExtents;
    // Stored as it is, without asFlag, so a task value of 2 saves as 2.
    element.block.onBase = task.floorOffset;
}

}  // namespace

// ---------------------------------------------------------------- the effect locator

namespace {

using Element = ResStageEnv::ElementEffectLocater;

// The stage's effect-locator element: the script (when the element names
// one), then the transform; read back as the script's path and the transform.
void copyElementToTask(const Element& element, qe::task::TaskBase& task)
{
    // A task of another class is skipped without a report.
    auto* locater = dynamic_cast<TaskEffectLocater*>(&task);
    if (!locater) return;
    if (!element.paths[0].empty()) {
        // Loaded by plain path; after setResource our own reference is dropped.
        if (ResScript* script = qe::resource::load<ResScript>(element.paths[0].c_str())) {
            locater->setResource(script);
            script->release();
        }
    }
    locater->setTransform(element.block.transform);
}

void copyTaskToElement(Element& element, const qe::task::TaskBase& task)
{
    const auto* locater = dynamic_cast<const TaskEffectLocater*>(&task);
    if (!locater) return;
    const ResScript* script = locater->driver.getScript();
    // A locator without a script saves an empty reference.
    element.paths[0] = script ? script->getPath() : std::string();
    element.block.transform = locater->transform;
}

// Lets the stage's effect-locator elements make, fill and read back this class.
void linkEffectLocaterElement()
{
    // Linked by hand because its copy functions take TaskBase and cast it themselves.
    stage::TaskLink<Element>::newTask = []() -> qe::task::TaskBase* { return new TaskEffectLocater(); };
    stage::TaskLink<Element>::copyToTask = &copyElementToTask;
    stage::TaskLink<Element>::copyFromTask = &copyTaskToElement;
}

}  // namespace

void installStageElementTasks()
{
    // Background, reflection, event, environment map, wind and projector links are checked, so a
    // task of the wrong class raises QE_FAIL; the lights, filters, DOF, play locator and render
    // configuration skip it silently.
    link<Env::ElementModel, TaskBackground, &modelTo, &modelFrom, true>();
    link<Env::ElementReflection, TaskReflection, &reflectionTo, &reflectionFrom, true>();
    link<Env::ElementEventTask, TaskEvent, &eventTo, &eventFrom, true>();
    link<Env::ElementLightDir, TaskLightDir, &lightDirTo, &lightDirFrom>();
    // Point lights are made through newLightPoint instead of the default maker.
    link<Env::ElementLightPoint, TaskLightPoint, &lightPointTo, &lightPointFrom>(&newLightPoint);
    link<Env::ElementLightAmbient, TaskLightAmbient, &lightAmbientTo, &lightAmbientFrom>();
    linkFilter<Env::ElementDepthFog, task::FilterDepthFog, &stage::BlockDepthFog::fog>();
    linkFilter<Env::ElementHeightFog, task::FilterHeightFog, &stage::BlockHeightFog::fog>();
    linkFilter<Env::ElementGlare, TaskFilterGlare, &stage::BlockGlare::glare>();
    linkFilter<Env::ElementTonemap, TaskFilterTonemap, &stage::BlockTonemap::tonemap>();
    linkFilter<Env::ElementSSAO, TaskFilterSSAO, &stage::BlockSSAO::ssao>();
    link<Env::ElementDOF, TaskFilterDOF, &dofTo, &dofFrom>();
    link<Env::ElementPlayLocator, TaskPlayLocator, &playLocatorTo, &playLocatorFrom>();
    link<Env::ElementEnvmap, TaskEnvmap, &envmapTo, &envmapFrom, true>();
    link<Env::ElementWindControl, TaskWindControl, &windTo, &windFrom, true>();
    link<Env::ElementProjection, TaskProjection, &projectionTo, &projectionFrom, true>();
    link<Env::ElementRenderConfig, TaskRenderConfig, &renderConfigTo, &renderConfigFrom>();
    linkEffectLocaterElement();
}
