// The sound device (XAudio2 engine and mastering voice), the two kinds of
// sound source (whole PCM effects, Ogg Vorbis music held compressed) and the
// stream context that decodes music into two quarter-second buffers.
#pragma once

#include "qeObject.h"
#include "qeStream.h"
#include "qeTypes.h"
#include "xaudio2.h"

#include <memory>

struct OggVorbis_File;

namespace qe::sound {

using xaudio2::WAVEFORMATEX;

// Sound is off for the run with the switch "NoSound", or when the program
// chose to run without an audio output (setNoOutput).
b32 isSoundOff();
void setNoOutput(b32 none);
// Whether an engine with a mastering voice can be made now (both are
// released again at once); reports nothing.
b32 canOpenOutput();

class Device : public Object {
public:
    // With sound off nothing is created and the result is true.
    b32 init();
    void onFinalRelease() override;

    xaudio2::IXAudio2* engine = nullptr;  // null: no sound
    xaudio2::IXAudio2MasteringVoice* masteringVoice = nullptr;
};

class Source : public Object {
public:
    WAVEFORMATEX waveFormat{};
};

// A whole sound effect as PCM in memory.
class SourceSE : public Source {
public:
    SourceSE() = default;
    // From an entry of the game's sound-effect pack; the data passes to the source.
    SourceSE(const WAVEFORMATEX& format, std::unique_ptr<u8[]> pcm, u32 bytes);

    static SourceSE* createFromWave(const char* name);

    void onFinalRelease() override;

    std::unique_ptr<u8[]> data;
    u32 size = 0;
};

// An Ogg Vorbis file held whole and compressed in memory; its format is the
// 16-bit PCM the decoder gives.
class SourceStream : public Source {
public:
    // Reads size bytes of Ogg data from the stream's current position.
    static SourceStream* create(Device* device, StreamBase& file, u64 size);
    static SourceStream* createFromPath(Device* device, const char* path);

    // A new read stream ("NotSet") over the block; null without a block.
    std::unique_ptr<MemoryStream> openMemoryStream();
    void onFinalRelease() override;

    MemoryBlock* block = nullptr;
};

// The decoder's data source callbacks over a qe::StreamBase.
size_t oggRead(void* destination, size_t elementSize, size_t count, void* stream);
int oggSeek(void* stream, s64 offset, int whence);
int oggClose(void* stream);
long oggTell(void* stream);
// 0 on success, -1 on failure.
int openOggStream(OggVorbis_File* decoder, StreamBase* stream);

// One playing music stream: decodes its source into two buffers of a quarter
// second each and keeps one source voice fed.
class StreamContext : public Object {
public:
    static constexpr u32 kBufferCount = 2;

    StreamContext();
    ~StreamContext() override;

    // Opens the source and creates the voice on the sound system's engine.
    b32 open(SourceStream* source);
    // -1: no loop; 0 or more: the sample to continue from at the end.
    void setLoopSample(s32 sample);
    // Once per frame: refills and submits the buffers XAudio2 has played.
    void update();
    // Destroys the voice and frees everything; the context can be opened again.
    void releaseStream();
    void onFinalRelease() override;

    b32 pause();
    b32 resume();
    b32 setVolume(f32 volume);

    // Decodes size bytes (less only at the end of a non-looping stream).
    u32 fillPcm(u8* buffer, u32 size);

    s32 getLoopSample() const { return loopSample_; }
    u32 getBufferSize() const { return bufferSize_; }
    b32 isPlaying() const { return playing_; }
    b32 isEndReached() const { return endReached_; }
    b32 isFinished() const { return finished_; }
    xaudio2::IXAudio2SourceVoice* getVoice() const { return voice_; }

private:
    // Its operations do nothing: the engine never acts on voice events.
    class XA2CallBack : public xaudio2::IXAudio2VoiceCallback {
    public:
        void OnVoiceProcessingPassStart(xaudio2::UINT32) override {}
        void OnVoiceProcessingPassEnd() override {}
        void OnStreamEnd() override {}
        void OnBufferStart(void*) override {}
        void OnBufferEnd(void*) override {}
        void OnLoopEnd(void*) override {}
        void OnVoiceError(void*, xaudio2::HRESULT) override {}

        StreamContext* context = nullptr;
    };

    b32 submit(u32 bytes, b32 endOfStream);
    // Submits the piece in the current buffer; one that XAudio2 refused is
    // kept there, to be sent again before anything new is decoded.
    b32 submitOrKeep(u32 bytes, b32 endOfStream);
    b32 seekToLoop();

    SourceStream* source_ = nullptr;
    std::unique_ptr<MemoryStream> stream_;
    std::unique_ptr<OggVorbis_File> decoder_;
    s32 loopSample_ = -1;
    std::unique_ptr<u8[]> buffers_[kBufferCount];
    u32 currentBuffer_ = 0;
    u32 bufferSize_ = 0;
    u32 keptBytes_ = 0;  // a refused piece waiting in the current buffer
    b32 keptEndOfStream_ = 0;
    b32 playing_ = 0;
    b32 endReached_ = 0;
    b32 finished_ = 0;
    xaudio2::IXAudio2SourceVoice* voice_ = nullptr;
    XA2CallBack callback_;
};

}  // namespace qe::sound
