// The settings files of the working folder: "main.ini", "render.ini",
// "sound.ini" ("control.ini" is read by keyArray). Lines are "Key = Value":
// the key is the text before the first blank, the value the last word.
#pragma once

#include "qeTypes.h"

#include <functional>
#include <string>

struct ControlSettings;

// Bool fields hold 1 for the value "true" and 0 for anything else.
struct RenderSettings {
    qe::s32 ResolutionW = 1280;
    qe::s32 ResolutionH = 720;
    qe::s32 FullScreen = 0;
    qe::s32 Shadow = 1;
    qe::s32 Water = 1;
    qe::s32 EnvEffect = 1;
    qe::s32 Glare = 1;
    qe::s32 HDR = 1;
    qe::s32 SM30 = 1;
    qe::s32 ManyLight = 1;
    qe::s32 ManyShadow = 1;
    qe::s32 DispFPS = 1;
    qe::s32 DisableAero = 0;
    qe::s32 SMAA = 1;
    qe::s32 DOF = 1;
    qe::s32 Star = 2;  // 0..2
    qe::s32 SSAO = 2;  // 0..2
};

constexpr int kSoundSettingsPathSize = 512;

// The render settings of the run (start-up fills them from "render.ini").
RenderSettings* getRenderSettings();

struct SoundSettings {
    qe::s32 BGMVolume = 100;  // percent
    qe::s32 SEVolume = 100;   // percent
    char path[kSoundSettingsPathSize] = {};  // full path of "sound.ini"
};

// One line of a settings file split into key and value. Trailing white space
// (blanks, CR, the newline) is dropped first. With no separator in the line
// the key is empty and the value is the whole line.
struct SettingsLine {
    std::string key;
    std::string value;
};
SettingsLine splitSettingsLine(const char* line, bool anyWhiteSpaceSeparates);

// Calls visit for each line of the file (read in pieces of at most 511
// characters); false when the file cannot be opened.
bool forEachSettingsLine(const char* path, bool anyWhiteSpaceSeparates,
                         const std::function<void(const SettingsLine&)>& visit);

// The leading integer of a text as atoi reads it, 0 when there is none,
// clamped to the 32-bit range.
qe::s32 leadingInteger(const char* text);

// The AlwaysConfig flag; true when the file cannot be opened or has no such key.
bool loadMainIni(const char* path);
// Fills the keys found; a missing file changes nothing.
void readRenderIni(const char* path, RenderSettings& settings);
// Reads the file the record names; false (values unchanged) when it cannot be opened.
bool readSoundIni(SoundSettings& settings);
// Writes the file the record names; false when it cannot be created.
bool writeSoundIni(const SoundSettings& settings);

// ---- the process-wide values of the game

void setGamePause(bool pause);
bool isGamePause();
void setTitleCode(qe::s32 code);
qe::s32 getTitleCode();
void setSaveFolderName();
const char* getSaveFolderName();
ControlSettings* getControlSettings();
SoundSettings* getSoundSettings();

// The shutdown callback (set by the application to close its main window).
void setShutdownCallback(void (*callback)());
void requestShutdown();
