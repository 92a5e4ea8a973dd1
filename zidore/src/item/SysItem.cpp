/*
 * Implements the item system around a fixed table of three item types, each row giving a display
 * name, optional resident resource paths and a maker function. init loads every row's resident
 * resources into resident_ in table order, so resident_[type] lines up with kItemTypes[type].
 * createItem makes a task through the row's maker, numbers it, attaches the row's resident
 * resources, pushes it on the item list and keeps only a weak link to it in items_. A killed item
 * removes itself from items_ through TaskItemBase::clearParent calling unregisterItem, and
 * clearItems relies on that.
 */
#include "SysItem.h"

#include "ResScript.h"
#include "TaskCharacter.h"
#include "TaskItem.h"
#include "qeDebug.h"
#include "qeModel.h"
#include "qeMotion.h"
#include "qeResource.h"
#include "qeTask.h"

using qe::s32;

namespace {

struct ItemType {
    const char* name;
    // Resident resources of the type; no type of this game has any.
    const char* modelPath;
    const char* motionPackPath;
    const char* scriptPath;
    TaskItemBase* (*make)();
};

template <class T>
TaskItemBase* makeItem()
{
    return new T();  // from the task memory; null when it is refused
}

const ItemType kItemTypes[SysItem::kTypeCount] = {
    {"ヒール(小)", nullptr, nullptr, nullptr, &makeItem<TaskHealSmall>},
    {"ヒール(大)", nullptr, nullptr, nullptr, &makeItem<TaskHealLarge>},
    {"技ポイント拡張", nullptr, nullptr, nullptr, &makeItem<TaskSkillExtend>},
};

// The type's row; null (reported) outside the table.
const ItemType* typeRow(s32 type)
{
    // The unsigned cast folds the negative check into one comparison: -1 becomes a huge value and
    // fails, just as 3 does.
    if (!QE_CHECK(static_cast<qe::u32>(type) < static_cast<qe::u32>(SysItem::kTypeCount), "typeが不適")) {
        return nullptr;
    }
    return &kItemTypes[type];
}

// Loads one resident resource when the row names it.
template <class R>
R* loadResident(const char* path)
{
    // A null path means the row names no resource, so it returns null without a report; only a
    // named resource that fails to load is reported.
    if (!path) return nullptr;
    R* resource = qe::resource::loadFromRoot<R>(path);
    if (!resource) QE_FAIL("アイテム用常駐リソースのロードに失敗");
    return resource;
}

template <class R>
void releaseHeld(R*& resource)
{
    // Nulling the pointer after the release makes a second release pass do nothing.
    if (resource) resource->release();
    resource = nullptr;
}

}  // namespace

SysItem::SysItem() = default;

s32 SysItem::dropItem(s32 type, const qe::math::Vector3& position)
{
    SysItem* items = getInstance();
    // Without a live SysItem instance no item is made and 0 is returned, the same "no item" id
    // that createItem gives.
    return items ? items->createItem(type, position) : 0;
}

SysItem::~SysItem() { releaseResidentResources(); }

qe::b32 SysItem::init(const qe::EngineInitParams* params)
{
    // loadResidentResources first releases any earlier set, so calling init again does not keep
    // two sets.
    loadResidentResources();
    return SystemBase::init(params);
}

void SysItem::term()
{
    clearItems();
    releaseResidentResources();
}

const char* SysItem::getTypeName(s32 type)
{
    const ItemType* row = typeRow(type);
    return row ? row->name : "";
}

const char* SysItem::getModelPath(s32 type)
{
    const ItemType* row = typeRow(type);
    return row ? row->modelPath : nullptr;
}

const char* SysItem::getMotionPackPath(s32 type)
{
    const ItemType* row = typeRow(type);
    return row ? row->motionPackPath : nullptr;
}

const char* SysItem::getScriptPath(s32 type)
{
    const ItemType* row = typeRow(type);
    return row ? row->scriptPath : nullptr;
}

TaskItemBase* SysItem::createItemTask(s32 type)
{
    const ItemType* row = typeRow(type);
    return row ? row->make() : nullptr;
}

s32 SysItem::createItem(s32 type, const qe::math::Vector3& position)
{
    qe::system::Task* tasks = qe::system::Task::getInstance();
    // Without a task system no task is even allocated, so there is nothing to free on that path.
    TaskItemBase* item = tasks ? createItemTask(type) : nullptr;
    if (!item) return 0;
    // The id is taken only once the item exists, so a failure spends none; nextId_ starts at 0, so
    // the first item gets 1.
    const s32 id = ++nextId_;
    item->itemId = id;
    item->setPos(position);
    attachResident(*item, type);
    // The map holds only a weak link, so once the task is gone its entry reads null instead of
    // keeping it alive.
    tasks->push(item, kItemList);  // the list keeps the creation reference
    items_[id].reset(item);
    return id;
}

void SysItem::attachResident(TaskItemBase& item, s32 type) const
{
    // resident_ has one entry per table row, so a valid type indexes it directly; any other type
    // gets no resources.
    if (type < 0 || static_cast<std::size_t>(type) >= resident_.size()) return;
    const Resident& held = resident_[type];
    if (held.model) item.setModel(held.model);
    if (held.motionPack) item.setMotionPack(held.motionPack);
    if (held.script) {
        qe::b32 attached = false;
        item.attachScript(attached, held.script);
    }
}

void SysItem::clearItems()
{
    // The loop runs over a copy because each kill erases its own entry from items_ through
    // clearParent, which would break iteration over the live map.
    const auto items = items_;
    for (const auto& [id, link] : items) {
        if (TaskItemBase* item = link.get()) item->kill();  // the item leaves the map itself
    }
    // Entries whose task has gone without being killed hold nothing to remove.
    std::erase_if(items_, [](const auto& entry) { return entry.second.get() == nullptr; });
    // An entry left now still links a live item that was killed without leaving the map.
    if (!items_.empty()) QE_FAIL("アイテムタスクの削除に失敗");
}

TaskItemBase* SysItem::unregisterItem(s32 id)
{
    const auto found = items_.find(id);
    if (found == items_.end()) return nullptr;
    // The link can already be empty, so a registered id may still answer null; clearParent reports
    // that as a failed unregister.
    TaskItemBase* item = found->second.get();
    items_.erase(found);
    return item;
}

TaskItemBase* SysItem::findItem(s32 id) const
{
    const auto found = items_.find(id);
    return found == items_.end() ? nullptr : found->second.get();
}

void SysItem::loadResidentResources()
{
    releaseResidentResources();
    // An entry is pushed for every row even when all its paths are null, keeping resident_ indexed
    // by type.
    for (const ItemType& type : kItemTypes) {
        Resident held;
        held.model = loadResident<qe::resource::Model>(type.modelPath);
        held.motionPack = loadResident<qe::resource::MotionPack>(type.motionPackPath);
        held.script = loadResident<ResScript>(type.scriptPath);
        resident_.push_back(held);
    }
}

void SysItem::releaseResidentResources()
{
    for (Resident& held : resident_) {
        releaseHeld(held.model);
        releaseHeld(held.motionPack);
        releaseHeld(held.script);
    }
    resident_.clear();
}
