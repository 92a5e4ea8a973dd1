/*
 * Loads the game's sound effects once at init from a CSV list. Each line is parsed into a number,
 * an identifier and a file name, and the name must stay inside the SE folder. It is mapped to its
 * ".se" path, read, checked header field by header field, and registered with the engine. Music
 * comes from a pack opened after the list. playBGM starts a track on channel B, and lateUpdate
 * either fades both channels out or cross-fades B in against A, moving B into A once it is full.
 * applyChannelVolume combines the ratio, the master volume, a fixed scale and the channel's own
 * fade.
 */
#include "SoundZo.h"

#include "qeDebug.h"
#include "qeEngine.h"
#include "qeFile.h"
#include "qePack.h"
#include "qeUtillity.h"

#include <cstring>
#include <limits>
#include <memory>

using namespace qe;

namespace {

constexpr char kSESignature[] = "pcmdata";
constexpr u32 kSEHeaderSize = 64;
// The rates the sound layer mixes.
constexpr u32 kMinSampleRate = 1000;
constexpr u32 kMaxSampleRate = 200000;

std::string trimmed(const std::string& text)
{
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return {};
    }
    // Strips blanks at both ends, e.g. " hit \r" becomes "hit"; an all-blank line becomes empty.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// A relative path that stays below the folder it is joined to: no root, no
// drive, no ".." step.
bool staysInsideFolder(const std::string& relative)
{
    if (relative.empty() || relative[0] == '/' || relative[0] == '\\' || relative.find(':') != std::string::npos) {
        return false;
    }
    size_t start = 0;
    // Every segment between separators is compared whole, including an empty one after a trailing
    // separator: "a/../b" is refused, "..x" is not.
    while (start <= relative.size()) {
        size_t end = relative.find_first_of("/\\", start);
        if (end == std::string::npos) {
            end = relative.size();
        }
        if (relative.compare(start, end - start, "..") == 0) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

// A format the sound layer plays as an effect: PCM, mono or stereo, 8 or 16
// bits, whole frames.
bool isPlayableSEFormat(const SEFileHeader& header)
{
    // blockAlign must be one whole frame, e.g. 4 for stereo 16-bit; this also keeps it nonzero for
    // the size check that follows.
    return header.formatTag == winmm::WAVE_FORMAT_PCM && (header.channels == 1 || header.channels == 2) &&
           (header.bitsPerSample == 8 || header.bitsPerSample == 16) &&
           header.blockAlign == header.channels * header.bitsPerSample / 8 &&
           header.samplesPerSec >= kMinSampleRate && header.samplesPerSec <= kMaxSampleRate;
}

// Checks what the header promises against the bytes that follow it.
bool isUsableSEHeader(const SEFileHeader& header, u64 bytesAfterHeader)
{
    // Compares all 8 bytes, so the zero after the seven letters must be there too.
    if (std::strncmp(header.signature, kSESignature, sizeof(header.signature)) != 0) {
        QE_FAIL("SEファイルのシグネチャが不正");
        return false;
    }
    if (header.headerSize != kSEHeaderSize) {
        QE_FAIL("SEファイルのヘッダサイズが不正");
        return false;
    }
    if (!isPlayableSEFormat(header)) {
        QE_FAIL("SEファイルのフォーマットが不正");
        return false;
    }
    // Runs after the format check, which guarantees a nonzero blockAlign for the modulo. The PCM
    // must be whole frames and fit in the bytes left. Bytes past pcmSize are ignored.
    if (header.pcmSize == 0 || header.pcmSize % header.blockAlign != 0 || header.pcmSize > bytesAfterHeader) {
        QE_FAIL("SEファイルのサイズが不正");
        return false;
    }
    return true;
}

}  // namespace

SoundZo::~SoundZo() { term(); }

b32 SoundZo::init(const EngineInitParams* params)
{
    const b32 ok = Sound::init(params);
    // With sound off, neither the list nor the pack is loaded, because the pack is opened inside
    // loadSEList.
    noSound_ = sound::isSoundOff();
    if (!noSound_) {
        loadSEList(params && params->resourceRoot ? params->resourceRoot : "");
    }
    specificSESet_ = {30, 31, 32, 45, 65, 74, 76};
    return ok;
}

void SoundZo::term()
{
    // The destructor also calls term, so term can run a second time after an explicit call.
    stopChannel(channelA_);
    stopChannel(channelB_);
    fadingOut_ = false;
    pack_.clear();
    Sound::term();
}

// ---------------------------------------------------------------- sound effects

bool SoundZo::parseSEListLine(const std::string& text, SEListLine& line)
{
    // The number opens the first field; whatever follows it there is ignored.
    size_t at = text.find_first_not_of(" \t");
    if (at == std::string::npos || text[at] < '0' || text[at] > '9') {
        return false;
    }
    u64 number = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        number = number * 10 + static_cast<u64>(text[at] - '0');
        // Checked after each digit, before the value can grow further, so the u64 never overflows;
        // "4294967296" is refused.
        if (number > std::numeric_limits<u32>::max()) {
            return false;
        }
    }
    line = SEListLine{};
    line.number = static_cast<u32>(number);
    // The comma is searched after the digits, so "12abc,id,f.wav," still gives number 12.
    const size_t numberEnd = text.find(',', at);
    if (numberEnd == std::string::npos) {
        return true;
    }
    const size_t identifierEnd = text.find(',', numberEnd + 1);
    line.identifier = trimmed(text.substr(numberEnd + 1, identifierEnd == std::string::npos
                                                             ? std::string::npos
                                                             : identifierEnd - numberEnd - 1));
    if (identifierEnd == std::string::npos) {
        return true;
    }
    // The file name counts only when a comma closes it.
    const size_t fileEnd = text.find(',', identifierEnd + 1);
    // In "3,hit,hit.wav" the name has no closing comma, so it stays empty. The load below then
    // fails and the line is skipped.
    if (fileEnd != std::string::npos) {
        line.fileName = trimmed(text.substr(identifierEnd + 1, fileEnd - identifierEnd - 1));
    }
    return true;
}

void SoundZo::loadSEList(const std::string& root)
{
    const std::string listPath = root + "sound/" + "listSE.csv";
    const std::string seFolder = root + "sound/SE/";
    std::unique_ptr<StreamBase> list = qe::openStream(listPath.c_str(), eStreamRead);
    if (!list) {
        QE_FAIL("SEリストが所定のパスに存在しない");
    } else {
        std::set<std::string> identifiers;
        std::string text;
        while (readLine(text, *list) > 0) {
            SEListLine line;
            if (!parseSEListLine(text, line)) {
                continue;
            }
            // A repeated number is only reported; the line still loads and registers.
            if (findSE(line.number)) {
                messageBox(MessageKind::Error, "番号の重複はNG(%u,%s)", line.number, line.fileName.c_str());
            }
            // Identifiers are compared after trimming. Two lines without an identifier both insert
            // the empty string and count as a duplicate.
            if (!identifiers.insert(line.identifier).second) {
                messageBox(MessageKind::Error, "識別子の重複はNG(%u,%s)", line.number, line.identifier.c_str());
            }
            const std::string path = seFolder + line.fileName;
            sound::SourceSE* source = staysInsideFolder(line.fileName) ? loadSE(path) : nullptr;
            if (!source) {
                QE_FAIL("SEロード失敗:%d,[%s]", static_cast<int>(line.number), path.c_str());
                continue;
            }
            registerSE(line.number, source);
            // Drops the reference that loadSE handed over once the effect is registered.
            source->release();
        }
    }
    b32 ok = true;
    // The pack is opened even when the list is missing, and the ok flag is not looked at.
    SoundPack::open((root + "pack01.pak").c_str(), pack_, ok);
}

std::string SoundZo::sePathFor(const std::string& path)
{
    std::string fileName;
    std::string folder;
    if (!splitPath(path, fileName, folder)) {
        fileName = path;
    }
    // Only the file name's own extension changes; a dot in a folder name is no extension.
    const size_t dot = fileName.rfind('.');
    if (dot != std::string::npos) {
        // The dot is kept, so "hit.wav" becomes "hit.se". A name without a dot keeps no extension:
        // "hit" reads data/hit.
        fileName = fileName.substr(0, dot + 1) + "se";
    }
    return folder + "data/" + fileName;
}

sound::SourceSE* SoundZo::loadSE(const std::string& path)
{
    std::unique_ptr<StreamBase> file = qe::openStream(sePathFor(path).c_str(), eStreamRead);
    if (!file) {
        return nullptr;
    }
    SEFileHeader header{};
    // The remaining size is checked before reading, so a short file fails here rather than in
    // readExact.
    if (file->getRemaining() < sizeof(header) || !file->readExact(&header, sizeof(header))) {
        QE_FAIL("SEファイルのヘッダサイズが不正");
        return nullptr;
    }
    if (!isUsableSEHeader(header, file->getRemaining())) {
        return nullptr;
    }
    auto pcm = std::make_unique<u8[]>(header.pcmSize);
    if (!file->readExact(pcm.get(), header.pcmSize)) {
        return nullptr;
    }
    sound::WAVEFORMATEX format{};
    format.wFormatTag = header.formatTag;
    format.nChannels = header.channels;
    format.nSamplesPerSec = header.samplesPerSec;
    // avgBytesPerSec is copied as stored; nothing above checks it.
    format.nAvgBytesPerSec = header.avgBytesPerSec;
    format.nBlockAlign = header.blockAlign;
    format.wBitsPerSample = header.bitsPerSample;
    format.cbSize = 0;
    return new sound::SourceSE(format, std::move(pcm), header.pcmSize);
}

void SoundZo::initSEHeader(SEFileHeader& header)
{
    std::memset(&header, 0, sizeof(header));
    std::memcpy(header.signature, kSESignature, sizeof(kSESignature));
    header.headerSize = kSEHeaderSize;
}

u32 SoundZo::countPlayingVoices(u32 number) const
{
    const SESlotElem* element = findSE(number);
    if (!element) {
        return 0;
    }
    u32 playing = 0;
    for (xaudio2::IXAudio2SourceVoice* voice : element->voices) {
        xaudio2::XAUDIO2_VOICE_STATE state{};
        voice->GetState(&state);
        // A voice counts as playing while it still has buffers queued.
        playing += state.BuffersQueued > 0 ? 1 : 0;
    }
    return playing;
}

bool SoundZo::playSE(u32 number, f32 volume, s32 loop)
{
    // Refused at kMaxVoicesPerSE (10) playing voices of the number.
    if (!findSE(number) || countPlayingVoices(number) >= kMaxVoicesPerSE) {
        return false;
    }
    return Sound::playSE(number, seVolume_ * volume, static_cast<u32>(loop));
}

void SoundZo::setSEVolume(f32 volume)
{
    // Clamped to 0..1; a NaN fails the comparison and becomes 0.
    if (!(volume > 0.0f)) {  // also a NaN
        volume = 0.0f;
    } else if (volume > 1.0f) {
        volume = 1.0f;
    }
    seVolume_ = volume;
}

void SoundZo::stopSpecificSE()
{
    for (const u32 number : specificSESet_) {
        // true stops the listed effects, while pauseSpecificSE passes false so resumeSpecificSE
        // can continue them.
        stopSE(number, true);
    }
}

void SoundZo::pauseSpecificSE()
{
    for (const u32 number : specificSESet_) {
        stopSE(number, false);
    }
}

void SoundZo::resumeSpecificSE()
{
    for (const u32 number : specificSESet_) {
        resumeSE(number);
    }
}

// ---------------------------------------------------------------- music

sound::SourceStream* SoundZo::openPackStream(const SoundPackEntry& entry)
{
    if (pack_.getPath().empty()) {
        return nullptr;
    }
    const std::unique_ptr<File> file = File::create(pack_.getPath().c_str(), eStreamRead);
    // An offset above the s64 maximum is refused before the signed cast.
    if (!file || entry.offset > static_cast<u64>(std::numeric_limits<s64>::max()) ||
        !file->seekExact(static_cast<s64>(entry.offset), eSeekBegin)) {
        return nullptr;
    }
    // Only the low 32 bits of the entry size are passed.
    return sound::SourceStream::create(getDevice(), *file, entry.size & 0xFFFFFFFFu);
}

bool SoundZo::startChannel(const SoundPackEntry& entry, MusicChannel& channel)
{
    sound::SourceStream* stream = openPackStream(entry);
    if (!stream) {
        return false;
    }
    const int slot = openStream(stream, -1);
    // The stream reference is dropped whether or not a slot was found.
    stream->release();
    if (slot < 0) {
        return false;
    }
    playStream(slot, entry.loopStart);
    // The first volume is the fade alone, 0 for a fresh channel. The next cross-fade step applies
    // the full volume formula.
    setStreamVolume(slot, channel.fade);
    channel.slot = slot;
    channel.key = entry.key;
    return true;
}

void SoundZo::stopChannel(MusicChannel& channel)
{
    if (channel.slot >= 0) {
        stopStream(channel.slot);
    }
    // Reset to slot -1, key -1 and fade 0.
    channel = MusicChannel{};
}

bool SoundZo::playBGM(s32 key)
{
    if (fadingOut_) {
        return false;
    }
    const SoundPackEntry* entry = pack_.findEntry(key);
    if (!entry) {
        return false;
    }
    // A track still fading in on B is cut. A keeps playing and is cross-faded against the new B,
    // whose fade starts at 0.
    stopChannel(channelB_);
    if (!startChannel(*entry, channelB_)) {
        QE_FAIL("何らかの理由で再生に失敗");
        return false;
    }
    return true;
}

f32 SoundZo::getBGMChannelVolume() const { return bgmVolumeRatio_ * bgmVolume_ * kChannelVolumeScale; }

void SoundZo::applyChannelVolume(const MusicChannel& channel)
{
    if (channel.slot >= 0) {
        setStreamVolume(channel.slot, getBGMChannelVolume() * channel.fade);
    }
}

void SoundZo::setBGMVolume(f32 volume)
{
    if (!(volume > 0.0f)) {  // also a NaN
        volume = 0.0f;
    } else if (volume > 1.0f) {
        volume = 1.0f;
    }
    bgmVolume_ = volume;
    applyChannelVolume(channelA_);
    applyChannelVolume(channelB_);
}

void SoundZo::setBGMVolumeRatio(f32 ratio)
{
    // Only the lower bound is clamped; a ratio above 1 raises the volume.
    bgmVolumeRatio_ = ratio > 0.0f ? ratio : 0.0f;  // a NaN too becomes 0
    setBGMVolume(bgmVolume_);
}

bool SoundZo::beginFadeOutBGM()
{
    if (fadingOut_) {
        return false;
    }
    fadingOut_ = true;
    return true;
}

f32 SoundZo::fadeOutStepFor(f32 seconds)
{
    // At or below float epsilon the fade ends in one frame; 2 s gives 1/120 per frame.
    return seconds <= 1.1920929e-7f ? 1.0f : 1.0f / (seconds * 60.0f);
}

void SoundZo::updateFadeOut()
{
    for (MusicChannel* channel : {&channelA_, &channelB_}) {
        if (channel->slot < 0) {
            continue;
        }
        // Each channel fades from its own current fade; with the default 1/120, a full channel
        // stops after 120 updates.
        channel->fade -= fadeOutStep_;
        applyChannelVolume(*channel);
        if (channel->fade <= 0.0f) {
            stopChannel(*channel);
        }
    }
    // The fade-out ends only once both channels are stopped, and playBGM is refused until then.
    if (channelA_.slot < 0 && channelB_.slot < 0) {
        fadingOut_ = false;
    }
}

void SoundZo::updateCrossFade()
{
    if (channelB_.slot < 0) {
        return;
    }
    // At 1/120 per update, B reaches full in 120 updates while A takes the complement.
    channelB_.fade += kCrossFadeStep;
    applyChannelVolume(channelB_);
    if (channelA_.slot >= 0) {
        channelA_.fade = 1.0f - channelB_.fade;
        applyChannelVolume(channelA_);
    }
    if (channelB_.fade >= 1.0f) {
        stopChannel(channelA_);
        // B's slot, key and fade move into A, and B is emptied.
        channelA_ = channelB_;
        channelB_ = MusicChannel{};
    }
}

void SoundZo::lateUpdate()
{
    // A fade-out takes the place of the cross-fade for the frame.
    if (fadingOut_) {
        updateFadeOut();
    } else {
        updateCrossFade();
    }
    Sound::lateUpdate();
}
