// libFuzzer target: the input is the music pack "pack01.pak". Its table must
// never lead a read outside the file; every entry the pack keeps is opened
// as a music stream (the Ogg headers are decoded) and looked up by key.
#include "SoundZo.h"
#include "fuzzSoundFiles.h"
#include "qeDebug.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static SoundZo* sound = new SoundZo();
    qe::diag::Capture quiet;
    if (!fuzzsound::writeFile("pack01.pak", data, size)) {
        return 0;
    }
    sound->loadSEList(fuzzsound::root());  // no list here: only the pack is read
    const SoundPack& pack = sound->getPack();
    for (qe::u32 index = 0; index <= pack.getEntryCount(); ++index) {
        const SoundPackEntry* entry = pack.getEntry(index);
        if (!entry) {
            continue;
        }
        if (pack.findEntry(entry->key) == nullptr) {
            __builtin_trap();
        }
        if (qe::sound::SourceStream* stream = sound->openPackStream(*entry)) {
            stream->release();
        }
    }
    return 0;
}
