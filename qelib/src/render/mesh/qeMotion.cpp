// Motions, their sampling, and the ".mot" motion pack file.
#include "qeMotion.h"

#include "qeModel.h"

#include <cmath>
#include <cstring>
#include <string>

namespace qe::module {

// Keys are copied as raw Transforms with memcpy, so the two sizes must match.
static_assert(sizeof(math::Transform) == Motion::kKeySize);

// A new motion starts with its block filled with 0xFF.
Motion::Motion() { std::memset(block, 0xFF, sizeof block); }

Motion::~Motion() { onFinalRelease(); }

void Motion::onFinalRelease()
{
    // Frees the storage and zeroes the counts, so allocate can be called again and the accessors
    // see an empty motion.
    storage_.clear();
    storage_.shrink_to_fit();
    trackCount_ = frameCount_ = mapCount_ = 0;
}

u64 Motion::computeKeyBlockSize(u32 trackCount, u32 frameCount, u32 mapCount)
{
    // Keys come first, frameCount per track. One 4-byte word per track follows, then the joint
    // map. For example, 2 tracks, 10 frames and 3 map entries take (10 * kKeySize + 4) * 2 + 3 *
    // kMapEntrySize bytes.
    return (u64(frameCount) * kKeySize + 4) * trackCount + u64(mapCount) * kMapEntrySize;
}

b32 Motion::allocate(u32 trackCount, u32 frameCount, u32 mapCount)
{
    onFinalRelease();
    const u64 size = computeKeyBlockSize(trackCount, frameCount, mapCount);
    // Sizes that do not fit in a u32 are refused, since save stores the size in a u32 field.
    if (size > 0xFFFFFFFFull) return false;
    storage_.assign(size_t(size), 0);
    trackCount_ = trackCount;
    frameCount_ = frameCount;
    mapCount_ = mapCount;
    return true;
}

math::Transform* Motion::getKeys(u32 track)
{
    // The track is not range-checked here; getKey is the checked path.
    return reinterpret_cast<math::Transform*>(storage_.data() + u64(track) * frameCount_ * kKeySize);
}

u32* Motion::getTrackWords()
{
    // The track words begin right after the last key of the last track.
    return reinterpret_cast<u32*>(storage_.data() + u64(trackCount_) * frameCount_ * kKeySize);
}

Motion::MapEntry* Motion::getMap()
{
    // The joint map begins after the track words.
    return reinterpret_cast<MapEntry*>(storage_.data() + (u64(frameCount_) * kKeySize + 4) * trackCount_);
}

const Motion::MapEntry* Motion::getMap() const { return const_cast<Motion*>(this)->getMap(); }

b32 Motion::getKey(u32 track, u32 frame, math::Transform& out) const
{
    if (track >= trackCount_ || frame >= frameCount_) return false;
    std::memcpy(&out, storage_.data() + (u64(track) * frameCount_ + frame) * kKeySize, kKeySize);
    return true;
}

s32 Motion::findTrack(s32 jointNumber) const
{
    // Joint number -1 never matches. The search needs the map sorted by ascending joint number,
    // which the loader checks.
    if (jointNumber == -1 || mapCount_ == 0) return -1;
    const MapEntry* map = getMap();
    s32 lo = 0;
    s32 hi = s32(mapCount_) - 1;
    while (lo <= hi) {
        const s32 mid = lo + (hi - lo) / 2;
        if (map[mid].jointNumber == jointNumber) return s32(map[mid].track);
        if (map[mid].jointNumber < jointNumber) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return -1;
}

b32 Motion::sampleJoint(u32 frame, s32 jointNumber, u32 fallbackIndex, math::Transform& out) const
{
    const s32 found = findTrack(jointNumber);
    // When the joint is not in the map, the fallback index is used as the track. evaluate passes
    // the pose entry's position.
    const u32 track = found == -1 ? fallbackIndex : u32(found);
    if (track >= trackCount_) {
        QE_WARNING("モーションと、モデルのジョイントが合いません。正常に再生されない可能性があります");
        return false;
    }
    // A looping motion wraps the frame, so with 30 frames, frame 65 becomes 5. A non-looping
    // motion past its end clamps to the last frame. The atomic exchange lets only the first such
    // call warn.
    if (loop && frameCount_ != 0) frame %= frameCount_;
    if (frame >= frameCount_) {
        if (!pastEndWarned_.exchange(true, std::memory_order_relaxed)) {
            QE_WARNING("モーション：指定されたフレームはモーションのフレーム数を超えています");
        }
        if (frameCount_ == 0) return false;
        frame = frameCount_ - 1;
    }
    return getKey(track, frame, out);
}

void Motion::timeToFrames(f32 time, FramePair& out) const
{
    // Times just below zero, within a float's rounding, pass without a warning.
    if (time < -1.1920929e-7f) {
        QE_WARNING("指定時間がマイナスです。クランプします");
        time = 0.0f;
    }
    // For example, at a frame rate of 30, a time of 0.5 gives f = 15, so frame0 = 15, frame1 = 16
    // and the fraction is 0.
    const f32 period = 1.0f / frameRate;
    f32 f = time / period;
    // A frame number past what a u32 holds (or not a number) stays at the
    // last representable frame instead of converting out of range.
    if (!(f >= 0.0f)) f = 0.0f;
    if (f > 4294967040.0f) f = 4294967040.0f;
    out.frame0 = u32(f);
    // frame1 may lie past the last frame, where sampleJoint wraps or clamps it.
    out.frame1 = out.frame0 + 1;
    out.fraction = f - f32(out.frame0);
}

b32 Motion::sampleJointAtTime(const FramePair& frames, s32 jointNumber, u32 fallbackIndex,
                              math::Transform& out) const
{
    math::Transform first;
    math::Transform second;
    // Both frames must sample before they are blended by the fraction.
    if (!sampleJoint(frames.frame0, jointNumber, fallbackIndex, first)) return false;
    if (!sampleJoint(frames.frame1, jointNumber, fallbackIndex, second)) return false;
    math::Transform::lerp(first, second, frames.fraction, out);
    return true;
}

b32 Motion::evaluate(f32 time, Pose& pose) const
{
    // A motion with no frames answers false and leaves the pose untouched.
    if (frameCount_ == 0) return false;
    FramePair frames;
    timeToFrames(time, frames);
    for (size_t i = 0; i < pose.entries.size(); ++i) {
        PoseEntry& entry = pose.entries[i];
        // Each entry is marked invalid before sampling, so a joint that cannot be sampled stays
        // invalid.
        entry.valid = 0;
        if (sampleJointAtTime(frames, entry.jointNumber, u32(i), entry.transform)) entry.valid = 1;
    }
    return true;
}

}  // namespace qe::module

namespace qe::resource {

namespace {

const RegisterType<MotionPack> registerMotionPack;

// The pack header is 32 bytes. Its first four bytes hold the motion count, and save writes the
// rest as zero.
constexpr u32 kPackHeaderSize = 32;

template <class T>
T readAt(const u8* record, u32 offset)
{
    T value;
    std::memcpy(&value, record + offset, sizeof(T));
    return value;
}

template <class T>
void writeAt(u8* record, u32 offset, const T& value)
{
    std::memcpy(record + offset, &value, sizeof(T));
}

// The binary search of a joint's track needs the map in ascending joint
// numbers, each number once.
bool mapIsSorted(const module::Motion& motion)
{
    const module::Motion::MapEntry* map = motion.getMap();
    for (u32 i = 1; i < motion.getMapCount(); ++i) {
        // Uses >= so that a repeated joint number also fails. For example, 3, 5, 5 fails.
        if (map[i - 1].jointNumber >= map[i].jointNumber) return false;
    }
    return true;
}

// A motion of one record and the key block after it; null, with the reason
// in `why`, when the record's counts, size or frame rate cannot describe a
// motion in the bytes left or its joint map is out of order.
module::Motion* readMotion(StreamBase& stream, const u8* record, std::string& why)
{
    // The record holds tracks at 4, frames at 8, the map count at 12, the number at 16, the frame
    // rate at 20, the loop flag at 24 and the key block size at 28. Two words sit at 32 and 36,
    // and the block is copied from 64.
    const u32 tracks = readAt<u32>(record, 4);
    const u32 frames = readAt<u32>(record, 8);
    const u32 mapCount = readAt<u32>(record, 12);
    const u32 storedSize = readAt<u32>(record, 28);
    const f32 frameRate = readAt<f32>(record, 20);
    // The size is computed in u64 and must equal the stored u32. Any computed size above a u32
    // therefore never matches, and allocate's own limit cannot trip.
    const u64 size = module::Motion::computeKeyBlockSize(tracks, frames, mapCount);
    if (size != storedSize) {
        why = "its key block size " + std::to_string(storedSize) + " does not match its counts (" +
              std::to_string(size) + ")";
        return nullptr;
    }
    if (size > stream.getRemaining()) {
        why = "its key block of " + std::to_string(size) + " bytes runs past the end of the file";
        return nullptr;
    }
    // A NaN rate fails the first test, and infinity fails the second.
    if (!(frameRate > 0.0f) || !std::isfinite(frameRate)) {
        why = "its frame rate is not a positive number";
        return nullptr;
    }
    auto* motion = new module::Motion();
    motion->number = readAt<s32>(record, 16);
    motion->frameRate = frameRate;
    motion->loop = readAt<u32>(record, 24);
    motion->words[0] = readAt<u32>(record, 32);
    motion->words[1] = readAt<u32>(record, 36);
    std::memcpy(motion->block, record + 64, sizeof motion->block);
    // A zero-size key block skips the read.
    if (!motion->allocate(tracks, frames, mapCount) || (size && !stream.readExact(motion->getKeyBlock(), size))) {
        why = "its key block cannot be read";
    } else if (!mapIsSorted(*motion)) {
        why = "its joint map is not in ascending joint numbers";
    } else {
        return motion;
    }
    // Releasing on failure drops the only reference, the one taken by new.
    motion->release();
    return nullptr;
}

}  // namespace

MotionPack::~MotionPack() { unload(); }

void MotionPack::unload()
{
    for (module::Motion* motion : motions) motion->release();
    motions.clear();
}

s32 MotionPack::findMotionIndex(s32 number) const
{
    // Searches by binary search over motions, which addMotion keeps in ascending number order.
    // Number -1 is never found.
    if (number == -1) return -1;
    s32 lo = 0;
    s32 hi = s32(motions.size()) - 1;
    while (lo <= hi) {
        const s32 mid = lo + (hi - lo) / 2;
        if (motions[mid]->number == number) return mid;
        if (motions[mid]->number < number) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return -1;
}

module::Motion* MotionPack::getMotion(u32 index) const
{
    if (index >= motions.size()) {
        QE_WARNING("モーションインデックスがオーバーしています");
        return nullptr;
    }
    return motions[index];
}

b32 MotionPack::addMotion(module::Motion* motion, bool replace)
{
    if (!motion) return false;
    // Scans to the first larger number. For example, with numbers 1, 4 and 7, adding 5 goes to
    // position 2. An equal number other than -1 is refused or replaced, while -1 may repeat.
    size_t position = 0;
    for (; position < motions.size(); ++position) {
        module::Motion* other = motions[position];
        if (other->number > motion->number) break;
        if (other->number == motion->number && motion->number != -1) {
            if (!replace) return false;
            motions.erase(motions.begin() + position);
            other->release();
            break;
        }
    }
    // The pack takes its own reference, and the caller keeps its own.
    motion->addRef();
    motions.insert(motions.begin() + position, motion);
    return true;
}

b32 MotionPack::removeMotion(u32 index)
{
    module::Motion* motion = getMotion(index);
    if (!motion) return false;
    motions.erase(motions.begin() + index);
    motion->release();
    return true;
}

b32 MotionPack::importFbx(const char*)
{
    QE_FAIL("PreMasterではFBXに対応しません");
    return false;
}

b32 MotionPack::load(StreamBase& stream, const u8* header)
{
    unload();
    if (!header) {
        QE_FAIL("ヘッダがありません");
        return false;
    }
    if (stream.getMode() != eStreamRead) {
        QE_FAIL("ストリームモードが読み込みになっていない");
        return false;
    }
    b32 ok = true;
    // A version mismatch is noted and the load goes on, but the result is false.
    if (readAt<u32>(header, kHeaderVersionOffset) != kVersion) {
        QE_FAIL("バージョンが異なります");
        ok = false;
    }
    u8 packHeader[kPackHeaderSize];
    if (stream.getRemaining() < kPackHeaderSize || !stream.readExact(packHeader, kPackHeaderSize)) {
        QE_WARNING("motion pack refused: the file ends inside its header");
        return false;
    }
    const u32 count = readAt<u32>(packHeader, 0);
    // Dividing the remaining bytes by the record size avoids overflowing count * kRecordSize.
    if (count > stream.getRemaining() / kRecordSize) {
        const std::string message = "motion pack refused: " + std::to_string(count) + " motions do not fit in the " +
                                    std::to_string(stream.getRemaining()) + " bytes that follow its header";
        QE_WARNING(message.c_str());
        return false;
    }
    for (u32 i = 0; i < count; ++i) {
        u8 record[kRecordSize];
        if (!stream.readExact(record, kRecordSize)) return false;
        // A bad signature is noted, but the record is still read.
        if (std::strncmp(reinterpret_cast<const char*>(record), "mot", 4) != 0) {
            QE_FAIL("モーションシグネチャが一致しません。データが壊れてる？");
            ok = false;
        }
        std::string why;
        module::Motion* motion = readMotion(stream, record, why);
        if (!motion) {
            const std::string message = "motion " + std::to_string(i) + " of " + std::to_string(count) +
                                        " (number " + std::to_string(readAt<s32>(record, 16)) + ") refused: " + why;
            QE_WARNING(message.c_str());
            return false;
        }
        // If the number is already in the pack, addMotion answers false, and the release below
        // frees the motion.
        addMotion(motion, false);
        motion->release();
    }
    // Trailing bytes after the last motion make the result false.
    if (!stream.isEOF()) {
        QE_FAIL("ファイル終端に達していません。データがおかしい？");
        ok = false;
    }
    return ok;
}

b32 MotionPack::save(StreamBase& stream)
{
    if (stream.getMode() != eStreamWrite) {
        QE_FAIL("ストリームモードが書き込みになっていない");
        return false;
    }
    u8 packHeader[kPackHeaderSize] = {};
    writeAt<u32>(packHeader, 0, getMotionCount());
    if (!stream.writeExact(packHeader, kPackHeaderSize)) return false;
    for (const module::Motion* motion : motions) {
        u8 record[kRecordSize];
        std::memset(record, 0xFF, sizeof record);
        std::memcpy(record, "mot", 4);
        writeAt<u32>(record, 4, motion->getTrackCount());
        writeAt<u32>(record, 8, motion->getFrameCount());
        writeAt<u32>(record, 12, motion->getMapCount());
        writeAt<s32>(record, 16, motion->number);
        writeAt<f32>(record, 20, motion->frameRate);
        writeAt<u32>(record, 24, motion->loop);
        writeAt<u32>(record, 28, motion->getKeyBlockSize());
        // The words at 32 and 36 are always written as zero.
        writeAt<u32>(record, 32, 0);
        writeAt<u32>(record, 36, 0);
        std::memcpy(record + 64, motion->block, sizeof motion->block);
        if (!stream.writeExact(record, sizeof record)) return false;
        if (motion->getKeyBlockSize() && !stream.writeExact(motion->getKeyBlock(), motion->getKeyBlockSize())) {
            return false;
        }
    }
    return true;
}

}  // namespace qe::resource
