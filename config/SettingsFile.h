// Readers and writers of "render.ini", "control.ini" and "main.ini": the
// contract with the game program, which reads the same lines.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tolvik {

// The 17 values of "render.ini" in file order; booleans are 0 or 1.
struct RenderSettings {
    int32_t ResolutionW = 0;
    int32_t ResolutionH = 0;
    int32_t FullScreen = 0;
    int32_t Shadow = 0;
    int32_t Water = 0;
    int32_t EnvEffect = 0;
    int32_t Glare = 0;
    int32_t HDR = 0;
    int32_t SM30 = 0;
    int32_t ManyLight = 0;
    int32_t ManyShadow = 0;
    int32_t DispFPS = 0;
    int32_t DisableAero = 0;
    int32_t SMAA = 0;
    int32_t DOF = 0;
    int32_t Star = 0;
    int32_t SSAO = 0;

    bool operator==(const RenderSettings&) const = default;
};
static_assert(sizeof(RenderSettings) == 17 * 4);

constexpr int kActionCount = 10;
constexpr int kInputNameCount = 196;
constexpr int kFirstKeyEntry = 36;   // entries before are buttons and hat directions
constexpr int kReturnEntry = 63;
constexpr int kNoEntry = -1;

using ControlIndexes = std::array<int, kActionCount>;

// Action keys of "control.ini" in file order.
extern const std::array<const char*, kActionCount> kActionNames;

// Input name of a table entry; null outside 0..195.
const char* inputName(int entry);
// Key code of a keyboard entry (36..195); 0 for the other entries.
int inputKeyCode(int entry);
// Table index of an exact name; kNoEntry when it is none.
int findInputName(std::string_view name);

// Splits one line as the readers do: key before the first blank, value from
// the last blank on, trimmed. Exposed for tests of the line rule.
struct SettingsLine {
    std::string key;
    std::string value;
};
SettingsLine splitSettingsLine(std::string_view line);
int parseIntegerValue(std::string_view text);

void readRenderIni(const std::string& path, RenderSettings& settings);
// Width from the text before the last '*', height from the text after it
// ("1920 * 1200  (非推奨)" gives 1920 and 1200).
void parseResolutionText(std::string_view text, int& width, int& height);
// A quality level (Star, SSAO) clamped to 0..2 as the game reads it.
int32_t clampQuality(int32_t value);
// Resolution from the text; the other fifteen values from `values`.
bool writeRenderIni(const std::string& path, std::string_view resolutionText, const RenderSettings& values);

// False when the file cannot be opened (indexes untouched).
bool readControlIni(const std::string& path, ControlIndexes& indexes);
// An index outside the table is written as an empty value, which both
// programs read back as "no binding".
bool writeControlIni(const std::string& path, const ControlIndexes& indexes);

bool readAlwaysConfig(const std::string& path);
bool writeAlwaysConfig(const std::string& path, bool alwaysConfig);

}  // namespace tolvik
