// Skeletal motions: key frames per animated joint at a fixed frame rate,
// sampled with interpolation and looping, and the motion pack resource
// (".mot") that keeps them sorted by motion number.
#pragma once

#include "qeMath.h"
#include "qeResource.h"

#include <atomic>
#include <string>
#include <vector>

namespace qe::module {

class Pose;

// frame0 and frame1 = frame0 + 1 around a time, and the fraction between them.
struct FramePair {
    u32 frame0 = 0;
    u32 frame1 = 1;
    f32 fraction = 0.0f;
};

class Motion : public Object {
public:
    static constexpr u32 kKeySize = 40;
    static constexpr u32 kMapEntrySize = 8;

    struct MapEntry {
        s32 jointNumber;
        u32 track;
    };

    ~Motion() override;
    void onFinalRelease() override;

    // Storage for the counts; false (and empty) when the key block would not
    // fit the 32-bit size a file stores.
    b32 allocate(u32 trackCount, u32 frameCount, u32 mapCount);
    // (frames x 40 + 4) x tracks + map entries x 8, in 64 bits.
    static u64 computeKeyBlockSize(u32 trackCount, u32 frameCount, u32 mapCount);

    u32 getFrameCount() const { return frameCount_; }
    u32 getTrackCount() const { return trackCount_; }
    u32 getMapCount() const { return mapCount_; }
    u32 getKeyBlockSize() const { return u32(storage_.size()); }
    // The key block: keys track after track, track words, map entries.
    u8* getKeyBlock() { return storage_.data(); }
    const u8* getKeyBlock() const { return storage_.data(); }

    b32 getKey(u32 track, u32 frame, math::Transform& out) const;
    math::Transform* getKeys(u32 track);
    u32* getTrackWords();
    MapEntry* getMap();
    const MapEntry* getMap() const;

    s32 findTrack(s32 jointNumber) const;
    b32 sampleJoint(u32 frame, s32 jointNumber, u32 fallbackIndex, math::Transform& out) const;
    void timeToFrames(f32 time, FramePair& out) const;
    b32 sampleJointAtTime(const FramePair& frames, s32 jointNumber, u32 fallbackIndex, math::Transform& out) const;
    b32 evaluate(f32 time, Pose& pose) const;

    s32 number = -1;
    f32 frameRate = 60.0f;
    u32 loop = 1;
    u32 words[2] = {};
    u8 block[256];
    std::string name = "NoSet";

    Motion();

private:
    std::vector<u8> storage_;
    u32 trackCount_ = 0;
    u32 frameCount_ = 0;
    u32 mapCount_ = 0;
    // A motion held at its end is asked for the frame past it by every joint
    // every frame: the warning is given once per motion.
    mutable std::atomic<bool> pastEndWarned_{false};
};

}  // namespace qe::module

namespace qe::resource {

class MotionPack : public ResourceT<MotionPack> {
public:
    static constexpr const char* Extension = "mot";
    static constexpr const char* TypeName = "MotionPack";
    static constexpr u32 kVersion = 1;
    static constexpr b32 kHeaderless = false;
    static constexpr u32 kRecordSize = 320;

    ~MotionPack() override;
    void onFinalRelease() override { unload(); }
    void unload();
    b32 load(StreamBase& stream, const u8* header) override;
    b32 save(StreamBase& stream) override;

    s32 findMotionIndex(s32 number) const;
    module::Motion* getMotion(u32 index) const;
    b32 addMotion(module::Motion* motion, bool replace);
    b32 removeMotion(u32 index);
    b32 importFbx(const char* path);
    u32 getMotionCount() const { return u32(motions.size()); }

    std::vector<module::Motion*> motions;
};

}  // namespace qe::resource
