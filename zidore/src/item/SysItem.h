// SysItem: the game system of the pick-up items that defeated characters
// drop (small heal, large heal, skill point extension). It gives each item
// a serial id from 1, never reused, keeps the live items by id through weak
// handles, so that all of them can be removed when the mission changes, and
// holds the resident resources a type row may name.
#pragma once

#include "qeMath.h"
#include "qeObject.h"
#include "qeSingleton.h"

#include <map>
#include <vector>

namespace qe::resource { class Model; class MotionPack; }
class ResScript;
class TaskItemBase;

class SysItem : public qe::system::SystemBase, public qe::Singleton<SysItem> {
public:
    static constexpr qe::s32 kTypeCount = 3;
    static constexpr int kItemList = 3;

    SysItem();
    ~SysItem() override;

    // Loads the resident resources; always succeeds.
    qe::b32 init(const qe::EngineInitParams* params) override;
    // Clears the items, then releases the resident resources.
    void term() override;
    // A dropped item, made by the item system while there is one (0 when
    // none): the characters' item maker, registered at boot.
    static qe::s32 dropItem(qe::s32 type, const qe::math::Vector3& position);

    // The type's display name; "" for a type outside 0..2 ("typeが不適").
    static const char* getTypeName(qe::s32 type);
    // The type row's resource paths; null where the row has none and for a
    // type outside 0..2 ("typeが不適").
    static const char* getModelPath(qe::s32 type);
    static const char* getMotionPackPath(qe::s32 type);
    static const char* getScriptPath(qe::s32 type);

    // A new item task of the type from the task memory; null for a type
    // outside 0..2 or a refused allocation.
    static TaskItemBase* createItemTask(qe::s32 type);
    // An item of the type at the position, on task list 3 and in the map;
    // its id, or 0 when none was made (no id is spent then).
    qe::s32 createItem(qe::s32 type, const qe::math::Vector3& position);
    // Kills every live item; each leaves the map as it is killed.
    void clearItems();
    // Removes the id from the map; the item it held (null when none or gone).
    TaskItemBase* unregisterItem(qe::s32 id);
    // The live item of the id, or null.
    TaskItemBase* findItem(qe::s32 id) const;
    std::size_t itemCount() const { return items_.size(); }

private:
    struct Resident {
        qe::resource::Model* model = nullptr;
        qe::resource::MotionPack* motionPack = nullptr;
        ResScript* script = nullptr;
    };

    void loadResidentResources();
    void releaseResidentResources();
    void attachResident(TaskItemBase& item, qe::s32 type) const;

    std::vector<Resident> resident_;
    std::map<qe::s32, qe::WeakRef<TaskItemBase>> items_;
    qe::s32 nextId_ = 0;
};
