// The user-interface system: the fixed parts of the heads-up display (score
// with its count-up, score label, difficulty, hit counter and its sign,
// score and skill bonus panels, skill icons), the registry of the number
// pop-ups and speech balloons, the balloon face icons, the mini map and the
// digit drawing. Layout values come from the game-values script, read again
// every frame.
#pragma once

#include "TaskBalloonParam.h"
#include "qeMath.h"
#include "qeObject.h"
#include "qeScreen.h"
#include "qeSingleton.h"
#include "qeTask.h"
#include "qeTypes.h"

#include <map>
#include <vector>

namespace qe::module { class Texture; }

class ModMinimap;
class TaskBalloonBase;

// How a number is drawn: right-aligned in `digitCount` cells.
struct DigitLayout {
    qe::s32 x = 0;  // top left of the leftmost cell
    qe::s32 y = 0;
    qe::s32 width = 32;  // of one digit
    qe::s32 height = 32;
    qe::ColorFloat color;
    qe::s32 layer = 0;
    qe::s32 spacing = 32;     // step between neighbouring cells
    qe::s32 digitCount = 1;   // clamped to 1..MaxDigits when drawn
    qe::s32 zeroFill = 0;     // leading zeros drawn when set

    static constexpr qe::s32 kMaxDigits = 20;
};

struct HitCounter {
    qe::s32 count = 0;      // hits of the current combo
    qe::s32 lastCount = 0;  // count at the previous update
    qe::f32 timer = 0.0f;   // seconds since the last new hit
    qe::f32 hold = 5.0f;    // seconds the counter stays up

    bool isActive() const { return hold > timer && count != 0; }
};

struct BalloonSize {
    qe::s32 width = 0;
    qe::s32 height = 0;
};

namespace hud {

// The settings every HUD sprite uses: a 2D sprite batch on pass 5 with
// blend 1 and the state {1, 0, 1.0}. 0 for a null texture.
qe::screen::GraphHandle openSprite(qe::Object* texture);
// A sprite from a texture file relative to the resource root; 0 when the
// file is missing.
qe::screen::GraphHandle openSpriteFromFile(const char* path);
// The same for the system's own sprites: a missing texture is reported here,
// once, and the handle of 0 is then never drawn.
qe::screen::GraphHandle openSpriteReported(const char* path);
// One sprite; a handle of 0 draws nothing.
qe::b32 drawSprite(qe::screen::GraphHandle handle, qe::s32 layer, qe::s32 x, qe::s32 y, qe::s32 w, qe::s32 h,
                   qe::f32 u, qe::f32 v, qe::f32 uw, qe::f32 vh, const qe::ColorFloat& color);
// A pixel coordinate computed in 64 bits, kept well inside int32.
qe::s32 clampPixel(qe::s64 value);
// Truncated toward zero; values beyond int32 saturate and a NaN is 0 (a
// plain conversion would be undefined for them).
qe::s32 truncToInt(qe::f32 value);

}  // namespace hud

// Draws `value` in the digit atlas of `font` (4 x 4 cells); answers the
// result of the last sprite drawn (false when none was).
qe::b32 drawDigits(const DigitLayout& layout, qe::u64 value, qe::screen::GraphHandle font);
// drawDigits with the UI system's digit font 0 or 1; another index draws
// nothing and answers false.
qe::b32 drawDigitsWithFont(const DigitLayout& layout, qe::u64 value, qe::s32 fontIndex);

class SysUI : public qe::system::SystemBase, public qe::Singleton<SysUI> {
public:
    static constexpr qe::s32 kDigitFontCount = 2;
    static constexpr qe::s32 kSkillIconCount = 4;
    // The most frame blocks a balloon has along either side.
    static constexpr qe::s32 kMaxBalloonBlocks = 64;
    // Larger blocks or fonts are refused: nothing on a screen is that big.
    static constexpr qe::s32 kMaxBalloonBlockSize = 4096;
    static constexpr qe::s32 kMaxBalloonFontSize = 1024;

    SysUI();
    ~SysUI();

    qe::b32 init(const qe::EngineInitParams* params) override;
    void term() override;
    void update() override;
    void lateUpdate() override;
    void render() override;

    // --- hit counter -----------------------------------------------------
    // One more hit landed by the player; answers the count.
    qe::s32 addHit();
    // The count while the counter is up, else 0.
    qe::s32 getActiveHitCount() const;
    qe::b32 isHitCounterActive() const { return hitCounter_.isActive(); }
    // The counter stays up at most `seconds` more.
    void cutHitCounter(qe::f32 seconds);
    const HitCounter& getHitCounter() const { return hitCounter_; }

    // --- score display ---------------------------------------------------
    // New target; the step toward it follows from the displayed score.
    void setScoreTarget(qe::s64 score);
    // Displayed and target both `score`, step 0: the display does not count.
    void presetScore(qe::s64 score);

    qe::s64 scoreTarget = 0;
    qe::s64 scoreDisplayed = 0;
    qe::s64 scoreStep = 0;

    // --- number pop-ups and balloons -------------------------------------
    // A rising number on task list 1; answers its id (from 1, never reused).
    qe::s32 issueDigitSign(qe::s32 value, qe::f32 time, qe::f32 fadeTime, qe::f32 rise, const DigitLayout& layout);
    // A speech balloon on task list 1 with the current fade and message
    // speed settings; title may be null; face -1 = none.
    qe::s32 issueBalloon(const char* text, const char* title, qe::s32 face, const BalloonParam& param,
                         qe::f32 displayTime);
    // Kills the sign of the id; false for an id not registered.
    qe::b32 killBalloon(qe::s32 id);
    void killAllBalloons();
    // The registered sign when it is still alive, else null.
    TaskBalloonBase* getBalloon(qe::s32 id) const;

    // Settings scripts read and change; used by the next issueBalloon.
    qe::f32 balloonFadeIn = 0.05f;
    qe::f32 balloonFadeOut = 0.05f;
    qe::f32 balloonMessageSpeed = 0.3f;

    // --- face icons --------------------------------------------------------
    // The icon of the face id (its low four bits cleared), or null.
    qe::module::Texture* getFaceIcon(qe::s32 faceId) const;
    // False for a negative key, a key already present or a missing texture.
    qe::b32 registerFaceIcon(qe::s32 key, const char* path);

    // --- skill icons ---------------------------------------------------------
    void drawSkillFrame(const qe::ColorFloat& color, qe::s32 layer, qe::s32 x, qe::s32 y, qe::s32 width,
                        qe::s32 height);
    // Icon 0..3 of the 2 x 2 sheet; another index draws nothing (false).
    qe::b32 drawSkillIcon(const qe::ColorFloat& color, qe::s32 icon, qe::s32 layer, qe::s32 x, qe::s32 y,
                          qe::s32 width, qe::s32 height);

    // --- mini map ------------------------------------------------------------
    qe::b32 loadMinimap(const char* path, qe::f32 xMin, qe::f32 xMax, qe::f32 zMin, qe::f32 zMax);
    void setMinimapParam(const qe::Point2& pos, qe::s32 width, qe::s32 height, qe::f32 range);
    void setMinimapColor(const qe::ColorFloat& color);
    void activateMinimap(qe::b32 shown);
    ModMinimap* getMinimap() const { return minimap_; }

    // --- digits and balloons ---------------------------------------------------
    // Digit font 0 (score, pop-ups) or 1 (hit sign); 0 for another index.
    qe::screen::GraphHandle getDigitFont(qe::s32 index) const;
    // Lays out and draws one balloon; answers its size in pixels, (0, 0)
    // for a balloon that cannot be laid out.
    BalloonSize drawBalloon(const BalloonParam& param, const char* text, const char* title, qe::s32 faceId);
    // The hit sign at (x0, y0) while the counter is up.
    void drawHitSign(qe::s32 x0, qe::s32 y0);

    // --- the main player -------------------------------------------------------
    // The player character the HUD follows; held weakly, empty until one exists.
    void setMainPlayer(qe::task::Locater* player) { mainPlayer_.reset(player); }
    qe::task::Locater* getMainPlayer() const { return mainPlayer_.get(); }

    // The system's fixed sprites (0 for one whose texture is missing).
    enum class Sprite { BalloonFrame, SkillIcons, SkillFrame, ScoreLabel, Difficulty, ScoreBonus, SkillBonus };
    qe::screen::GraphHandle getSprite(Sprite which) const;

    // Signs registered and not yet dropped (live or not).
    std::size_t signCount() const { return signs_.size(); }

private:
    qe::s32 registerSign(TaskBalloonBase* sign);
    void openHudSprites();
    void closeHudSprites();
    void updateHitCounter();
    void updateScoreDisplay();
    void renderPlayerPanels();
    void renderBonusPanel(const char* const thresholds[4], const char* xName, const char* yName,
                          const char* widthName, qe::screen::GraphHandle sprite);
    bool balloonAccepted(const BalloonParam& param) const;
    void drawBalloonFrame(const BalloonParam& param, qe::s64 originX, qe::s64 originY, qe::s32 cols,
                          qe::s32 rows) const;
    void drawFaceIcon(qe::s32 faceId, qe::s32 x, qe::s32 y, qe::s32 layer) const;

    qe::screen::GraphHandle balloonFrame_ = 0;
    std::map<qe::s32, qe::WeakRef<TaskBalloonBase>> signs_;
    qe::s32 nextId_ = 0;
    std::map<qe::s32, qe::module::Texture*> faceIcons_;  // one reference each
    std::vector<qe::screen::GraphHandle> digitFonts_;
    qe::screen::GraphHandle skillIcons_ = 0;
    qe::screen::GraphHandle skillFrame_ = 0;
    qe::screen::GraphHandle scoreLabel_ = 0;
    qe::screen::GraphHandle difficulty_ = 0;
    qe::screen::GraphHandle scoreBonus_ = 0;
    qe::screen::GraphHandle skillBonus_ = 0;
    HitCounter hitCounter_;
    ModMinimap* minimap_ = nullptr;  // owned
    qe::WeakRef<qe::task::Locater> mainPlayer_;
    mutable qe::u32 reportedBalloonFaults_ = 0;  // one report per kind of refused balloon
};
