/*
 * Implements the heads-up display system. The hud helpers open sprite batches and draw textured
 * quads, and drawDigits draws numbers from a 4 x 4 digit atlas. SysUI opens its fixed sprites,
 * face icons and digit fonts in init and closes them in term. Each frame, update advances the hit
 * counter and steps the displayed score toward its target, lateUpdate drops dead signs, and render
 * draws the hit sign, the player panels when a main player is set, and the mini map. Signs are
 * pushed to task list 1 and held only weakly, under ids that keep increasing.
 */
#include "SysUI.h"

#include "ModMinimap.h"
#include "TaskBalloon.h"
#include "TaskDigitSign.h"
#include "missionValues.h"
#include "qeDebug.h"
#include "qeEffect.h"
#include "qeGame.h"
#include "qeMain.h"
#include "qeModTexture.h"
#include "qeStringRender.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

using namespace qe;
using screen::GraphHandle;

namespace {

// addHit clamps to one below this before adding 1, so the count never exceeds it.
constexpr s32 kHitCountLimit = INT32_MAX - 1;  // 2^31 - 2
const ColorFloat White(1.0f, 1.0f, 1.0f, 1.0f);

// A game value as an int32, truncated toward zero.
s32 gameValueInt(const char* name) { return hud::truncToInt(readGameValue(name)); }

// Decimal digits of v, least significant first, at most `limit`; at least one.
s32 splitDigits(u64 value, s32 (&digits)[DigitLayout::kMaxDigits], s32 limit)
{
    s32 count = 0;
    // The do-while gives the value 0 one digit. With 1234 and limit 3 the digits are 4, 3, 2, and
    // the 1 is dropped.
    do {
        digits[count++] = static_cast<s32>(value % 10);
        value /= 10;
    } while (value != 0 && count < limit);
    return count;
}

s64 saturatingDifference(s64 a, s64 b)
{
    s64 result;
    // On overflow the true difference has the sign of a - b, so the result saturates toward that
    // side.
    if (!__builtin_sub_overflow(a, b, &result)) return result;
    return a > b ? INT64_MAX : INT64_MIN;
}

// The negation is done unsigned so INT64_MIN gives 2^63 without signed overflow.
u64 magnitude(s64 value) { return value < 0 ? 0 - static_cast<u64>(value) : static_cast<u64>(value); }

// The bonus bracket 0..4 of a hit count: thresholds counted until the
// first one the count misses.
s32 bonusBracket(const char* const thresholds[4], s32 hits)
{
    s32 bracket = 0;
    while (bracket < 4 && hits >= gameValueInt(thresholds[bracket])) ++bracket;
    return bracket;
}

constexpr const char* ScoreBonusThresholds[4] = {"scoreBonus2x", "scoreBonus3x", "scoreBonus4x", "scoreBonus5x"};
constexpr const char* SkillBonusThresholds[4] = {"skillBonus2x", "skillBonus3x", "skillBonus4x", "skillBonus5x"};

struct FaceIconRow {
    s32 key;
    const char* path;
};
// Keys are multiples of 16, matching getFaceIcon, which clears the low four bits of a face id.
constexpr FaceIconRow kFaceIcons[] = {
    {16, "hud/balloonIcon/face_sefra.dds"},  {32, "hud/balloonIcon/face_Vobbi.dds"},
    {48, "hud/balloonIcon/face_Tavila.dds"}, {64, "hud/balloonIcon/face_Ruk.dds"},
    {80, "hud/balloonIcon/face_Pirra.dds"},  {96, "hud/balloonIcon/face_Ossel.dds"},
    {112, "hud/balloonIcon/face_Merrow.dds"},
};
// Order gives the font indices: getDigitFont(0) is the first path, getDigitFont(1) the second.
constexpr const char* DigitFontPaths[SysUI::kDigitFontCount] = {"hud/Number_font.dds", "hud/combo_Number_font.dds"};

void closeHandle(GraphHandle& handle)
{
    system::Screen* screen = system::Screen::getInstance();
    if (handle != 0 && screen) screen->closeHandle(handle);
    // Reset even without a screen, so the handle is not closed twice later.
    handle = 0;
}

}  // namespace

// --- HUD sprites -----------------------------------------------------------------

namespace hud {

s32 clampPixel(s64 value) { return static_cast<s32>(std::clamp<s64>(value, -(1 << 30), 1 << 30)); }

s32 truncToInt(f32 value)
{
    if (std::isnan(value)) return 0;
    // 2^31 is exactly representable as a float, and the next float below it, 2147483520, fits in
    // int32.
    if (value >= 2147483648.0f) return INT32_MAX;
    if (value <= -2147483648.0f) return INT32_MIN;
    return static_cast<s32>(value);
}

GraphHandle openSprite(Object* texture)
{
    system::Screen* screen = system::Screen::getInstance();
    if (screen == nullptr || texture == nullptr) return 0;
    return screen->openHandle(screen::BatchState{1, 0, 1.0f}, render::effect::Effect2DSprite, texture, 5, 1);
}

GraphHandle openSpriteFromFile(const char* path)
{
    if (system::Screen::getInstance() == nullptr || path == nullptr) return 0;
    module::Texture* texture = render::effect::loadTextureFromRoot(path);
    const GraphHandle handle = openSprite(texture);
    if (texture) texture->release();  // the batch holds its own
    return handle;
}

GraphHandle openSpriteReported(const char* path)
{
    const GraphHandle handle = openSpriteFromFile(path);
    // A null path is reported as an empty name.
    if (handle == 0) QE_WARNING(("HUDテクスチャがありません: " + std::string(path ? path : "")).c_str());
    return handle;
}

b32 drawSprite(GraphHandle handle, s32 layer, s32 x, s32 y, s32 w, s32 h, f32 u, f32 v, f32 uw, f32 vh,
               const ColorFloat& color)
{
    system::Screen* screen = system::Screen::getInstance();
    // Draws only while the screen is in its drawing phase; otherwise returns false.
    if (handle == 0 || screen == nullptr || !screen->isDrawing()) return false;
    screen::GraphParam param;
    param.pos = {x, y};
    param.size = {w, h};
    param.uvOffset[0] = u;
    param.uvOffset[1] = v;
    param.uvSize[0] = uw;
    param.uvSize[1] = vh;
    param.color = color;
    return screen->drawGraph(handle, layer, param);
}

}  // namespace hud

// --- digits --------------------------------------------------------------------------

b32 drawDigits(const DigitLayout& layout, u64 value, GraphHandle font)
{
    const s32 positions = std::clamp(layout.digitCount, 1, DigitLayout::kMaxDigits);
    s32 digits[DigitLayout::kMaxDigits];
    const s32 count = splitDigits(value, digits, positions);
    b32 drawn = false;
    // x is kept in 64 bits so up to 20 steps of spacing cannot overflow before clampPixel.
    s64 x = layout.x;
    for (s32 p = positions - 1; p >= 0; --p) {
        // Cells run left to right for p from high to low, and digit p lands in cell positions-1-p,
        // which right-aligns the number. Value 42 in 4 cells draws cells 2 and 3, or 0042 with
        // zeroFill.
        if (layout.zeroFill || p < count) {
            const s32 digit = p < count ? digits[p] : 0;
            // Digit d is at column d & 3 and row d >> 2: digit 6 samples u 0.5, v 0.25.
            drawn = hud::drawSprite(font, layout.layer, hud::clampPixel(x), layout.y, layout.width, layout.height,
                                    0.25f * static_cast<f32>(digit & 3), 0.25f * static_cast<f32>(digit >> 2),
                                    0.25f, 0.25f, layout.color);
        }
        x += layout.spacing;
    }
    return drawn;
}

b32 drawDigitsWithFont(const DigitLayout& layout, u64 value, s32 fontIndex)
{
    const SysUI* ui = SysUI::getInstance();
    if (ui == nullptr) return false;
    const GraphHandle font = ui->getDigitFont(fontIndex);
    return font != 0 && drawDigits(layout, value, font);
}

// --- life cycle ---------------------------------------------------------------------

SysUI::SysUI() = default;

SysUI::~SysUI()
{
    // term clears initialized, so it does not run twice.
    if (initialized) term();
}

b32 SysUI::init(const EngineInitParams* params)
{
    balloonFrame_ = hud::openSpriteReported("HUD/balloonDefault.dds");
    for (s32 row = 0; row < static_cast<s32>(std::size(kFaceIcons)); ++row) {
        // Each row goes through registerFaceIcon, which refuses duplicate keys.
        if (!registerFaceIcon(kFaceIcons[row].key, kFaceIcons[row].path)) QE_FAIL("アイコンテクスチャの失敗:%d", row);
    }
    for (const char* path : DigitFontPaths) {
        const GraphHandle font = hud::openSpriteFromFile(path);
        if (font == 0) QE_FAIL("コンボテクスチャのロードに失敗");
        digitFonts_.push_back(font);
    }
    skillIcons_ = hud::openSpriteFromFile("hud/skillicons.dds");
    if (skillIcons_ == 0) QE_FAIL("スキルアイコンのロードに失敗");
    skillFrame_ = hud::openSpriteFromFile("hud/skillicon_frame.dds");
    if (skillFrame_ == 0) QE_FAIL("スキルアイコンのロードに失敗");
    scoreLabel_ = hud::openSpriteReported("hud/A_Score.dds");
    difficulty_ = hud::openSpriteReported("hud/nanido.dds");
    scoreBonus_ = hud::openSpriteReported("hud/scorebonus.dds");
    skillBonus_ = hud::openSpriteReported("hud/skillbonus.dds");
    // Created last and released first in term.
    minimap_ = new ModMinimap;
    return SystemBase::init(params);
}

void SysUI::term()
{
    if (minimap_) minimap_->release();
    minimap_ = nullptr;
    for (GraphHandle* handle : {&skillBonus_, &scoreBonus_, &difficulty_, &scoreLabel_, &skillFrame_, &skillIcons_})
        closeHandle(*handle);
    for (GraphHandle& font : digitFonts_) closeHandle(font);
    digitFonts_.clear();
    // Each texture holds the one reference taken at load, released here.
    for (auto& [key, texture] : faceIcons_) texture->release();
    faceIcons_.clear();
    closeHandle(balloonFrame_);
    initialized = 0;
}

void SysUI::update()
{
    updateHitCounter();
    updateScoreDisplay();
}

void SysUI::lateUpdate()
{
    // Removes entries whose weak reference is empty or whose task has died. Ids are not reused
    // because nextId_ only grows.
    std::erase_if(signs_, [](const auto& entry) {
        const TaskBalloonBase* sign = entry.second.get();
        return sign == nullptr || !sign->isAlive();
    });
}

void SysUI::render()
{
    // The position is reread every frame, so script changes take effect at once.
    drawHitSign(gameValueInt("uiHitSignX"), gameValueInt("uiHitSignY"));
    if (getMainPlayer()) renderPlayerPanels();
    if (minimap_) minimap_->draw(getMainPlayer());
}

// --- hit counter ------------------------------------------------------------------------

s32 SysUI::addHit()
{
    HitCounter& counter = hitCounter_;
    // A hit after the counter has expired starts a new combo from 0 with a fresh timer.
    if (!counter.isActive()) {
        counter.count = 0;
        counter.lastCount = 0;
        counter.timer = 0.0f;
    }
    // Clamping to limit - 1 before the increment keeps the count in 1..kHitCountLimit.
    counter.count = std::clamp(counter.count, 0, kHitCountLimit - 1) + 1;
    return counter.count;
}

s32 SysUI::getActiveHitCount() const { return hitCounter_.isActive() ? hitCounter_.count : 0; }

void SysUI::cutHitCounter(f32 seconds)
{
    // Raises the timer so at most `seconds` remain, and never lowers it. With hold 5, timer 1 and
    // seconds 2, the timer becomes 3; a timer of 4 stays 4.
    hitCounter_.timer = std::max(hitCounter_.timer, readGameValue("hitCounterHold") - seconds);
}

void SysUI::updateHitCounter()
{
    const system::Main* main = system::Main::getInstance();
    const system::Game* game = system::Game::getInstance();
    // Without a main system a 60 Hz frame is assumed; the time scale slows or speeds the counter
    // with the game.
    const f32 dt = (main ? main->frameTime : 1.0f / 60.0f) * (game ? game->timeScale : 1.0f);
    HitCounter& counter = hitCounter_;
    counter.hold = readGameValue("hitCounterHold");
    // The timer runs only while the counter is up. A count that grew since the last update
    // restarts it at 0 before dt is added. Once the timer reaches hold, it stops until addHit
    // resets it.
    if (counter.hold > counter.timer && counter.count != 0) {
        if (counter.count > counter.lastCount) counter.timer = 0.0f;
        counter.lastCount = counter.count;
        counter.timer += dt;
    }
}

// --- score display ------------------------------------------------------------------------

void SysUI::setScoreTarget(s64 score)
{
    scoreTarget = score;
    // Rising scores move in 1/20 of the gap and falling ones in 1/50, truncated to a multiple of
    // 10. From 0 to 12345: 12345 / 20 = 617, giving a step of 610. A rise of under 200 gives step
    // 0.
    const s64 divisor = score <= scoreDisplayed ? 50 : 20;
    scoreStep = saturatingDifference(score, scoreDisplayed) / divisor / 10 * 10;
}

void SysUI::presetScore(s64 score)
{
    scoreTarget = score;
    scoreDisplayed = score;
    scoreStep = 0;
}

void SysUI::updateScoreDisplay()
{
    const s64 diff = saturatingDifference(scoreTarget, scoreDisplayed);
    // Comparing magnitudes avoids abs overflowing on INT64_MIN.
    const bool withinStep = magnitude(diff) < magnitude(scoreStep);
    // When the gap is smaller than the step, or the step is 0, the display jumps to the target. In
    // the 610 example, 20 steps reach 12200 and the remaining 145 is added in one frame.
    s64 change = withinStep ? diff : scoreStep;
    if (change == 0) change = diff;
    // If adding would overflow, the display snaps to the target.
    if (__builtin_add_overflow(scoreDisplayed, change, &scoreDisplayed)) scoreDisplayed = scoreTarget;
}

// --- render ------------------------------------------------------------------------------------

void SysUI::renderPlayerPanels()
{
    DigitLayout score;
    score.x = gameValueInt("uiScoreX");
    score.y = gameValueInt("uiScroeY");
    score.width = 32;
    score.height = 32;
    score.color = ColorFloat(0.7f, 0.7f, 0.7f, 0.35f);
    score.layer = 3;
    score.spacing = 24;
    score.digitCount = gameValueInt("uiScoreDigitCount");
    score.zeroFill = 1;
    // A negative score is shown as 0.
    drawDigits(score, static_cast<u64>(std::max<s64>(scoreDisplayed, 0)), getDigitFont(0));

    hud::drawSprite(scoreLabel_, 2, gameValueInt("uiScoreLabelX"), gameValueInt("uiScoreLabelY"), 128, 128, 0.0f, 0.0f,
               1.0f, 1.0f, White);

    // A difficulty outside the four strips would sample past the texture.
    const s32 difficulty = getDifficulty();
    if (difficulty >= 0 && difficulty <= 3) {
        hud::drawSprite(difficulty_, 2, gameValueInt("uiDiffX"), gameValueInt("uiDiffY"), gameValueInt("uiDiffWidth"),
                   gameValueInt("uiDiffHeight"), 0.0f, 0.25f * static_cast<f32>(difficulty), 1.0f, 0.25f, White);
    }
    renderBonusPanel(ScoreBonusThresholds, "uiScoreBonusX", "uiScoreBonusY", "uiScoreBonusWidth", scoreBonus_);
    renderBonusPanel(SkillBonusThresholds, "uiSkillBonusX", "uiSkillBonusY", "uiSkillBonusWidth", skillBonus_);
}

void SysUI::renderBonusPanel(const char* const thresholds[4], const char* xName, const char* yName,
                             const char* widthName, GraphHandle sprite)
{
    const s32 bracket = bonusBracket(thresholds, getActiveHitCount());
    // Bracket 0, either below the first threshold or with the counter down, draws nothing.
    // Brackets 1..4 pick strips 0..3, drawn a quarter as tall as wide.
    if (bracket <= 0) return;
    const s32 width = gameValueInt(widthName);
    hud::drawSprite(sprite, 2, gameValueInt(xName), gameValueInt(yName), width, width / 4, 0.0f,
               0.25f * static_cast<f32>(bracket - 1), 1.0f, 0.25f, White);
}

void SysUI::drawHitSign(s32 x0, s32 y0)
{
    if (!hitCounter_.isActive()) return;
    const f32 t = hitCounter_.timer;
    const f32 hold = hitCounter_.hold;
    // Alpha rises from 0.3 to 1 over the first 0.3 s, then falls to 0 over the last half second:
    // with hold 5 and t = 4.75 it is 0.5.
    const f32 alpha = std::clamp(std::min(0.3f + 0.7f * t / 0.3f, 2.0f * (hold - t)), 0.0f, 1.0f);
    f32 scale = 1.0f;
    // The sign shrinks from double size to normal over the first 0.3 s, and in the last half
    // second shrinks as it fades.
    if (t < 0.3f) scale = 2.0f - std::clamp(t / 0.3f, 0.0f, 1.0f);
    else if (t > hold - 0.5f) scale = alpha;

    s32 digits[DigitLayout::kMaxDigits];
    // Capped at 999 so three cells always suffice.
    const s32 count = splitDigits(static_cast<u64>(std::clamp(hitCounter_.count, 0, 999)), digits, 3);
    const ColorFloat color(1.0f, 1.0f, 1.0f, alpha);
    const GraphHandle font = getDigitFont(1);
    const s32 size = static_cast<s32>(std::trunc(96.0f * scale));
    for (s32 j = 2; j >= 0; --j) {
        if (j >= count) continue;
        // Each digit is drawn on its own, centred at x0 + (2 - j) * 64. Skipping j >= count leaves
        // the left cells empty, so 42 appears at x0 + 64 and x0 + 128.
        const s64 x = static_cast<s64>(x0) + (2 - j) * 64;
        DigitLayout layout;
        layout.x = hud::clampPixel(x - size / 2);
        layout.y = hud::clampPixel(static_cast<s64>(y0) - size / 2);
        layout.width = size;
        layout.height = size;
        layout.color = color;
        layout.layer = 0;
        layout.spacing = 32;
        layout.digitCount = 3;
        layout.zeroFill = 0;
        drawDigits(layout, static_cast<u64>(digits[j]), font);
    }
    // The label uses atlas cell row 2, column 2 at a fixed 96 pixels, centred at x0 + 256.
    const s32 labelX = hud::clampPixel(static_cast<s64>(x0) + 256 - 48);
    const s32 labelY = hud::clampPixel(static_cast<s64>(y0) - 48);
    hud::drawSprite(font, 0, labelX, labelY, 96, 96,
               0.5f, 0.5f, 0.25f, 0.25f, color);
}

// --- signs and balloons ------------------------------------------------------------------------

s32 SysUI::registerSign(TaskBalloonBase* sign)
{
    system::Task* tasks = system::Task::getInstance();
    if (sign == nullptr) return 0;  // the task heap is exhausted
    // A refused task is released here so it does not leak; ids run out at INT32_MAX.
    if (tasks == nullptr || nextId_ == INT32_MAX) {
        sign->release();
        return 0;
    }
    tasks->push(sign, 1);  // the list keeps the creation reference
    const s32 id = ++nextId_;
    // Only a weak reference is kept; task list 1 decides the sign's lifetime.
    signs_[id].reset(sign);
    return id;
}

s32 SysUI::issueDigitSign(s32 value, f32 time, f32 fadeTime, f32 rise, const DigitLayout& layout)
{
    return registerSign(new TaskDigitSign(value, time, fadeTime, rise, layout));
}

s32 SysUI::issueBalloon(const char* text, const char* title, s32 face, const BalloonParam& param, f32 displayTime)
{
    return registerSign(new TaskBalloon(text, title, param, displayTime, balloonFadeIn, balloonFadeOut,
                                        balloonMessageSpeed, face));
}

b32 SysUI::killBalloon(s32 id)
{
    const auto found = signs_.find(id);
    if (found == signs_.end()) return false;
    // Answers true and drops the entry even when the sign has already died.
    if (TaskBalloonBase* sign = found->second.get()) sign->kill();
    signs_.erase(found);
    return true;
}

void SysUI::killAllBalloons()
{
    for (auto& [id, sign] : signs_) {
        if (TaskBalloonBase* task = sign.get()) task->kill();
    }
    signs_.clear();
}

TaskBalloonBase* SysUI::getBalloon(s32 id) const
{
    const auto found = signs_.find(id);
    TaskBalloonBase* sign = found == signs_.end() ? nullptr : found->second.get();
    // A dead sign not yet dropped by lateUpdate also gives null.
    return sign && sign->isAlive() ? sign : nullptr;
}

// --- faces and skill icons -------------------------------------------------------------------------

module::Texture* SysUI::getFaceIcon(s32 faceId) const
{
    // Face 37 looks up key 32; face -1 looks up -16, which is never registered, so it gives null.
    const auto found = faceIcons_.find(faceId & ~15);
    return found == faceIcons_.end() ? nullptr : found->second;
}

b32 SysUI::registerFaceIcon(s32 key, const char* path)
{
    // A duplicate is refused so the texture already stored is not overwritten and its reference
    // lost.
    if (key < 0 || faceIcons_.count(key) != 0 || path == nullptr) return false;
    module::Texture* texture = render::effect::loadTextureFromRoot(path);
    if (texture == nullptr) return false;
    faceIcons_[key] = texture;
    return true;
}

void SysUI::drawSkillFrame(const ColorFloat& color, s32 layer, s32 x, s32 y, s32 width, s32 height)
{
    hud::drawSprite(skillFrame_, layer, x, y, width, height, 0.0f, 0.0f, 1.0f, 1.0f, color);
}

b32 SysUI::drawSkillIcon(const ColorFloat& color, s32 icon, s32 layer, s32 x, s32 y, s32 width, s32 height)
{
    if (icon < 0 || icon >= kSkillIconCount) return false;
    // Icon i samples the 2 x 2 sheet at column i & 1 and row i >> 1: icon 3 gives u 0.5, v 0.5.
    return hud::drawSprite(skillIcons_, layer, x, y, width, height, 0.5f * static_cast<f32>(icon & 1),
                      0.5f * static_cast<f32>(icon >> 1), 0.5f, 0.5f, color);
}

GraphHandle SysUI::getDigitFont(s32 index) const
{
    // An out-of-range index gives handle 0, which draws nothing.
    return index >= 0 && index < static_cast<s32>(digitFonts_.size()) ? digitFonts_[index] : 0;
}

GraphHandle SysUI::getSprite(Sprite which) const
{
    switch (which) {
    case Sprite::BalloonFrame: return balloonFrame_;
    case Sprite::SkillIcons: return skillIcons_;
    case Sprite::SkillFrame: return skillFrame_;
    case Sprite::ScoreLabel: return scoreLabel_;
    case Sprite::Difficulty: return difficulty_;
    case Sprite::ScoreBonus: return scoreBonus_;
    case Sprite::SkillBonus: return skillBonus_;
    }
    // Reached only for a value outside the listed enumerators.
    return 0;
}

// --- mini map ------------------------------------------------------------------------------------------

b32 SysUI::loadMinimap(const char* path, f32 xMin, f32 xMax, f32 zMin, f32 zMax)
{
    if (minimap_ == nullptr) return false;
    // The bounds are stored even when the texture then fails to load.
    minimap_->xMin = xMin;
    minimap_->xMax = xMax;
    minimap_->zMin = zMin;
    minimap_->zMax = zMax;
    return minimap_->loadMapTexture(path);
}

void SysUI::setMinimapParam(const Point2& pos, s32 width, s32 height, f32 range)
{
    if (minimap_ == nullptr) return;
    minimap_->screenX = pos.x;
    minimap_->screenY = pos.y;
    minimap_->screenW = width;
    minimap_->screenH = height;
    minimap_->range = range;
}

void SysUI::setMinimapColor(const ColorFloat& color)
{
    if (minimap_) minimap_->color = color;
}

void SysUI::activateMinimap(b32 shown)
{
    // visible starts at 0, so the map stays hidden until it is activated.
    if (minimap_) minimap_->visible = shown;
}
