// ResStageEnv: a stage environment (".sge"), the element records that dress a
// stage: background models and objects, lights, reflections, post filters,
// event areas, effect locators, the environment map, wind, projectors and the
// render configuration. Each element is a fixed-size block in the file, with
// the names of the files it refers to after it.
#pragma once

#include "qeResource.h"
#include "qeTask.h"

#include <string>
#include <vector>

class ResScript;

class ResStageEnv : public qe::resource::ResourceT<ResStageEnv> {
public:
    static constexpr const char* Extension = "sge";
    static constexpr const char* TypeName = "ResStageEnv";
    static constexpr qe::u32 kVersion = 3;
    static constexpr qe::b32 kHeaderless = false;
    static const char* const extension;

    static constexpr qe::u32 kTypeCount = 19;
    // What findTypeIndex answers for an id that no type has.
    static constexpr qe::u32 kNoTypeIndex = 20;
    static constexpr qe::u32 kEnvHeaderSize = 64;
    static constexpr qe::u32 kGroupHeaderSize = 32;
    // Longest reference name a file may hold, and most references after a block.
    static constexpr qe::u32 kMaxReferenceLength = 1024;
    static constexpr qe::u32 kMaxReferenceCount = 4;

    class ElementBase : public qe::Object {
    public:
        // The task line the element's task is pushed on.
        virtual qe::s32 getTaskLine() const = 0;
        // Same class, same block, same reference paths; one reference.
        virtual ElementBase* clone() const = 0;
        virtual qe::b32 save(qe::StreamBase& stream, ResStageEnv& env) = 0;
        virtual qe::b32 load(qe::StreamBase& stream, ResStageEnv& env) = 0;
        // The element's task with its class defaults: the custom task when
        // there is one, else a new task of the element's class; null when the
        // task memory refuses.
        qe::task::TaskBase* createTask();
        // Applies the block to a task of the element's class.
        virtual void copyToTask(qe::task::TaskBase& task);
        // Takes a live task's parameters into the block.
        virtual void copyFromTask(const qe::task::TaskBase& task);
        virtual qe::task::TaskBase* createCustomTask() { return nullptr; }

    protected:
        // A new task of the element's class.
        virtual qe::task::TaskBase* newTask();
    };

    class ElementModel;
    class ElementLightDir;
    class ElementLightPoint;
    class ElementLightAmbient;
    class ElementObject;
    class ElementReflection;
    class ElementDepthFog;
    class ElementHeightFog;
    class ElementGlare;
    class ElementTonemap;
    class ElementSSAO;
    class ElementDOF;
    class ElementEventTask;
    class ElementEffectLocater;
    class ElementPlayLocator;
    class ElementEnvmap;
    class ElementWindControl;
    class ElementProjection;
    class ElementRenderConfig;

    ResStageEnv();
    ~ResStageEnv() override;

    qe::b32 load(qe::StreamBase& stream, const qe::u8* header) override;
    qe::b32 save(qe::StreamBase& stream) override;
    void onFinalRelease() override;
    // Clears the elements and releases the stage script.
    void unload();

    // Releases every element and every kept resource.
    void clearElements();
    // Appends an element of the type's class with one more reference.
    qe::b32 addElement(qe::u32 typeIndex, ElementBase* element);
    // A new element of the type made from a live task's parameters, appended
    // when it passes the type check.
    qe::b32 addElementFromTask(qe::u32 typeIndex, const qe::task::TaskBase& task);
    qe::u32 findTypeIndex(qe::u32 typeId) const;

    const std::vector<ElementBase*>& getElements(qe::u32 typeIndex) const { return elements_[typeIndex]; }
    qe::u32 getElementTotal() const;
    const std::vector<qe::resource::ResourceBase*>& getKeptResources() const { return keptResources_; }
    ResScript* getStageScript() const { return stageScript_; }
    // The environment takes one reference (the previous script is released);
    // null leaves it without a stage script.
    void setStageScript(ResScript* script);
    // Whether the file names a stage script beside it, loaded or not: a
    // script that failed to load is still written back as present.
    qe::b32 hasStageScript() const { return stageScript_ != nullptr || stageScriptNamed_; }
    void setStageScriptNamed(qe::b32 named) { stageScriptNamed_ = named; }
    // Format version of the file being read (the block size of old glare elements).
    qe::u32 getLoadingVersion() const { return loadingVersion_; }
    void keepResource(qe::resource::ResourceBase* resource);

private:
    qe::b32 loadGroups(qe::StreamBase& stream, qe::u32 groupCount);
    qe::b32 loadGroup(qe::StreamBase& stream, qe::u32 position);
    void loadStageScript(const std::string& path);

    std::vector<ElementBase*> elements_[kTypeCount];
    std::vector<qe::resource::ResourceBase*> keptResources_;
    ResScript* stageScript_ = nullptr;
    qe::u32 typeIds_[kTypeCount] = {};
    qe::b32 stageScriptNamed_ = false;
    qe::u32 loadingVersion_ = kVersion;
};

// The registry of the element types, by type index 0..18.
const char* getStageElementName(qe::u32 typeIndex);
qe::u32 getStageElementMaxCount(qe::u32 typeIndex);
// The class name without its scope ("ElementModel"); the type id hashes it.
const char* getStageElementClassName(qe::u32 typeIndex);
qe::u32 getStageElementTypeId(qe::u32 typeIndex);
// The fixed block size of the type in a current file.
qe::u32 getStageElementBlockSize(qe::u32 typeIndex);
ResStageEnv::ElementBase* newStageElement(qe::u32 typeIndex);
qe::b32 isStageElementOfType(qe::u32 typeIndex, const ResStageEnv::ElementBase* element);
