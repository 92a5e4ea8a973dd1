// qe::system::Sound: the engine's sound system. Sound effects by 32-bit id,
// each with its own pool of voices so that an effect overlaps itself, and
// eight music stream slots refilled every late update.
#pragma once

#include "qeSingleton.h"
#include "qeSound.h"

#include <map>
#include <vector>

namespace qe::system {

class Sound : public SystemBase, public Singleton<Sound> {
public:
    static constexpr int kStreamSlotCount = 8;

    class SESlotElem : public Object {
    public:
        explicit SESlotElem(sound::SourceSE* source);
        void onFinalRelease() override;

        sound::SourceSE* source;
        std::vector<xaudio2::IXAudio2SourceVoice*> voices;  // in creation order
    };

    Sound() = default;
    ~Sound() override;

    b32 init(const EngineInitParams* params) override;
    void term() override;
    // Refills the music streams; runs also while the game is paused.
    void lateUpdate() override;

    bool registerSE(u32 id, sound::SourceSE* source);
    void unregisterSE(u32 id);
    bool playSE(u32 id, f32 volume, u32 loopCount);
    void stopSE(u32 id, bool flush);
    void resumeSE(u32 id);
    bool isPlayingSE(u32 id);
    sound::SourceSE* createSEFromWave(const char* name);

    // slot 0..7, or negative for the first free slot; the slot or -1.
    int openStream(sound::SourceStream* source, int slot);
    bool playStream(int slot, s32 loopSample);
    bool stopStream(int slot);
    bool setStreamVolume(int slot, f32 volume);
    sound::SourceStream* createStreamSource(const char* path);

    sound::Device* getDevice() const { return device_; }
    xaudio2::IXAudio2* getEngine() const { return device_ ? device_->engine : nullptr; }
    const SESlotElem* findSE(u32 id) const;
    sound::StreamContext* getStream(int slot) const;

private:
    xaudio2::IXAudio2SourceVoice* createVoice(const sound::SourceSE& source) const;
    SESlotElem* lookUpSE(u32 id) const;

    std::map<u32, SESlotElem*> effects_;
    sound::StreamContext* streams_[kStreamSlotCount] = {};
    sound::Device* device_ = nullptr;
};

}  // namespace qe::system
