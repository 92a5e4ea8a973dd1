// libFuzzer target: the input is the sound-effect list "sound/listSE.csv".
// Every line is parsed and its file looked up under the resource root; a
// listed name must never lead outside it.
#include "SoundZo.h"
#include "fuzzSoundFiles.h"
#include "qeDebug.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static SoundZo* sound = [] {
        // One effect that the list may name, in a sub-folder.
        SEFileHeader header;
        SoundZo::initSEHeader(header);
        header.formatTag = 1;
        header.channels = 1;
        header.samplesPerSec = 8000;
        header.avgBytesPerSec = 16000;
        header.blockAlign = 2;
        header.bitsPerSample = 16;
        header.pcmSize = 16;
        uint8_t file[sizeof(header) + 16] = {};
        std::memcpy(file, &header, sizeof(header));
        fuzzsound::writeFile("sound/SE/voice/data/shout.se", file, sizeof(file));
        return new SoundZo();
    }();
    qe::diag::Capture quiet;
    if (fuzzsound::writeFile("sound/listSE.csv", data, size)) {
        sound->loadSEList(fuzzsound::root());
    }
    return 0;
}
