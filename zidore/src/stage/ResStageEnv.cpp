/*
 * Reads and writes the stage environment resource and holds its elements. A table of the 19
 * element types, indexed by type index, gives each type its factory, class test, count limit and
 * block size. The hash of each class name becomes the type id that tags that type's group in the
 * file. load takes the version from the resource header, reads a 64-byte environment header, loads
 * a stage script beside the file when the header flags one, then reads groups, each a 32-byte
 * header followed by that many elements read by their own class. save writes the same layout with
 * one group per type, in index order. Elements and the resources their references load are held by
 * counted references in elements_ and keptResources_, and clearElements releases both together.
 */
#include "ResStageEnv.h"

#include "ResScript.h"
#include "StageElements.h"
#include "qeCollisionModel.h"
#include "qeDebug.h"
#include "qeModel.h"
#include "qeMotion.h"
#include "qeUtillity.h"

#include <algorithm>
#include <cstring>

namespace {

const qe::resource::RegisterType<ResStageEnv> registerResStageEnv;

using qe::b32;
using qe::u32;
using qe::u64;

// A table factory: the new element carries the one reference its creator holds, which
// addElementFromTask drops after addElement has taken its own.
template <class T>
ResStageEnv::ElementBase* create()
{
    return new T();
}

// dynamic_cast also accepts classes derived from T; a null element gives false.
template <class T>
b32 isOf(const ResStageEnv::ElementBase* element)
{
    return dynamic_cast<const T*>(element) != nullptr;
}

// One row per element type; the row's position in kTypes is the type index, which picks the
// elements_ list and the order of groups in a saved file.
struct ElementType {
    const char* className;
    const char* toolName;
    u32 maxCount;
    u32 blockSize;
    ResStageEnv::ElementBase* (*factory)();
    b32 (*isOfType)(const ResStageEnv::ElementBase*);
};

template <class T>
constexpr ElementType entry(const char* className, const char* toolName, u32 maxCount)
{
    // blockSize comes from the class's own kBlockSize, so the table and the class cannot disagree
    // on it.
    return {className, toolName, maxCount, T::kBlockSize, &create<T>, &isOf<T>};
}

using Env = ResStageEnv;
// Order matters: save writes groups in this order and loadGroup warns when a file's group sits at
// another position. The className strings are hashed into type ids, so changing one stops files
// that use the old id from loading.
const ElementType kTypes[ResStageEnv::kTypeCount] = {
    entry<Env::ElementModel>("ElementModel", "背景モデル", 64),
    entry<Env::ElementLightDir>("ElementLightDir", "平行光源", 4),
    entry<Env::ElementLightPoint>("ElementLightPoint", "点光源", 1024),
    entry<Env::ElementLightAmbient>("ElementLightAmbient", "アンビエント光", 1),
    entry<Env::ElementObject>("ElementObject", "背景オブジェクト", 1024),
    entry<Env::ElementReflection>("ElementReflection", "反射モデル", 8),
    entry<Env::ElementDepthFog>("ElementDepthFog", "Zフォグ", 1),
    entry<Env::ElementHeightFog>("ElementHeightFog", "Yフォグ", 4),
    entry<Env::ElementGlare>("ElementGlare", "グレアフィルタ", 1),
    entry<Env::ElementTonemap>("ElementTonemap", "トーンマップ", 1),
    entry<Env::ElementSSAO>("ElementSSAO", "SSAO", 1),
    entry<Env::ElementDOF>("ElementDOF", "DOF", 1),
    entry<Env::ElementEventTask>("ElementEventTask", "イベントタスク", 64),
    entry<Env::ElementEffectLocater>("ElementEffectLocater", "エフェクト(旧)", 256),
    entry<Env::ElementPlayLocator>("ElementPlayLocator", "エフェクト(新)", 256),
    entry<Env::ElementEnvmap>("ElementEnvmap", "環境マップ", 1),
    entry<Env::ElementWindControl>("ElementWindControl", "風コントロール", 1),
    entry<Env::ElementProjection>("ElementProjection", "プロジェクタ", 4),
    entry<Env::ElementRenderConfig>("ElementRenderConfig", "描画コンフィグ", 1),
};

// The data bytes of each block, as the file format fixes them.
static_assert(Env::ElementModel::kPayloadSize == 84);
static_assert(Env::ElementLightDir::kPayloadSize == 100);
static_assert(Env::ElementLightPoint::kPayloadSize == 96);
static_assert(Env::ElementLightAmbient::kPayloadSize == 104);
static_assert(Env::ElementReflection::kPayloadSize == 100);
static_assert(Env::ElementDepthFog::kPayloadSize == 92);
static_assert(Env::ElementHeightFog::kPayloadSize == 84);
static_assert(Env::ElementGlare::kPayloadSize == 140);
static_assert(Env::ElementTonemap::kPayloadSize == 164);
static_assert(Env::ElementSSAO::kPayloadSize == 112);
static_assert(Env::ElementDOF::kPayloadSize == 188);
static_assert(Env::ElementEventTask::kPayloadSize == 96);
static_assert(Env::ElementEffectLocater::kPayloadSize == 72);
static_assert(Env::ElementPlayLocator::kPayloadSize == 88);
static_assert(Env::ElementEnvmap::kPayloadSize == 72);
static_assert(Env::ElementWindControl::kPayloadSize == 88);
static_assert(Env::ElementProjection::kPayloadSize == 216);
static_assert(Env::ElementRenderConfig::kPayloadSize == 192);

// 32-bit FNV-1 of the bytes.
u32 hashName(const char* name)
{
    // Multiply, then xor each byte (FNV-1, not 1a); an empty name returns the starting value
    // 2166136261.
    u32 hash = 2166136261u;
    for (const char* at = name; *at; ++at) {
        hash = (hash * 16777619u) ^ static_cast<unsigned char>(*at);
    }
    return hash;
}

// The fewest bytes one element of the type can take in a file.
u32 smallestBlockSize(u32 typeIndex)
{
    // A tonemap element may be stored as only its first kHalfSize bytes (see
    // ElementTonemap::readBlock), so the bound is capped at that. It is only a lower bound, used
    // to reject counts the remaining stream could not hold.
    return std::min<u32>(kTypes[typeIndex].blockSize, ResStageEnv::ElementTonemap::kHalfSize);
}

// memcpy avoids alignment and aliasing problems; values are stored in the machine's byte order.
void putU32(unsigned char* at, u32 value) { std::memcpy(at, &value, sizeof(value)); }

u32 getU32(const unsigned char* at)
{
    u32 value = 0;
    std::memcpy(&value, at, sizeof(value));
    return value;
}

template <class T>
const qe::resource::ResourceTypeInfo* typeOf()
{
    return &qe::resource::ResourceTypeInfoT<T>::instance();
}

// Scripts are found through the registry of resource types, so the stage
// does not pull the script runtime into programs that only read and write
// stage files; there a script reference keeps its path and loads nothing.
const qe::resource::ResourceTypeInfo* scriptType()
{
    // Linear search by type name; null entries are skipped, and null comes back when no script
    // type is registered.
    for (u32 i = 0; i < qe::resource::getTypeInfoCount(); ++i) {
        const qe::resource::ResourceTypeInfo* info = qe::resource::getTypeInfo(i);
        if (info && std::strcmp(info->getTypeName(), ResScript::TypeName) == 0) return info;
    }
    return nullptr;
}

// A root-relative path stays below the root: no "..", no absolute or drive path.
b32 isBelowRoot(const std::string& path)
{
    // A colon anywhere rejects drive letters; a leading slash or backslash rejects absolute paths.
    if (path.find(':') != std::string::npos || path[0] == '/' || path[0] == '\\') return false;
    std::size_t start = 0;
    // Walks each segment between separators (start <= size also visits the last one). Example:
    // "a/../b" fails on its second segment, while "a..b/c" passes because no segment is exactly
    // "..".
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos) end = path.size();
        if (end - start == 2 && path.compare(start, 2, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------- registry

const char* getStageElementName(u32 typeIndex) { return kTypes[typeIndex].toolName; }
u32 getStageElementMaxCount(u32 typeIndex) { return kTypes[typeIndex].maxCount; }
const char* getStageElementClassName(u32 typeIndex) { return kTypes[typeIndex].className; }
// The id hashes the class name, not the tool name, so tool labels can change without breaking
// files.
u32 getStageElementTypeId(u32 typeIndex) { return hashName(kTypes[typeIndex].className); }
u32 getStageElementBlockSize(u32 typeIndex) { return kTypes[typeIndex].blockSize; }

ResStageEnv::ElementBase* newStageElement(u32 typeIndex)
{
    // Out of range gives null; loadGroup passes only indices found by findTypeIndex.
    if (typeIndex >= ResStageEnv::kTypeCount) return nullptr;
    return kTypes[typeIndex].factory();
}

b32 isStageElementOfType(u32 typeIndex, const ResStageEnv::ElementBase* element)
{
    return typeIndex < ResStageEnv::kTypeCount && element && kTypes[typeIndex].isOfType(element);
}

// ---------------------------------------------------------------- ResStageEnv

const char* const ResStageEnv::extension = Extension;

ResStageEnv::ResStageEnv()
{
    // Each instance computes the ids once. The pairwise check fails when two class names hash
    // alike, because findTypeIndex would then always answer the first of them.
    for (u32 i = 0; i < kTypeCount; ++i) typeIds_[i] = getStageElementTypeId(i);
    for (u32 i = 0; i < kTypeCount; ++i) {
        for (u32 j = i + 1; j < kTypeCount; ++j) {
            if (typeIds_[i] == typeIds_[j]) QE_FAIL("ステージリソースエレメントの重複を検出(シノニム？)");
        }
    }
}

// Releasing the elements is unload's work, run by the last release; this
// only covers an environment that was never released.
ResStageEnv::~ResStageEnv() { unload(); }

// unload can run twice (here and in the destructor): clearElements empties its lists and the
// script pointer is nulled, so nothing is released twice.
void ResStageEnv::onFinalRelease() { unload(); }

void ResStageEnv::unload()
{
    clearElements();
    if (stageScript_) {
        stageScript_->release();
        stageScript_ = nullptr;
    }
    stageScriptNamed_ = false;
}

void ResStageEnv::setStageScript(ResScript* script)
{
    // The new script is referenced before the old one is released, so passing the current script
    // again cannot free it in between.
    if (script) script->addRef();
    ResScript* previous = stageScript_;
    stageScript_ = script;
    stageScriptNamed_ = script != nullptr;
    if (previous) previous->release();
}

void ResStageEnv::clearElements()
{
    for (std::vector<ElementBase*>& list : elements_) {
        // Each element's list reference is dropped once, and the list is emptied so a later call
        // releases nothing again.
        for (ElementBase* element : list) element->release();
        list.clear();
    }
    for (qe::resource::ResourceBase* resource : keptResources_) resource->release();
    keptResources_.clear();
}

b32 ResStageEnv::addElement(u32 typeIndex, ElementBase* element)
{
    // A null element, a wrong class or a bad index is refused without taking a reference; the
    // caller keeps its own.
    if (!isStageElementOfType(typeIndex, element)) return false;
    element->addRef();
    elements_[typeIndex].push_back(element);
    return true;
}

b32 ResStageEnv::addElementFromTask(u32 typeIndex, const qe::task::TaskBase& task)
{
    // The block is filled from the task before the type check. Releasing the creator's reference
    // afterwards leaves the list's reference as the one that keeps the element.
    ElementBase* element = newStageElement(typeIndex);
    if (!element) return false;
    element->copyFromTask(task);
    const b32 added = addElement(typeIndex, element);
    element->release();
    return added;
}

qe::task::TaskBase* ResStageEnv::ElementBase::createTask()
{
    // A custom task takes precedence; otherwise the class's newTask, which for a class without a
    // task ends in QE_FAIL and null.
    if (qe::task::TaskBase* custom = createCustomTask()) return custom;
    return newTask();
}

// The element types give their task class through these; a type that has
// none yet makes no task and copies nothing.
qe::task::TaskBase* ResStageEnv::ElementBase::newTask()
{
    QE_FAIL("要素のタスクがありません");
    return nullptr;
}

void ResStageEnv::ElementBase::copyToTask(qe::task::TaskBase&) {}
void ResStageEnv::ElementBase::copyFromTask(const qe::task::TaskBase&) {}

u32 ResStageEnv::findTypeIndex(u32 typeId) const
{
    // Linear search over the 19 ids; kNoTypeIndex (20) means the file names a type this build
    // lacks.
    for (u32 i = 0; i < kTypeCount; ++i) {
        if (typeIds_[i] == typeId) return i;
    }
    return kNoTypeIndex;
}

u32 ResStageEnv::getElementTotal() const
{
    u32 total = 0;
    for (const std::vector<ElementBase*>& list : elements_) total += static_cast<u32>(list.size());
    return total;
}

// Takes over the caller's reference without adding one; clearElements releases it.
void ResStageEnv::keepResource(qe::resource::ResourceBase* resource) { keptResources_.push_back(resource); }

b32 ResStageEnv::load(qe::StreamBase& stream, const qe::u8* header)
{
    // loadingVersion_ holds the file's version for the whole read, so element readers such as
    // ElementGlare::readBlock can choose old block sizes. A null header reads as version 0.
    loadingVersion_ = header ? getU32(header + qe::resource::kHeaderVersionOffset) : 0;
    if (loadingVersion_ < 2) QE_FAIL("バージョンが古すぎます");

    unsigned char envHeader[kEnvHeaderSize];
    if (!stream.readExact(envHeader, sizeof(envHeader))) return false;
    // Environment header: offset 4 holds the group count and offset 12 the script flag. The
    // element total that save writes at offset 8 is not read.
    if (getU32(envHeader + 12) != 0) {
        stageScriptNamed_ = true;
        // The script is loaded before the groups; its path comes from the stream's name.
        loadStageScript(stream.getName());
    }
    // A damaged file leaves nothing half-read behind.
    if (!loadGroups(stream, getU32(envHeader + 4))) {
        unload();
        return false;
    }
    // Back to the current version only after a complete read, so later saves are not marked old.
    loadingVersion_ = kVersion;
    return true;
}

void ResStageEnv::loadStageScript(const std::string& path)
{
    std::string scriptPath = path;
    // Same name as the stage file with the script extension in place of its own.
    qe::replaceExtension(scriptPath, ResScript::Extension);
    const qe::resource::ResourceTypeInfo* type = scriptType();
    // The registry's script type makes ResScript objects only.
    stageScript_ = type ? static_cast<ResScript*>(type->load(scriptPath.c_str())) : nullptr;
    if (!stageScript_) {
        qe::messageBox(qe::MessageKind::Warning,
                       "ステージスクリプトが登録されているにもかかわらず、ロードに失敗しました。");
    }
}

b32 ResStageEnv::loadGroups(qe::StreamBase& stream, u32 groupCount)
{
    // Each group needs at least its header. The 64-bit product keeps a count like 0x08000000 from
    // wrapping 0x08000000 * 32 to 0 in 32 bits.
    if (u64(groupCount) * kGroupHeaderSize > stream.getRemaining()) {
        QE_FAIL("読み込みサイズの不一致");
        return false;
    }
    for (u32 position = 0; position < groupCount; ++position) {
        if (!loadGroup(stream, position)) return false;
    }
    return true;
}

b32 ResStageEnv::loadGroup(qe::StreamBase& stream, u32 position)
{
    unsigned char groupHeader[kGroupHeaderSize];
    if (!stream.readExact(groupHeader, sizeof(groupHeader))) return false;
    // Group header: offset 4 holds the count and offset 8 the type id. The index save writes at
    // offset 0 is not used, so a file still loads after the table is reordered.
    const u32 count = getU32(groupHeader + 4);
    const u32 typeIndex = findTypeIndex(getU32(groupHeader + 8));
    if (typeIndex == kNoTypeIndex) {
        // Its blocks cannot be sized, so nothing after it can be read.
        QE_FAIL("エレメントインデックスが一致しない。名前が変更されたか。エレメント型が削除されたか");
        return false;
    }
    if (typeIndex != position) QE_WARNING("セーブ時のインデックスとことなる。パラメータが追加された？");
    // Rejects an impossible count such as 0xFFFFFFFF before any element is made.
    if (u64(count) * smallestBlockSize(typeIndex) > stream.getRemaining()) {
        QE_FAIL("読み込みサイズの不一致");
        return false;
    }
    for (u32 i = 0; i < count; ++i) {
        ElementBase* element = newStageElement(typeIndex);
        // Listed first, so a failed read releases it with the rest.
        elements_[typeIndex].push_back(element);
        // The element reads its own block and references, consulting this environment for the
        // version and handing loaded resources to keepResource.
        if (!element->load(stream, *this)) return false;
    }
    return true;
}

b32 ResStageEnv::save(qe::StreamBase& stream)
{
    // Zeroed, so header bytes that carry no field are written as zero.
    unsigned char envHeader[kEnvHeaderSize] = {};
    // The group count is always kTypeCount: every type gets a group, empty ones included.
    putU32(envHeader + 4, kTypeCount);
    putU32(envHeader + 8, getElementTotal());
    // Set for a script that was named but failed to load as well (see hasStageScript).
    putU32(envHeader + 12, hasStageScript() ? 1 : 0);
    if (!stream.writeExact(envHeader, sizeof(envHeader))) return false;

    for (u32 typeIndex = 0; typeIndex < kTypeCount; ++typeIndex) {
        unsigned char groupHeader[kGroupHeaderSize] = {};
        putU32(groupHeader, typeIndex);
        putU32(groupHeader + 4, static_cast<u32>(elements_[typeIndex].size()));
        putU32(groupHeader + 8, typeIds_[typeIndex]);
        if (!stream.writeExact(groupHeader, sizeof(groupHeader))) return false;
        for (ElementBase* element : elements_[typeIndex]) {
            // Stops at the first failing element, leaving the stream partly written.
            if (!element->save(stream, *this)) return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------- references

namespace stage {

b32 writeStageReference(qe::StreamBase& stream, const std::string& path, ReferenceBase base)
{
    // An empty path is written as a plain string whatever the base, so it reads back empty.
    if (path.empty() || base == ReferenceBase::Root) return qe::writeString(path, stream);
    return qe::resource::writeRelativePath(path, stream);
}

b32 readStageReference(qe::StreamBase& stream, ResStageEnv& env, std::string& path,
                       const qe::resource::ResourceTypeInfo* type, ReferenceBase base)
{
    path.clear();
    // Only the length is checked here; the seek back lets the path readers below read the whole
    // string, length prefix included.
    const u64 start = stream.getPosition();
    u32 length = 0;
    if (!stream.readExact(&length, sizeof(length))) return false;
    // Rejects a length over kMaxReferenceLength, or one the rest of the stream cannot hold, before
    // any string is built.
    if (length > ResStageEnv::kMaxReferenceLength || u64(length) + 1 > stream.getRemaining()) {
        QE_FAIL("読み込みサイズの不一致");
        return false;
    }
    if (!stream.seekExact(static_cast<qe::s64>(start), qe::eSeekBegin)) return false;

    qe::resource::ResourceBase* resource = nullptr;
    if (base == ReferenceBase::Folder) {
        // Without a type, the path is read under the script type name and nothing is loaded.
        const char* typeName = type ? type->getTypeName() : ResScript::TypeName;
        // Refused names ("..", absolute, drive) come back empty, as missing files.
        if (!qe::resource::detail::readReferencePath(path, stream, typeName)) return true;
        resource = type ? type->load(path.c_str()) : nullptr;
    } else {
        std::string name;
        qe::readString(stream, name);
        // An empty name is an empty reference, not a stream error.
        if (name.empty()) return true;
        // A path leaving the root is dropped: the reference stays empty and the read still
        // succeeds.
        if (!isBelowRoot(name)) {
            qe::debugPrintf("××リソースパスが見つかりません:%s, %s××\n", type->getTypeName(), name.c_str());
            return true;
        }
        path = name;
        // Resolved against the resource root rather than the stage file's folder.
        resource = type->loadFromRoot(path.c_str());
    }
    // A file that does not load keeps its path, so saving writes it back.
    if (resource) env.keepResource(resource);
    return true;
}

}  // namespace stage

// ---------------------------------------------------------------- element types

const qe::resource::ResourceTypeInfo* ResStageEnv::ElementModel::slotType(u32 slot)
{
    // Any slot other than model, collision and script maps to a motion pack.
    switch (slot) {
    case stage::SlotModel: return typeOf<qe::resource::Model>();
    case stage::SlotCollision: return typeOf<qe::resource::ModelCollision>();
    // May be null, in which case the path is kept and nothing loads.
    case stage::SlotScript: return scriptType();
    default: return typeOf<qe::resource::MotionPack>();
    }
}

ResStageEnv::ElementBase* ResStageEnv::ElementObject::clone() const
{
    // The copy starts with the single reference its caller receives.
    auto* copy = new ElementObject();
    copy->block = block;
    copy->paths = paths;
    return copy;
}

const qe::resource::ResourceTypeInfo* ResStageEnv::ElementReflection::slotType(u32 slot)
{
    // Slot 0 holds a model; any other slot holds a script.
    return slot == 0 ? typeOf<qe::resource::Model>() : scriptType();
}

b32 ResStageEnv::ElementGlare::readBlock(qe::StreamBase& stream, ResStageEnv& env)
{
    // Files newer than version 2 hold the full block; older ones hold the shorter one.
    if (env.getLoadingVersion() > 2) return readPayload(stream, kBlockSize);
    if (!readPayload(stream, kOldBlockSize)) return false;
    // The old block ends before the cross settings: keep their defaults, off.
    const qe::render::post::ParamGlare defaults;
    // kept is the number of bytes of the glare record that the old payload covers; the rest of the
    // record comes from a default ParamGlare.
    const std::size_t kept = kOldPayloadSize - offsetof(stage::BlockGlare, glare);
    std::memcpy(reinterpret_cast<unsigned char*>(&block.glare) + kept,
                reinterpret_cast<const unsigned char*>(&defaults) + kept, sizeof(defaults) - kept);
    // Forced off even when the default record enables it.
    block.glare.crossEnable = 0;
    return true;
}

void ResStageEnv::ElementTonemap::prepareWrite(unsigned char* buffer) const
{
    // Every saved tonemap marks its second half present, so readBlock reads both halves back.
    putU32(buffer + offsetof(stage::BlockTonemap, secondHalf), 1);
}

b32 ResStageEnv::ElementTonemap::readBlock(qe::StreamBase& stream, ResStageEnv&)
{
    if (!readPayload(stream, kHalfSize)) return false;
    // A zero flag means the file holds only the first half; the rest of the block keeps what it
    // had.
    if (block.secondHalf == 0) return true;
    return readPayload(stream, kHalfSize, kHalfSize);
}

void ResStageEnv::ElementDOF::prepareWrite(unsigned char* buffer) const
{
    // Every saved DOF block carries 256 in marker, whatever the element held.
    putU32(buffer + offsetof(stage::BlockDOF, marker), 256);
}

const qe::resource::ResourceTypeInfo* ResStageEnv::ElementEventTask::slotType(u32) { return scriptType(); }

const qe::resource::ResourceTypeInfo* ResStageEnv::ElementEffectLocater::slotType(u32) { return scriptType(); }

const qe::resource::ResourceTypeInfo* ResStageEnv::ElementEnvmap::slotType(u32)
{
    return typeOf<qe::resource::Texture>();
}

const qe::resource::ResourceTypeInfo* ResStageEnv::ElementProjection::slotType(u32)
{
    return typeOf<qe::resource::Texture>();
}
