// sfxgen: builds the game's sounds from text descriptions.
//   sfxgen <resource folder> <description file>...
// Writes sound/listSE.csv, one ".se" file per effect under sound/SE/ (the
// list's file "voice/shout.wav" becomes sound/SE/voice/data/shout.se) and the
// music pack pack01.pak with every track as Ogg Vorbis (each also loose as
// sound/BGM/<name>.ogg).
#include "SoundZo.h"
#include "sfxSynth.h"
#include "sfxWrite.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

namespace {

constexpr float kMusicQuality = 0.0f;  // small tracks; the game's music is simple

bool readText(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    text = contents.str();
    return static_cast<bool>(in);
}

bool checkEffects(const std::vector<sfx::EffectDesc>& effects)
{
    std::set<qe::u32> numbers;
    std::set<std::string> identifiers;
    for (const sfx::EffectDesc& effect : effects) {
        if (!numbers.insert(effect.number).second || !identifiers.insert(effect.identifier).second) {
            std::fprintf(stderr, "sfxgen: effect %u (%s) is not unique\n", effect.number, effect.identifier.c_str());
            return false;
        }
        if (effect.layers.empty() || effect.file.find("..") != std::string::npos || effect.file[0] == '/' ||
            effect.file.find(',') != std::string::npos) {
            std::fprintf(stderr, "sfxgen: effect %u needs layers and a plain relative file name\n", effect.number);
            return false;
        }
    }
    return true;
}

bool writeEffects(const std::string& root, const std::vector<sfx::EffectDesc>& effects)
{
    std::string list = "# number,identifier,file\n";
    for (const sfx::EffectDesc& effect : effects) {
        const std::vector<qe::u8> file = sfx::makeSEFile(1, sfx::kSampleRate, sfx::toPcm16(sfx::renderEffect(effect)));
        if (!sfx::writeBytes(SoundZo::sePathFor(root + "sound/SE/" + effect.file), file)) {
            return false;
        }
        list += std::to_string(effect.number) + "," + effect.identifier + "," + effect.file + ",\n";
    }
    return sfx::writeBytes(root + "sound/listSE.csv", std::vector<qe::u8>(list.begin(), list.end()));
}

bool writeMusic(const std::string& root, const std::vector<sfx::TrackDesc>& tracks)
{
    std::vector<sfx::PackTrack> packed;
    for (const sfx::TrackDesc& track : tracks) {
        const std::vector<float> samples = sfx::renderTrack(track);
        sfx::PackTrack entry;
        entry.key = track.key;
        entry.loopStart = sfx::loopStartSample(track);
        if (samples.size() <= static_cast<size_t>(entry.loopStart)) {
            std::fprintf(stderr, "sfxgen: track %d (%s) ends before its loop start\n", track.key, track.name.c_str());
            return false;
        }
        entry.ogg = sfx::encodeVorbis(1, sfx::kSampleRate, samples, kMusicQuality);
        if (entry.ogg.empty()) {
            std::fprintf(stderr, "sfxgen: track %d could not be encoded\n", track.key);
            return false;
        }
        // Each track also lies loose under sound/BGM/ for the music stream tests.
        if (!sfx::writeBytes(root + "sound/BGM/" + track.name + ".ogg", entry.ogg)) {
            return false;
        }
        packed.push_back(std::move(entry));
    }
    return sfx::writeBytes(root + "pack01.pak", sfx::makeSoundPack(packed));
}

}  // namespace

int main(int argc, char** argv)
{
    // A file-size limit makes a write fail, and the save then fails cleanly;
    // its signal would end the program with the file half written.
    std::signal(SIGXFSZ, SIG_IGN);
    if (argc < 3) {
        std::fprintf(stderr, "usage: sfxgen <resource folder> <description file>...\n");
        return 2;
    }
    std::string root = argv[1];
    if (root.back() != '/') {
        root += '/';
    }
    sfx::Descriptions descriptions;
    for (int i = 2; i < argc; ++i) {
        std::string text;
        std::string error;
        if (!readText(argv[i], text)) {
            std::fprintf(stderr, "sfxgen: cannot read %s\n", argv[i]);
            return 1;
        }
        if (!sfx::parseDescriptions(text, argv[i], descriptions, error)) {
            std::fprintf(stderr, "sfxgen: %s\n", error.c_str());
            return 1;
        }
    }
    if (!checkEffects(descriptions.effects) || !writeEffects(root, descriptions.effects) ||
        !writeMusic(root, descriptions.tracks)) {
        std::fprintf(stderr, "sfxgen: writing under %s failed\n", root.c_str());
        return 1;
    }
    return 0;
}
