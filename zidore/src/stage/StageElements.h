// The 19 stage element types of ResStageEnv. An element's fields are the
// data bytes of its file block in file order; the rest of the block is zero.
// The file names it refers to are kept beside the block.
#pragma once

#include "ResStageEnv.h"
#include "qeMath.h"
#include "qePostFilterParam.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <type_traits>

namespace stage {

using qe::b32;
using qe::f32;
using qe::s32;
using qe::u32;
using qe::ColorFloat;
using qe::math::QUATERNION;
using qe::math::Transform;
using qe::math::Vector3;

// How the references after a block are told apart.
enum class ReferenceRule {
    None,
    Counted,  // word 0: how many of the slots follow
    Flagged,  // word 0: 1 when the slot follows (it is always written)
};

// Where a reference is found.
enum class ReferenceBase {
    Folder,  // a file name in the folder of the stage file
    Root,    // a path below the resource root
};

struct BlockModel {
    u32 referenceCount = 4;
    u32 reserved1[7] = {};
    Transform transform;
    Vector3 collisionOffset;
};

struct BlockLightDir {
    u32 reserved0[8] = {};
    ColorFloat color;
    Vector3 position;
    QUATERNION rotation;
    Vector3 direction{0.0f, -1.0f, 0.0f};  // written from the rotation, never read back
    f32 halfLambert = 0.0f;
    b32 aoEnable = 1;
    f32 aoStrength = 0.3f;
};

struct BlockLightPoint {
    u32 reserved0[8] = {};
    ColorFloat color;
    Vector3 position;
    s32 priority = 0;
    f32 attenuationConstant = 1.0f;
    f32 attenuationLinear = 0.0f;
    f32 attenuationQuadratic = 0.0f;
    b32 shadowEnable = 1;
    f32 halfLambert = 0.0f;
    b32 aoEnable = 1;
    f32 aoStrength = 0.3f;
    b32 sixFaceShadow = 0;
};

struct BlockLightAmbient {
    u32 reserved0[8] = {};
    ColorFloat skyColor;
    Vector3 position;
    b32 hemisphere = 0;
    ColorFloat groundColor{0.3f, 0.2f, 0.1f, 1.0f};
    QUATERNION rotation;
    b32 aoEnable = 1;
    f32 aoStrength = 0.3f;
};

struct BlockReflection {
    u32 referenceCount = 2;
    u32 reserved1[7] = {};
    Transform transform;
    u32 reserved72 = 0;
    Vector3 reservedOrigin;
    Vector3 reservedUp{0.0f, 1.0f, 0.0f};
};

struct BlockDepthFog {
    u32 reserved0[12] = {};
    qe::render::post::ParamDepthFog fog;
};

struct BlockHeightFog {
    u32 reserved0[8] = {};
    qe::render::post::ParamHeightFog fog;
};

struct BlockGlare {
    u32 reserved0[8] = {};
    qe::render::post::ParamGlare glare;
};

struct BlockTonemap {
    u32 reserved0 = 0;
    u32 secondHalf = 1;  // the last 128 bytes of the block are present
    u32 reserved2[6] = {};
    qe::render::post::ParamTonemap tonemap;
};

struct BlockSSAO {
    u32 reserved0[8] = {};
    qe::render::post::ParamSSAO ssao;
};

struct BlockDOF {
    u32 reserved0[8] = {};
    b32 drawBeforeGlare = 0;
    u32 marker = 256;
    u32 reserved40[2] = {};
    qe::render::post::ParamDOF dof;
};

struct BlockEventTask {
    u32 hasScript = 1;
    u32 reserved1[7] = {};
    Vector3 position;
    QUATERNION rotation;
    Vector3 scale{50.0f, 50.0f, 50.0f};
    u32 reserved72[4] = {};
    f32 reserved88 = 50.0f;
    b32 onBase = 1;
};

struct BlockEffectLocater {
    u32 hasScript = 1;
    u32 reserved1[7] = {};
    Transform transform;
};

struct BlockPlayLocator {
    u32 reserved0[8] = {};
    Transform transform;
    u32 playNumber = 0;
    b32 randomWait = 1;
    f32 waitMin = 1.0f;
    f32 waitMax = 1.0f;
};

struct BlockEnvmap {
    u32 hasTexture = 1;
    u32 reserved1[7] = {};
    Transform transform;
};

struct BlockWindControl {
    u32 reserved0[8] = {};
    Transform transform;
    b32 drivenOutside = 0;
    f32 baseForce = 20.0f;
    f32 value80 = 30.0f;
    f32 value84 = 1.0f;
};

// The projector's parameters as the projector task keeps them.
struct ProjectionParams {
    s32 key = 0;
    s32 value76 = 0;
    f32 value80 = 10000.0f;
    f32 value84 = 30.0f;
    f32 width = 1000.0f;
    f32 height = 1000.0f;
    f32 nearDistance = 1.0f;
    f32 farDistance = 10000.0f;
    b32 planeDraw = 0;
    s32 value108 = 0;
    f32 planeSize[2] = {1000.0f, 1000.0f};
    f32 scrollSpeed[2][2] = {};
    f32 layerScale[2][2] = {{1.0f, 1.0f}, {1.0f, 1.0f}};
    ColorFloat colors[4];
};
static_assert(sizeof(ProjectionParams) == 144);

struct BlockProjection {
    u32 hasTexture = 1;
    u32 reserved1[7] = {};
    Transform transform;
    ProjectionParams params;
};

// The render configuration as the render configuration task keeps it.
struct RenderConfigRecord {
    b32 deferred = 1;
    b32 directionalShadow = 1;
    b32 pointShadow = 1;
    b32 value12 = 1;
    b32 applyLightColors = 1;
    b32 value20 = 0;
    b32 value24 = 1;
    b32 value28 = 0;
    ColorFloat directionalLightColor;
    ColorFloat pointLightColor;
    ColorFloat colors64[2];
    f32 diffuse[4] = {1.0f, 1.0f, 1.0f, 0.4f};
    f32 specular[4] = {1.0f, 1.0f, 1.0f, 2.0f};
    f32 emissive[4] = {1.0f, 1.0f, 1.0f, 1.5f};
    f32 environment[4] = {1.0f, 1.0f, 1.0f, 1.5f};
};
static_assert(sizeof(RenderConfigRecord) == 160);

struct BlockRenderConfig {
    u32 reserved0[8] = {};
    RenderConfigRecord config;
};

// Shared by every type's reference handling.
b32 writeStageReference(qe::StreamBase& stream, const std::string& path, ReferenceBase base);
// False only when the stream is damaged (short, or a length past the limit);
// a refused or missing file leaves the element without its resource.
b32 readStageReference(qe::StreamBase& stream, ResStageEnv& env, std::string& path,
                       const qe::resource::ResourceTypeInfo* type, ReferenceBase base);

// What every element type does with its block and references; Block is the
// payload, written at the start of a BlockSize buffer.
template <class Derived, class Block, u32 BlockSize, s32 TaskLine, u32 SlotCount = 0,
          ReferenceRule Rule = ReferenceRule::None, ReferenceBase Base = ReferenceBase::Folder>
class ElementT : public ResStageEnv::ElementBase {
public:
    static_assert(std::is_trivially_copyable_v<Block>);
    static_assert(sizeof(Block) <= BlockSize);
    static constexpr u32 kBlockSize = BlockSize;
    static constexpr u32 kPayloadSize = sizeof(Block);
    static constexpr u32 kSlotCount = SlotCount;

    Block block;
    // Paths of the referenced files: the path a relative reference resolved
    // to, or the root-relative path as stored.
    std::array<std::string, SlotCount> paths;

    s32 getTaskLine() const override { return TaskLine; }

    ResStageEnv::ElementBase* clone() const override
    {
        auto* copy = new Derived();
        copy->block = block;
        copy->paths = paths;
        return copy;
    }

    b32 save(qe::StreamBase& stream, ResStageEnv&) override
    {
        unsigned char buffer[BlockSize] = {};
        std::memcpy(buffer, &block, sizeof(Block));
        static_cast<const Derived*>(this)->prepareWrite(buffer);
        if constexpr (Rule == ReferenceRule::Counted || Rule == ReferenceRule::Flagged) {
            // Every slot is written, so the first word must say so.
            const u32 written = Rule == ReferenceRule::Counted ? SlotCount : 1;
            std::memcpy(buffer, &written, sizeof(written));
        }
        if (!stream.writeExact(buffer, BlockSize)) return false;
        for (const std::string& path : paths) {
            if (!writeStageReference(stream, path, Base)) return false;
        }
        return true;
    }

    b32 load(qe::StreamBase& stream, ResStageEnv& env) override
    {
        if (!static_cast<Derived*>(this)->readBlock(stream, env)) return false;
        u32 present = 0;
        if constexpr (Rule == ReferenceRule::Counted) {
            present = block.referenceCount;
            if (present > SlotCount) return false;
        } else if constexpr (Rule == ReferenceRule::Flagged) {
            std::memcpy(&present, &block, sizeof(present));
            present = present != 0 ? 1 : 0;
        }
        for (u32 slot = 0; slot < present; ++slot) {
            if (!readStageReference(stream, env, paths[slot], Derived::slotType(slot), Base)) return false;
        }
        return true;
    }

    // Hooks the types may replace.
    void prepareWrite(unsigned char*) const {}
    b32 readBlock(qe::StreamBase& stream, ResStageEnv&) { return readPayload(stream, BlockSize); }
    static const qe::resource::ResourceTypeInfo* slotType(u32) { return nullptr; }

protected:
    // Reads size bytes of the block and takes up to the payload's length of them.
    b32 readPayload(qe::StreamBase& stream, u32 size, u32 into = 0)
    {
        unsigned char buffer[BlockSize];
        if (!stream.readExact(buffer, size)) return false;
        const u32 taken = std::min<u32>(size, sizeof(Block) - into);
        std::memcpy(reinterpret_cast<unsigned char*>(&block) + into, buffer, taken);
        return true;
    }
};

// The game's side of an element type: how it makes its task and copies its
// block to and from that task. The task classes belong to the game, so the
// stage library alone (the stage tool) has none: the game fills these when it
// starts, and until then an element makes no task and copies nothing.
template <class Element>
struct TaskLink {
    static inline qe::task::TaskBase* (*newTask)() = nullptr;
    static inline void (*copyToTask)(const Element& element, qe::task::TaskBase& task) = nullptr;
    static inline void (*copyFromTask)(Element& element, const qe::task::TaskBase& task) = nullptr;
};

// An element type whose task operations go through its TaskLink.
template <class Derived, class Base>
class TaskLinkedT : public Base {
public:
    void copyToTask(qe::task::TaskBase& task) override
    {
        if (TaskLink<Derived>::copyToTask) TaskLink<Derived>::copyToTask(static_cast<const Derived&>(*this), task);
    }
    void copyFromTask(const qe::task::TaskBase& task) override
    {
        if (TaskLink<Derived>::copyFromTask) TaskLink<Derived>::copyFromTask(static_cast<Derived&>(*this), task);
    }

protected:
    qe::task::TaskBase* newTask() override
    {
        if (TaskLink<Derived>::newTask) return TaskLink<Derived>::newTask();
        return Base::newTask();
    }
};

// Slots of the background model references.
enum ModelSlot : u32 { SlotModel = 0, SlotCollision, SlotScript, SlotMotion };

}  // namespace stage

class ResStageEnv::ElementModel
    : public stage::TaskLinkedT<
          ElementModel, stage::ElementT<ElementModel, stage::BlockModel, 256, 4, 4, stage::ReferenceRule::Counted>> {
public:
    static const qe::resource::ResourceTypeInfo* slotType(qe::u32 slot);
};

class ResStageEnv::ElementObject : public ResStageEnv::ElementModel {
public:
    ElementBase* clone() const override;
};

class ResStageEnv::ElementLightDir
    : public stage::TaskLinkedT<ElementLightDir, stage::ElementT<ElementLightDir, stage::BlockLightDir, 128, 4>> {};
class ResStageEnv::ElementLightPoint
    : public stage::TaskLinkedT<ElementLightPoint,
                                stage::ElementT<ElementLightPoint, stage::BlockLightPoint, 128, 4>> {};
class ResStageEnv::ElementLightAmbient
    : public stage::TaskLinkedT<ElementLightAmbient,
                                stage::ElementT<ElementLightAmbient, stage::BlockLightAmbient, 128, 4>> {};

class ResStageEnv::ElementReflection
    : public stage::TaskLinkedT<ElementReflection, stage::ElementT<ElementReflection, stage::BlockReflection, 256, 4,
                                                                    2, stage::ReferenceRule::Counted>> {
public:
    static const qe::resource::ResourceTypeInfo* slotType(qe::u32 slot);
};

class ResStageEnv::ElementDepthFog
    : public stage::TaskLinkedT<ElementDepthFog, stage::ElementT<ElementDepthFog, stage::BlockDepthFog, 256, 5>> {};
class ResStageEnv::ElementHeightFog
    : public stage::TaskLinkedT<ElementHeightFog,
                                stage::ElementT<ElementHeightFog, stage::BlockHeightFog, 128, 5>> {};

class ResStageEnv::ElementGlare
    : public stage::TaskLinkedT<ElementGlare, stage::ElementT<ElementGlare, stage::BlockGlare, 256, 5>> {
public:
    // Files of format version 2 hold the block's first 128 bytes only.
    static constexpr qe::u32 kOldBlockSize = 128;
    static constexpr qe::u32 kOldPayloadSize = 84;
    qe::b32 readBlock(qe::StreamBase& stream, ResStageEnv& env);
};

class ResStageEnv::ElementTonemap
    : public stage::TaskLinkedT<ElementTonemap, stage::ElementT<ElementTonemap, stage::BlockTonemap, 256, 5>> {
public:
    static constexpr qe::u32 kHalfSize = 128;
    void prepareWrite(unsigned char* buffer) const;
    qe::b32 readBlock(qe::StreamBase& stream, ResStageEnv& env);
};

class ResStageEnv::ElementSSAO
    : public stage::TaskLinkedT<ElementSSAO, stage::ElementT<ElementSSAO, stage::BlockSSAO, 256, 5>> {};

class ResStageEnv::ElementDOF
    : public stage::TaskLinkedT<ElementDOF, stage::ElementT<ElementDOF, stage::BlockDOF, 256, 5>> {
public:
    void prepareWrite(unsigned char* buffer) const;
};

class ResStageEnv::ElementEventTask
    : public stage::TaskLinkedT<ElementEventTask, stage::ElementT<ElementEventTask, stage::BlockEventTask, 256, 3, 1,
                                                                   stage::ReferenceRule::Flagged>> {
public:
    static const qe::resource::ResourceTypeInfo* slotType(qe::u32 slot);
};

class ResStageEnv::ElementEffectLocater
    : public stage::TaskLinkedT<ElementEffectLocater,
                                stage::ElementT<ElementEffectLocater, stage::BlockEffectLocater, 256, 6, 1,
                                                stage::ReferenceRule::Flagged>> {
public:
    static const qe::resource::ResourceTypeInfo* slotType(qe::u32 slot);
};

class ResStageEnv::ElementPlayLocator
    : public stage::TaskLinkedT<ElementPlayLocator,
                                stage::ElementT<ElementPlayLocator, stage::BlockPlayLocator, 128, 6>> {};

class ResStageEnv::ElementEnvmap
    : public stage::TaskLinkedT<ElementEnvmap,
                                stage::ElementT<ElementEnvmap, stage::BlockEnvmap, 128, 4, 1,
                                                stage::ReferenceRule::Flagged, stage::ReferenceBase::Root>> {
public:
    static const qe::resource::ResourceTypeInfo* slotType(qe::u32 slot);
};

class ResStageEnv::ElementWindControl
    : public stage::TaskLinkedT<ElementWindControl,
                                stage::ElementT<ElementWindControl, stage::BlockWindControl, 128, 4>> {};

class ResStageEnv::ElementProjection
    : public stage::TaskLinkedT<ElementProjection,
                                stage::ElementT<ElementProjection, stage::BlockProjection, 256, 4, 1,
                                                stage::ReferenceRule::Flagged, stage::ReferenceBase::Root>> {
public:
    static const qe::resource::ResourceTypeInfo* slotType(qe::u32 slot);
};

class ResStageEnv::ElementRenderConfig
    : public stage::TaskLinkedT<ElementRenderConfig,
                                stage::ElementT<ElementRenderConfig, stage::BlockRenderConfig, 256, 6>> {};
