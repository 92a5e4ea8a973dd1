/*
 * Reads and writes the game's plain-text settings files and keeps a few process-wide values. Each
 * line is split into a key, taken before the first separator, and a value, taken after the last
 * one. forEachSettingsLine opens a file, passes each split line to a visitor and answers whether
 * the file opened. The main file yields only AlwaysConfig, render keys go through a table of field
 * pointers and parsers, and sound keys are matched without regard to case. The sound file's path
 * is kept inside SoundSettings and is used only when it is terminated within its buffer.
 */
#include "SysSettings.h"

#include "keyArray.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// fgets returns a line longer than 511 characters in pieces, and each piece is split as a line of
// its own.
constexpr int kLineBufferSize = 512;

bool isWhiteSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

bool isSeparator(char c, bool anyWhiteSpace) { return anyWhiteSpace ? isWhiteSpace(c) : c == ' '; }

std::string trimmed(const std::string& text)
{
    const auto first = std::find_if_not(text.begin(), text.end(), isWhiteSpace);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), isWhiteSpace).base();
    // For text that is all white space, first is end and last is begin, so the answer is empty.
    return first < last ? std::string(first, last) : std::string();
}

std::string withoutTrailingWhiteSpace(const char* line)
{
    std::string text(line);
    while (!text.empty() && isWhiteSpace(text.back())) {
        text.pop_back();
    }
    return text;
}

// "true" exactly: any other text, other letter cases included, is false.
qe::s32 boolValue(const std::string& value) { return value == "true" ? 1 : 0; }

// Quality levels: below 1 is 0, above 1 is 2.
qe::s32 qualityValue(const std::string& value)
{
    const qe::s32 level = leadingInteger(value.c_str());
    return level < 1 ? 0 : (level > 1 ? 2 : 1);
}

struct IntKey {
    const char* key;
    qe::s32 RenderSettings::*field;
    qe::s32 (*parse)(const std::string&);
};

qe::s32 integerValue(const std::string& value) { return leadingInteger(value.c_str()); }

const IntKey kRenderKeys[] = {
    {"ResolutionW", &RenderSettings::ResolutionW, integerValue},
    {"ResolutionH", &RenderSettings::ResolutionH, integerValue},
    {"FullScreen", &RenderSettings::FullScreen, boolValue},
    {"Shadow", &RenderSettings::Shadow, boolValue},
    {"Water", &RenderSettings::Water, boolValue},
    {"EnvEffect", &RenderSettings::EnvEffect, boolValue},
    {"Glare", &RenderSettings::Glare, boolValue},
    {"HDR", &RenderSettings::HDR, boolValue},
    {"SM30", &RenderSettings::SM30, boolValue},
    {"ManyLight", &RenderSettings::ManyLight, boolValue},
    {"ManyShadow", &RenderSettings::ManyShadow, boolValue},
    {"DispFPS", &RenderSettings::DispFPS, boolValue},
    {"DisableAero", &RenderSettings::DisableAero, boolValue},
    {"SMAA", &RenderSettings::SMAA, boolValue},
    {"DOF", &RenderSettings::DOF, boolValue},
    {"Star", &RenderSettings::Star, qualityValue},
    {"SSAO", &RenderSettings::SSAO, qualityValue},
};

// The record's path, or null when it is not terminated inside its buffer.
const char* soundIniPath(const SoundSettings& settings)
{
    return std::memchr(settings.path, '\0', sizeof(settings.path)) ? settings.path : nullptr;
}

}  // namespace

// Whatever lies between the first and the last separator is dropped: "a b c" gives key "a" and
// value "c". A line without a separator gives an empty key and the whole trimmed line as its
// value.
SettingsLine splitSettingsLine(const char* line, bool anyWhiteSpaceSeparates)
{
    // A blank or CR at the end would otherwise be taken as the separator
    // before an empty value: "ResolutionW = 1920 " must read 1920.
    const std::string text = withoutTrailingWhiteSpace(line);
    auto separator = [anyWhiteSpaceSeparates](char c) { return isSeparator(c, anyWhiteSpaceSeparates); };
    const auto first = std::find_if(text.begin(), text.end(), separator);
    if (first == text.end()) {
        return {std::string(), trimmed(text)};
    }
    // base() points one past the separator, so the -1 lands on it; trimmed then removes it when it
    // is white space.
    const auto last = std::find_if(text.rbegin(), text.rend(), separator).base() - 1;
    return {std::string(text.begin(), first), trimmed(std::string(last, text.end()))};
}

bool forEachSettingsLine(const char* path, bool anyWhiteSpaceSeparates,
                         const std::function<void(const SettingsLine&)>& visit)
{
    FILE* file = path ? std::fopen(path, "r") : nullptr;
    if (!file) {
        return false;
    }
    char line[kLineBufferSize];
    while (std::fgets(line, sizeof(line), file)) {
        // fgets keeps the newline, and splitSettingsLine strips it before the split.
        visit(splitSettingsLine(line, anyWhiteSpaceSeparates));
    }
    std::fclose(file);
    return true;
}

qe::s32 leadingInteger(const char* text)
{
    // Parsing stops at the first non-digit, so "1920x" reads 1920 and text without digits reads 0.
    // The result is then clamped to the s32 range.
    const long long value = std::strtoll(text, nullptr, 10);
    return static_cast<qe::s32>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

bool loadMainIni(const char* path)
{
    // A missing file or a missing key leaves this true, and the last AlwaysConfig line wins.
    bool alwaysConfig = true;
    forEachSettingsLine(path, false, [&](const SettingsLine& line) {
        if (line.key == "AlwaysConfig") {
            alwaysConfig = line.value == "true";
        }
    });
    return alwaysConfig;
}

void readRenderIni(const char* path, RenderSettings& settings)
{
    forEachSettingsLine(path, false, [&](const SettingsLine& line) {
        // A key the table lacks is ignored, and a key that repeats is overwritten by its later
        // line.
        for (const IntKey& key : kRenderKeys) {
            if (line.key == key.key) {
                settings.*key.field = key.parse(line.value);
                return;
            }
        }
    });
}

bool readSoundIni(SoundSettings& settings)
{
    // Any white space separates here, so "BGMVolume\t80" reads, while the main and render files
    // split only on spaces. False when the path is unterminated or the file does not open.
    return forEachSettingsLine(soundIniPath(settings), true, [&](const SettingsLine& line) {
        if (strcasecmp(line.key.c_str(), "BGMVolume") == 0) {
            settings.BGMVolume = leadingInteger(line.value.c_str());
        } else if (strcasecmp(line.key.c_str(), "SEVolume") == 0) {
            settings.SEVolume = leadingInteger(line.value.c_str());
        }
    });
}

bool writeSoundIni(const SoundSettings& settings)
{
    const char* path = soundIniPath(settings);
    FILE* file = path ? std::fopen(path, "w") : nullptr;
    if (!file) {
        return false;
    }
    std::fprintf(file, "BGMVolume = %d\n", settings.BGMVolume);
    std::fprintf(file, "SEVolume = %d\n", settings.SEVolume);
    // Buffered writes may fail only at close, so the result of fclose is what reports the save.
    return std::fclose(file) == 0;
}

// The render settings of the run, where start-up puts what it read and the
// game's systems look.
RenderSettings* getRenderSettings()
{
    // A function-local static: a single instance for the process, made on the first call.
    static RenderSettings settings;
    return &settings;
}

// ---------------------------------------------------------------- process-wide values

namespace {

using qe::s32;

ControlSettings g_controlSettings;
SoundSettings g_soundSettings;
bool g_gamePause = false;
// The default equals SysRecord::kTitleCodeWithRecords, so SysRecord's init loads the record files
// unless a caller sets another code.
s32 g_titleCode = 70;
// Null until setSaveFolderName runs.
const char* g_saveFolderName = nullptr;
void (*g_shutdownCallback)() = nullptr;

}  // namespace

void setGamePause(bool pause) { g_gamePause = pause; }
bool isGamePause() { return g_gamePause; }
void setTitleCode(s32 code) { g_titleCode = code; }
s32 getTitleCode() { return g_titleCode; }
void setSaveFolderName() { g_saveFolderName = "\\TolvikHouse\\Zidore\\"; }
const char* getSaveFolderName() { return g_saveFolderName; }
ControlSettings* getControlSettings() { return &g_controlSettings; }
SoundSettings* getSoundSettings() { return &g_soundSettings; }
void setShutdownCallback(void (*callback)()) { g_shutdownCallback = callback; }

void requestShutdown()
{
    // Does nothing while no callback is set.
    if (g_shutdownCallback) g_shutdownCallback();
}
