// SoundZo: the game's sound system on top of the engine's. Every sound effect
// of the game comes from the list "sound/listSE.csv" at start-up; music comes
// from the pack "pack01.pak" and plays on two channels that cross-fade.
#pragma once

#include "soundpack.h"
#include "sysSound.h"

#include <set>
#include <string>

// The 64-byte header of a ".se" sound-effect file; the PCM samples follow.
struct SEFileHeader {
    char signature[8];   // "pcmdata" and one zero byte
    qe::u32 headerSize;  // 64
    qe::u32 pcmSize;     // bytes of PCM data after the header
    qe::u16 formatTag;
    qe::u16 channels;
    qe::u32 samplesPerSec;
    qe::u32 avgBytesPerSec;
    qe::u16 blockAlign;
    qe::u16 bitsPerSample;
    qe::u8 zero[32];
};
static_assert(sizeof(SEFileHeader) == 64);

// One line of the sound-effect list.
struct SEListLine {
    qe::u32 number = 0;
    std::string identifier;
    std::string fileName;  // relative to "sound/SE/"; empty without a comma after it
};

struct MusicChannel {
    qe::s32 slot = -1;  // engine stream slot, -1 none
    qe::s32 key = -1;   // pack key of the track that plays, -1 none
    qe::f32 fade = 0.0f;
};

class SoundZo : public qe::system::Sound {
public:
    static constexpr qe::u32 kMaxVoicesPerSE = 10;
    static constexpr qe::f32 kCrossFadeStep = 1.0f / 120.0f;
    static constexpr qe::f32 kChannelVolumeScale = 0.67f;

    SoundZo() = default;
    ~SoundZo() override;

    // The engine's init, then (unless "NoSound") the sound-effect list and the
    // music pack under the resource root of the parameters.
    qe::b32 init(const qe::EngineInitParams* params) override;
    void term() override;
    // The music fades, then the engine's stream refill. Also while paused.
    void lateUpdate() override;

    // False when nothing is registered under the number or ten voices of it
    // play; the volume is multiplied by the SE master volume.
    bool playSE(qe::u32 number, qe::f32 volume, qe::s32 loop);

    // Starts the track of the key fading in against the one that plays.
    // False while the music fades out, for an unknown key, or when the track
    // could not be started.
    bool playBGM(qe::s32 key);
    void setBGMVolume(qe::f32 volume);
    void setBGMVolumeRatio(qe::f32 ratio);
    qe::f32 getBGMChannelVolume() const;
    // False when a fade-out already runs.
    bool beginFadeOutBGM();
    void setFadeOutStep(qe::f32 step) { fadeOutStep_ = step; }
    // The per-frame step that fades out over the seconds (60 frames a second).
    static qe::f32 fadeOutStepFor(qe::f32 seconds);

    // SE master volume, clamped to 0..1.
    void setSEVolume(qe::f32 volume);

    void stopSpecificSE();
    void pauseSpecificSE();
    void resumeSpecificSE();

    // Reads folder/data/<name>.se for folder/<name>.<ext>; null when the file
    // cannot be opened or is damaged. The caller owns one reference.
    static qe::sound::SourceSE* loadSE(const std::string& path);
    static void initSEHeader(SEFileHeader& header);
    // The path loadSE reads for a path of the list.
    static std::string sePathFor(const std::string& path);
    // False for a line that does not start with a number.
    static bool parseSEListLine(const std::string& text, SEListLine& line);
    // Loads every sound effect of root + "sound/listSE.csv", then the pack.
    void loadSEList(const std::string& root);

    bool startChannel(const SoundPackEntry& entry, MusicChannel& channel);
    void stopChannel(MusicChannel& channel);
    qe::sound::SourceStream* openPackStream(const SoundPackEntry& entry);

    const SoundPack& getPack() const { return pack_; }
    const MusicChannel& getChannelA() const { return channelA_; }
    const MusicChannel& getChannelB() const { return channelB_; }
    bool isFadingOut() const { return fadingOut_; }
    bool isNoSound() const { return noSound_; }
    qe::f32 getSEVolume() const { return seVolume_; }
    qe::f32 getBGMVolume() const { return bgmVolume_; }
    qe::f32 getBGMVolumeRatio() const { return bgmVolumeRatio_; }
    qe::f32 getFadeOutStep() const { return fadeOutStep_; }
    const std::set<qe::u32>& getSpecificSESet() const { return specificSESet_; }
    qe::u32 countPlayingVoices(qe::u32 number) const;

private:
    void updateFadeOut();
    void updateCrossFade();
    void applyChannelVolume(const MusicChannel& channel);

    SoundPack pack_;
    bool noSound_ = false;
    MusicChannel channelA_;
    MusicChannel channelB_;
    qe::f32 fadeOutStep_ = 1.0f / 120.0f;
    bool fadingOut_ = false;
    qe::f32 seVolume_ = 1.0f;
    qe::f32 bgmVolume_ = 1.0f;
    qe::f32 bgmVolumeRatio_ = 1.0f;
    std::set<qe::u32> specificSESet_ = {30, 31, 32, 45, 65, 74, 76};
};
