/*
 * Runs the character system. At init it loads each type row's shared model, motion pack and script
 * into three vectors indexed by row; at term it releases the location slots, those resources and
 * the player handle. Characters and attacks are tracked in maps keyed by address whose weak
 * handles tell a stale entry from a live one at a reused address. Spawning takes an entry of a
 * location held in a slot, builds the character through its row's registered factory, applies the
 * row's shared resources, the entry's placement and its script, and pushes it on the character
 * task list, optionally with a LightFollow task. The player handle is dropped at each late update
 * once its task is no longer alive, and is looked up again through the registered finder only when
 * refreshPlayer searches.
 */
#include "SysCharacter.h"

#include "GameZo.h"
#include "ResCharaLocation.h"
#include "ResScript.h"
#include "TaskCameraGame.h"
#include "TaskCharacter.h"
#include "qeDebug.h"
#include "qeModel.h"
#include "qeMotion.h"
#include "qeRandom.h"
#include "qeTask.h"
#include "qeUtillity.h"

#include <cmath>

using qe::b32;
using qe::f32;
using qe::s32;
using qe::u32;

namespace {

// Converts the entry's radians to the degrees passed to setTraceAttitudeTargetYAngle.
constexpr f32 kRadToDeg = 57.295776f;
// Task list indices given to push: characters go on 2, follow lights on 3.
constexpr int kCharacterList = 2;
constexpr int kLightList = 3;

template <class T>
T* loadRowResource(const char* path, const char* failure)
{
    // A row without a path yields null without a failure; the caller still pushes it, so vector
    // index and row stay equal.
    if (!path) return nullptr;
    T* resource = qe::resource::loadFromRoot<T>(path);
    if (!resource) QE_FAIL("%s", failure);
    return resource;
}

template <class T>
T* rowOf(const std::vector<T*>& table, s32 row)
{
    // Outside the vector, including before loadSharedResources, the answer is null rather than an
    // out-of-range read.
    return (row >= 0 && static_cast<std::size_t>(row) < table.size()) ? table[row] : nullptr;
}

template <class T>
void releaseAll(std::vector<T*>& table)
{
    // Each non-null resource gives back one reference. The clear afterwards makes a second call do
    // nothing.
    for (T* resource : table) {
        if (resource) resource->release();
    }
    table.clear();
}

// A live entry of a registry: the weak handle still reaches the object the
// address was registered for.
template <class T>
T* liveEntry(const std::map<const void*, qe::WeakRef<T>>& registry, const void* address)
{
    // Null when the address is unknown or its handle no longer reaches an object, so a stale entry
    // reads as not registered.
    const auto found = registry.find(address);
    return found != registry.end() ? found->second.get() : nullptr;
}

// Adds the object; false when it is registered already. A stale entry (its
// object gone, the address reused) is replaced.
template <class T>
bool addEntry(std::map<const void*, qe::WeakRef<T>>& registry, T* object)
{
    if (liveEntry(registry, object) == object) return false;
    // operator[] creates the entry on first use; reset points the weak handle at the new object.
    registry[object].reset(object);
    return true;
}

template <class T>
bool removeEntry(std::map<const void*, qe::WeakRef<T>>& registry, const T* object)
{
    const auto found = registry.find(object);
    if (found == registry.end()) return false;
    // The entry is erased even when stale, but only an entry still reaching this object reports
    // true.
    const bool live = found->second.get() == object;
    registry.erase(found);
    return live;
}

// ---------------------------------------------------------------- factories

// What every row's character gets besides its class's construction: the
// crows and sunflowers bring a script of their own (a row script replaces it
// at spawn), the robo arm neither dies nor falls.
void applyRowDefaults(TaskCharacter& character, s32 row)
{
    const char* ownScript = nullptr;
    if (row == 3 || row == 15) ownScript = "game/chara/chara0008/hima.bnt";
    if (row == 2) ownScript = "game/chara/chara0009/karasu_air.bnt";
    if (row == 1) ownScript = "game/chara/chara0007/karasu_land.bnt";
    if (ownScript) {
        if (ResScript* script = qe::resource::loadFromRoot<ResScript>(ownScript)) {
            qe::b32 attached = false;
            character.attachScript(attached, script);
            // Gives back the reference the load returned once the script is attached.
            script->release();
        }
    }
    if (row == 12) {
        character.invincible = 1;
        character.gravityEnabled = 0;
    }
}

// Null for a row whose class is not in the game or a refused allocation.
TaskCharacter* makeCharacter(s32 row)
{
    // getCharaTypeFactory already returns null outside the table and for a row without a factory,
    // so no bounds check is needed here.
    const CharaTypeFactory factory = getCharaTypeFactory(row);
    TaskCharacter* character = factory ? factory() : nullptr;
    if (character) applyRowDefaults(*character, row);
    return character;
}

// What the boot registered of the classes above this folder.
CharaTypeFactory g_typeFactories[kCharaTypeCount] = {};
PlayerFinder g_playerFinder = nullptr;

}  // namespace

CharaTypeFactory getCharaTypeFactory(s32 row)
{
    // Rows outside 0..22 never index g_typeFactories.
    return getCharaTypeRow(row) ? g_typeFactories[row] : nullptr;
}

void setCharaTypeFactory(s32 row, CharaTypeFactory factory)
{
    if (getCharaTypeRow(row)) g_typeFactories[row] = factory;
}

void registerCharaTypeFactories(std::span<const CharaTypeFactory> factories)
{
    for (s32 row = 0; row < kCharaTypeCount; ++row) {
        // Every row is overwritten, so a span shorter than the table also clears the rows past its
        // end.
        g_typeFactories[row] = static_cast<std::size_t>(row) < factories.size() ? factories[row] : nullptr;
    }
}

void registerPlayerFinder(PlayerFinder finder) { g_playerFinder = finder; }

// ---------------------------------------------------------------- SysCharacter

SysCharacter::SysCharacter() = default;

void SysCharacter::updateGameCameraTargets(TaskCameraGame& camera)
{
    // Static so it can be handed over as a plain function; with no instance it does nothing.
    if (const SysCharacter* characters = getInstance()) characters->updateCameraTargets(camera);
}

SysCharacter::~SysCharacter() { term(); }

b32 SysCharacter::init(const qe::EngineInitParams* params)
{
    SystemBase::init(params);
    loadSharedResources();
    followLights_ = qe::hasCommandLineSwitch("light") ? 1 : 0;
    return true;
}

void SysCharacter::term()
{
    // If term runs more than once (explicitly, then from the destructor), the released slots and
    // emptied vectors make the later passes do nothing.
    for (s32 slot = 0; slot < kLocationSlotCount; ++slot) releaseLocation(slot);
    releaseSharedResources();
    player_.reset();
}

void SysCharacter::lateUpdate() { refreshPlayer(false); }

void SysCharacter::loadSharedResources()
{
    // Releasing first keeps each vector at exactly 23 entries on a reload, so the vector index
    // stays equal to the row.
    releaseSharedResources();
    for (s32 row = 0; row < kCharaTypeCount; ++row) {
        const CharaTypeRow* type = getCharaTypeRow(row);
        typeModels_.push_back(
            loadRowResource<qe::resource::Model>(type->model, "共有キャラモデルリソースのロードに失敗"));
        typeMotionPacks_.push_back(
            loadRowResource<qe::resource::MotionPack>(type->motionPack, "共有キャラモーションリソースのロードに失敗"));
        typeScripts_.push_back(loadRowResource<ResScript>(type->script, "共有キャラスクリプトリソースのロードに失敗"));
    }
}

void SysCharacter::releaseSharedResources()
{
    releaseAll(typeMotionPacks_);
    releaseAll(typeModels_);
    releaseAll(typeScripts_);
}

qe::resource::Model* SysCharacter::getTypeModel(s32 row) const { return rowOf(typeModels_, row); }
qe::resource::MotionPack* SysCharacter::getTypeMotionPack(s32 row) const { return rowOf(typeMotionPacks_, row); }
ResScript* SysCharacter::getTypeScript(s32 row) const { return rowOf(typeScripts_, row); }

// ---------------------------------------------------------------- registries

void SysCharacter::registerCharacter(TaskCharacter* character)
{
    if (!character) return;
    if (!addEntry(characters_, character)) QE_FAIL("キャラ登録に重複がある");
}

b32 SysCharacter::unregisterCharacter(TaskCharacter* character) { return removeEntry(characters_, character); }

b32 SysCharacter::isRegisteredCharacter(const TaskCharacter* character) const
{
    return character && liveEntry(characters_, character) == character;
}

void SysCharacter::registerAttack(qe::task::TaskBase* attack)
{
    if (!attack) return;
    if (!addEntry(attacks_, attack)) QE_FAIL("リスト内の攻撃タスク重複");
}

b32 SysCharacter::unregisterAttack(qe::task::TaskBase* attack) { return removeEntry(attacks_, attack); }

b32 SysCharacter::isRegisteredAttack(const qe::task::TaskBase* attack) const
{
    return attack && liveEntry(attacks_, attack) == attack;
}

std::vector<TaskCharacter*> SysCharacter::getCharacters() const
{
    std::vector<TaskCharacter*> live;
    // Stale entries are skipped, not erased. The order follows the map's key, the address.
    for (const auto& [address, handle] : characters_) {
        if (TaskCharacter* character = handle.get()) live.push_back(character);
    }
    return live;
}

// Counts through getCharacters so that stale entries are not counted; it builds the whole vector
// each call.
s32 SysCharacter::getCharacterCount() const { return static_cast<s32>(getCharacters().size()); }

s32 SysCharacter::killByGroup(s32 mask)
{
    s32 matched = 0;
    // Iterates over a copy, so the loop does not depend on characters_ staying unchanged while
    // characters are killed.
    for (TaskCharacter* character : getCharacters()) {
        if (!(character->getCharaGroup() & mask)) continue;
        ++matched;
        character->kill();  // only while new or running
    }
    return matched;
}

void SysCharacter::updateCameraTargets(TaskCameraGame& camera) const
{
    std::vector<qe::task::Locater*> kept;
    bool dropped = false;
    // Kept are non-character targets, non-enemy characters and targetable enemies; null targets
    // are left out too, but only take effect when a rebuild happens.
    for (std::size_t i = 0; i < camera.getTargetCount(); ++i) {
        qe::task::Locater* target = camera.getTarget(i);
        auto* character = dynamic_cast<TaskCharacter*>(target);
        if (character && character->enemy() && !character->isTargetable()) {
            dropped = true;
        } else if (target) {
            kept.push_back(target);
        }
    }
    // The target list is rebuilt only when an enemy was dropped, keeping the remaining targets in
    // their order.
    if (dropped) {
        camera.clearTargets();
        for (qe::task::Locater* target : kept) camera.addTarget(target);
    }
    for (TaskCharacter* character : getCharacters()) {
        const bool boss = character->getCharaGroup() & TaskCharacter::GroupBoss;
        if (character->enemy() && boss && character->isTargetable()) camera.addTarget(character);
    }
}

// ---------------------------------------------------------------- location slots

bool SysCharacter::isSlot(s32 slot)
{
    // As unsigned: a negative slot from a script is out of range too.
    if (static_cast<u32>(slot) < static_cast<u32>(kLocationSlotCount)) return true;
    // Example: slot -1 becomes 0xFFFFFFFF as unsigned, which is not below 8.
    QE_FAIL("index over");
    return false;
}

void SysCharacter::setLocation(s32 slot, ResCharaLocation* location)
{
    if (!isSlot(slot)) return;
    // addRef comes before release, so setting a slot to the location it already holds never drops
    // that location's last reference.
    if (location) location->addRef();
    if (locations_[slot]) locations_[slot]->release();
    locations_[slot] = location;
}

ResCharaLocation* SysCharacter::getLocation(s32 slot) const
{
    return isSlot(slot) ? locations_[slot] : nullptr;
}

void SysCharacter::releaseLocation(s32 slot)
{
    if (!isSlot(slot)) return;
    if (locations_[slot]) locations_[slot]->release();
    locations_[slot] = nullptr;
}

TaskCharacter* SysCharacter::spawnFromLocation(const CharaLocationEntry& entry)
{
    // The factory table has one row per type; another index never reaches it.
    if (!getCharaTypeRow(entry.type)) {
        QE_FAIL("キャラクタ種別が範囲外です:%d", entry.type);
        return nullptr;
    }
    TaskCharacter* character = makeCharacter(entry.type);
    if (!character) return nullptr;

    // The row's shared resources go on first; the entry's own script is attached after the row's
    // script and shares the same attached flag.
    if (qe::resource::Model* model = getTypeModel(entry.type)) character->setModel(model);
    if (qe::resource::MotionPack* pack = getTypeMotionPack(entry.type)) character->setMotionPack(pack);
    qe::b32 attached = false;
    if (ResScript* script = getTypeScript(entry.type)) character->attachScript(attached, script);

    character->setPosForce(entry.position);
    qe::math::QUATERNION facing;
    const qe::math::Vector3 up(0.0f, 1.0f, 0.0f);
    // A rotation about +Y by yAngle: a yAngle of π/2 also gives 90 degrees for the trace target.
    d3dx::D3DXQuaternionRotationAxis(&facing, &up, entry.yAngle);
    character->setQuat(facing);
    character->setTraceAttitudeTargetYAngle(entry.yAngle * kRadToDeg);
    character->dropType = entry.dropType;
    // The action circle is centred on the spawn position with the entry's range, 300 by default.
    character->setActionCircle(entry.position, entry.actionRange);

    if (!entry.scriptPath.empty()) {
        if (ResScript* script = qe::resource::load<ResScript>(entry.scriptPath.c_str())) {
            character->attachScript(attached, script);
            script->release();
        }
    }
    // The list takes the creator's reference; without a task system nobody
    // would own the character.
    qe::system::Task* tasks = qe::system::Task::getInstance();
    if (!tasks) {
        // Gives back the creator's reference, so the character is not leaked.
        character->release();
        return nullptr;
    }
    tasks->push(character, kCharacterList);

    // Only spawns made while follow lights are enabled get a light; characters spawned earlier
    // keep none.
    if (followLights_) {
        auto* light = new LightFollow();
        if (light) {
            light->setTarget(character);
            light->enabled = 1;
            tasks->push(light, kLightList);
        }
    }
    return character;
}

s32 SysCharacter::locateCharacters(s32 slot)
{
    ResCharaLocation* location = getLocation(slot);
    if (!location) return 0;
    s32 count = 0;
    for (u32 i = 0; i < location->entries.size(); ++i) {
        const CharaLocationEntry& entry = location->entries[i];
        // A destroyed unique entry stays skipped until resetDestroyedFlags clears its flag.
        if (entry.unique && entry.destroyed) {
            qe::debugPrintf("-----> destroyed unique object skipping (%s)\n", getCharaTypeName(entry.type));
            continue;
        }
        TaskCharacter* character = spawnFromLocation(entry);
        if (!character) {
            QE_FAIL("タスク生成に失敗");
        } else if (entry.unique) {
            // Only unique characters are linked to their location and index; that link is what
            // countLocatedCharacters matches.
            character->setLocation(location, i);
        }
        // Counted whether or not the spawn succeeded, so the result is the number of entries
        // tried.
        ++count;
    }
    return count;
}

s32 SysCharacter::countLocatedCharacters(s32 slot) const
{
    const ResCharaLocation* location = getLocation(slot);
    if (!location) return 0;
    s32 count = 0;
    for (TaskCharacter* character : getCharacters()) {
        // Compares location pointers, so characters of every slot holding the same location are
        // counted.
        if (character->getLocation() == location) ++count;
    }
    return count;
}

// ---------------------------------------------------------------- the main player

void SysCharacter::setPlayer(TaskCharacter* player) { player_.reset(player); }

void SysCharacter::refreshPlayer(b32 search)
{
    TaskCharacter* player = player_.get();
    // The weak handle alone covers a deleted task; this also drops one that still exists but is no
    // longer alive.
    if (player && !player->TaskBase::isAlive()) player_.reset();
    if (!search || player_.get()) return;
    const qe::system::Task* tasks = qe::system::Task::getInstance();
    // Without a task system or a registered finder, the player stays null.
    if (!tasks || !g_playerFinder) return;
    player_.reset(g_playerFinder(*tasks));
}

// ---------------------------------------------------------------- LightFollow

namespace {

// Index into kFollowColours, shared by every follow light and advanced in setup.
int g_colourTurn = 0;

const qe::ColorFloat kFollowColours[3] = {
    {0.9f, 0.5f, 0.5f, 1.0f},
    {0.4f, 0.8f, 0.4f, 1.0f},
    {0.6f, 0.6f, 1.0f, 1.0f},
};

}  // namespace

void LightFollow::resetColourTurn() { g_colourTurn = 0; }

void LightFollow::setTarget(TaskCharacter* target) { target_.reset(target); }

b32 LightFollow::setup()
{
    // With qe::rand at 0 the frequency is 0.5, at 32767 it is 1.5; the phase starts between 0 and
    // 10 on the same scale.
    frequency = static_cast<f32>(qe::rand()) / 32767.0f + 0.5f;
    phase = static_cast<f32>(qe::rand()) * 10.0f / 32767.0f;
    colour = kFollowColours[g_colourTurn];
    // Cycles 0, 1, 2, 0, so successive lights take the three presets in turn.
    g_colourTurn = (g_colourTurn + 1) % 3;
    attenuationConstant = 0.1f;
    attenuationLinear = 0.0f;
    attenuationQuadratic = 0.00001f;
    // Called after the fields are set, so the light registers with its final colour and
    // attenuation.
    LightPoint::setup();  // registers with the light system
    return true;
}

void LightFollow::update()
{
    TaskCharacter* target = target_.get();
    if (target && !target->TaskBase::isAlive()) {
        target_.reset();
        target = nullptr;
    }
    qe::math::Matrix world;
    computeWorldMatrix(world);
    qe::math::Vector3 v;
    // TransformNormal applies only the world matrix's rotation and scale, so the offset turns with
    // the light and is then moved to the target's position.
    d3dx::D3DXVec3TransformNormal(&v, &offset, &world);
    if (target) {
        v += *target->getPos();
    } else {
        // With its target gone, the light kills itself, but still sets a position for this frame.
        kill();
    }
    // The height swings between -amplitude and +amplitude around the offset point, ±50 by default,
    // and phase advances by each frame's delta time.
    setPos(qe::math::Vector3(v.x, v.y + amplitude * std::sin(frequency * phase), v.z));
    phase += getDeltaTime();
}

TaskCharacter* currentPlayer()
{
    // Null when no character system exists or it holds no player.
    const SysCharacter* characters = SysCharacter::getInstance();
    return characters ? characters->getPlayer() : nullptr;
}
