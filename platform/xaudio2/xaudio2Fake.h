// A scripted XAudio2 engine for tests: voices keep their queue of submitted
// buffers, which the test plays out by hand; creations and calls can be made
// to fail. While a FakeBackend lives, CoCreateInstance hands out its engine.
#pragma once

#include "xaudio2.h"

#include <deque>
#include <memory>
#include <vector>

namespace xaudio2::fake {

struct FakeState;

class FakeSourceVoice final : public IXAudio2SourceVoice {
public:
    FakeSourceVoice(FakeState* state, const WAVEFORMATEX& format, IXAudio2VoiceCallback* callback);

    void GetVoiceDetails(XAUDIO2_VOICE_DETAILS* details) override;
    HRESULT SetVolume(float volume, UINT32 operationSet) override;
    void GetVolume(float* volume) override;
    void DestroyVoice() override;
    HRESULT Start(UINT32 flags, UINT32 operationSet) override;
    HRESULT Stop(UINT32 flags, UINT32 operationSet) override;
    HRESULT SubmitSourceBuffer(const XAUDIO2_BUFFER* buffer, const XAUDIO2_BUFFER_WMA* wma) override;
    HRESULT FlushSourceBuffers() override;
    void GetState(XAUDIO2_VOICE_STATE* state) override;

    // Plays out the oldest queued buffer (when started); false when none.
    bool finishBuffer();
    // Plays out every queued buffer (when started).
    void finishAll();

    WAVEFORMATEX format;
    IXAudio2VoiceCallback* callback;
    std::deque<XAUDIO2_BUFFER> queue;      // buffers still queued
    std::vector<XAUDIO2_BUFFER> submitted;  // every buffer ever submitted
    std::vector<std::vector<std::uint8_t>> submittedBytes;  // their audio, copied when submitted
    bool started = false;
    bool destroyed = false;
    float volume = 1.0f;
    int startCalls = 0;
    int stopCalls = 0;
    int flushCalls = 0;
    HRESULT startResult = S_OK;
    HRESULT submitResult = S_OK;

private:
    ~FakeSourceVoice() override = default;
    friend struct FakeState;
    void noteCall();

    FakeState* state_;
};

struct FakeState {
    ~FakeState();

    HRESULT initializeResult = S_OK;
    HRESULT masteringResult = S_OK;
    int failNextSourceVoices = 0;  // that many CreateSourceVoice calls fail

    int enginesCreated = 0;
    int enginesAlive = 0;
    int masteringVoicesAlive = 0;
    int callsOnDestroyedVoices = 0;  // must stay 0
    int sourceVoiceFailures = 0;
    std::vector<FakeSourceVoice*> voices;  // every voice created, destroyed ones included

    int liveVoices() const;
    void finishAll();
};

class FakeBackend {
public:
    FakeBackend();
    ~FakeBackend();
    FakeBackend(const FakeBackend&) = delete;
    FakeBackend& operator=(const FakeBackend&) = delete;

    FakeState& state() { return *state_; }
    FakeState* operator->() { return state_.get(); }

private:
    std::shared_ptr<FakeState> state_;
};

}  // namespace xaudio2::fake
