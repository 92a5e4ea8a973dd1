/*
 * Script functions over the record singleton: starting, ending and saving stage records, rankings,
 * counts and score, each answering false, 0 or an empty record when the singleton is absent. The
 * total record is the running total or the saved sum, combined with the unkept losses and stamped
 * with the current time. A ranking entry goes to the script as an index that is resolved when it
 * is pushed. A score line is drawn by one pen in a fixed colour and layer, with each column at a
 * fixed offset from the line's x.
 */
#include "missionFuncsRecord.h"

#include "GameZo.h"
#include "SysRecord.h"
#include "SysUI.h"
#include "qeEffect.h"
#include "qeScreen.h"
#include "qeStringRender.h"

#include <algorithm>
#include <ctime>

SQInteger RankingEntryResult::pushResult(HSQUIRRELVM vm, const RankingEntryResult& result)
{
    // Only the index travels; the entry is looked up at push time.
    return pushRankingEntry(vm, result.index);
}

namespace globalFunc {

namespace {

SysRecord* records() { return SysRecord::getInstance(); }

// The total record: the running one with the saved ones before it, or every
// saved record below mission 1000, and the losses no record kept; end time now.
StageRecord totalRecord(const SysRecord& system)
{
    // While recording, the running total; otherwise every saved record below mission 1000.
    const StageRecord kept = system.isRecording() ? system.runningTotal() : system.sumRecordsBefore(1000);
    StageRecord total = StageRecord::combine(kept, system.unkeptLosses());
    // Wall-clock seconds, so the date column shows the day it was computed.
    total.endTime = static_cast<qe::s64>(std::time(nullptr));
    return total;
}

}  // namespace

bool IsRecording() { return records() && records()->isRecording(); }
bool BeginRecord(s32 missionId) { return records() && records()->beginStageRecord(missionId); }
bool EndRecord() { return records() && records()->endRecord(true); }
bool StopRecord() { return records() && records()->stopRecord(); }

bool SaveRecord() { return records() && records()->saveRecordFile(false); }

void ReloadRecord()
{
    if (records()) records()->loadRecordFile();
}

s32 GetRankingCount() { return records() ? records()->getRankingCount() : 0; }
// No check of the index or the system here; that happens when the result is pushed.
RankingEntryResult GetRanking(s32 index) { return RankingEntryResult{index}; }
s32 PushRanking(const StageRecord& record) { return records() ? records()->insertRanking(record) : 0; }

s32 PushRankingCurrent()
{
    SysRecord* system = records();
    if (!system) return 0;
    StageRecord total = totalRecord(*system);
    // An empty ranking has no newest entry: the record goes in unnamed.
    if (const StageRecord* newest = system->findNewestRanking()) {
        const s32 count = newest->getNameCount();
        total.setNameCount(count);
        for (s32 i = 0; i < count; ++i) total.setName(i, newest->getName(i));
    }
    return system->insertRanking(total);
}

bool SaveRanking() { return records() && records()->saveRankingFile(); }

bool IsExMode() { return records() && records()->getMode() == SysRecord::kExMode; }

void SetExMode(bool on)
{
    if (records()) records()->setExMode(on ? SysRecord::kExMode : SysRecord::kNormalMode);
}

void AddDeadCount()
{
    // Counts go straight into the current record.
    if (records()) records()->current.deadCount += 1;
}

void AddFallCount()
{
    if (records()) records()->current.fallCount += 1;
}

s32 GetRecordCount() { return records() ? records()->getRecordCount() : 0; }

void ClearRecord()
{
    if (records()) records()->clearRecords();
    if (SysUI* ui = SysUI::getInstance()) {
        // Target, shown value and step all go to zero, so the display neither shows nor moves
        // toward an old score.
        ui->scoreTarget = 0;
        ui->scoreDisplayed = 0;
        ui->scoreStep = 0;
    }
}

void JumpContinue()
{
    if (records()) records()->continueFromLastRecord();
}

void AddScore(s32 points)
{
    if (records()) records()->addScore(points);
}

void ResetHitCount()
{
    if (SysUI* ui = SysUI::getInstance()) ui->cutHitCounter(0.5f);
}

StageRecord GetTotalRecord() { return records() ? totalRecord(*records()) : StageRecord{}; }

// ---------------------------------------------------------------- the score line

namespace {

constexpr s32 kNamePlaces = StageRecord::kNameLength;
constexpr s32 kScoreDigits = 9;
constexpr s32 kBaseSize = 26;
constexpr s32 kScoreSize = 30;

// Text of one score line: its layer and colour, on pass 5 with blend 1.
class ScoreLinePen {
public:
    // Keeps a reference to the renderer, so the pen must not outlive it.
    ScoreLinePen(qe::system::StringRender& strings, s32 layer, const qe::ColorFloat& colour)
        : strings_(strings), layer_(layer), colour_(colour)
    {
    }

    void text(const char* text, qe::s64 x, qe::s64 y) const
    {
        static constexpr qe::f32 kPitch[2] = {0.1f, 0.0f};
        qe::screen::GraphSize size;
        strings_.drawString(text, layer_, kBaseSize, kPitch, colour_, 5, 1, -1.0f, false, hud::clampPixel(x),
                            hud::clampPixel(y), kScale, size);
    }
    void character(s32 code, qe::s64 x, qe::s64 y, s32 baseSize = kBaseSize) const
    {
        strings_.drawChar(code, layer_, static_cast<qe::u32>(baseSize), colour_, 5, 1, kScale, false, 0.0f,
                          kRotCenter, hud::clampPixel(x), hud::clampPixel(y));
    }
    // Two digits, units at x and tens 14 to the left; "--" for a negative value.
    void twoDigits(s32 value, qe::s64 x, qe::s64 y) const
    {
        if (value < 0) {
            character('-', x, y);
            character('-', x - 14, y);
            return;
        }
        // Only the last two digits show: 123 draws as 23.
        character('0' + value % 10, x, y);
        character('0' + value / 10 % 10, x - 14, y);
    }

private:
    static constexpr qe::f32 kScale[2] = {1.0f, 1.0f};
    static constexpr qe::f32 kRotCenter[2] = {0.5f, 0.5f};

    qe::system::StringRender& strings_;
    s32 layer_;
    qe::ColorFloat colour_;
};

// Place 0 sits at x+40 and each place is 18 to the right, so place 3 is at x+94.
qe::s64 namePlaceX(qe::s64 x, s32 place) { return x + 40 + 18 * place; }

void drawName(const ScoreLinePen& pen, bool hasRecord, const StageRecord& record, qe::s64 x, qe::s64 y)
{
    if (!hasRecord) {
        for (s32 place = 0; place < kNamePlaces; ++place) pen.character('-', namePlaceX(x, place), y);
        return;
    }
    const s32 count = record.getNameCount();
    // Only the filled places are drawn; the rest stay blank.
    for (s32 place = 0; place < count; ++place) pen.character(record.getName(place), namePlaceX(x, place), y);
}

// The cursor picture under the edited place, and a blinking "_" on it.
void drawCursor(const ScoreLinePen& pen, s32 cursor, qe::screen::GraphHandle handle, s32 layer, float alpha,
                qe::s64 x, qe::s64 y)
{
    // Only the eight places can hold the cursor.
    if (cursor < 0 || cursor >= kNamePlaces || handle == 0) return;
    const qe::s64 placeX = namePlaceX(x, cursor);
    qe::system::Screen* screen = qe::system::Screen::getInstance();
    // The picture is drawn only for a 2D sprite handle whose batch the screen knows, one layer
    // under the text but not below the minimum priority.
    if (screen && qe::screen::getHandleEffectType(handle) == qe::render::effect::Effect2DSprite &&
        screen->findBatch(handle)) {
        qe::screen::GraphParam param;
        param.pos = {hud::clampPixel(placeX - 4), hud::clampPixel(y)};
        param.size = {20, 24};
        param.color = qe::ColorFloat(1.0f, 1.0f, 1.0f, alpha * 0.5f);
        screen->drawGraph(handle, std::max(layer - 1, qe::screen::kMinPriority), param);
    }
    const auto* game = dynamic_cast<const qe::system::GameZo*>(qe::system::Game::getInstance());
    // Blinks every 15 counts: counts 15 to 29 show the "_" and counts 30 to 44 hide it.
    if (game && (game->lateUpdateCount / 15) % 2 == 1) pen.character('_', placeX, y);
}

void drawScore(const ScoreLinePen& pen, bool hasRecord, const StageRecord& record, qe::s64 x, qe::s64 y)
{
    // Leading zeros; digits above the ninth are not shown.
    qe::u64 rest = hasRecord ? static_cast<qe::u64>(record.score) : 0u;
    // Digits go right to left from x+350, 18 apart: 1234 draws as 000001234.
    for (s32 i = 0; i < kScoreDigits; ++i, rest /= 10) {
        pen.character('0' + static_cast<s32>(rest % 10), x + 350 - 18 * i, y, kScoreSize);
    }
}

// Year, month and day of the end time, local time; dashes without a record
// or for a time the calendar cannot show.
void drawDate(const ScoreLinePen& pen, bool hasRecord, const StageRecord& record, qe::s64 x, qe::s64 y)
{
    s32 fields[3] = {-1, -1, -1};
    std::tm local{};
    const std::time_t end = static_cast<std::time_t>(record.endTime);
    // A failed conversion leaves -1, which twoDigits draws as dashes.
    if (hasRecord && localtime_r(&end, &local)) {
        // The double modulo keeps the year in 0..99, so tm_year -5 gives 95, not -5.
        fields[0] = ((local.tm_year % 100) + 100) % 100;
        fields[1] = local.tm_mon + 1;
        fields[2] = local.tm_mday;
    }
    for (s32 i = 0; i < 3; ++i) {
        // Fields sit at x+400, x+440 and x+480, with a slash 12 to the right of the first two.
        const qe::s64 fieldX = x + 400 + 40 * i;
        pen.twoDigits(fields[i], fieldX, y);
        if (i < 2) pen.character('/', fieldX + 12, y);
    }
}

void drawDifficulty(const ScoreLinePen& pen, bool hasRecord, const StageRecord& record, qe::s64 x, qe::s64 y)
{
    static const char* const kNames[3] = {"Easy", "Normal", "Hard"};
    // Clamped, so any difficulty outside 0..2 shows Easy or Hard instead of reading past the
    // table.
    pen.text(hasRecord ? kNames[std::clamp(record.difficulty, 0, 2)] : "-----", x + 530, y);
}

}  // namespace

void _drawScoreLine(const char* label, bool hasRecord, const StageRecord& record, const script::Point& pos,
                    s32 layer, f32 alpha, s32 cursor, const script::S64& cursorHandle)
{
    qe::system::StringRender* strings = qe::system::StringRender::getInstance();
    const qe::system::Screen* screen = qe::system::Screen::getInstance();
    // Draws only while the screen is drawing.
    if (!strings || !screen || !screen->isDrawing()) return;
    // White lines, and yellow (blue 0) while a cursor is edited.
    const ScoreLinePen pen(*strings, layer, qe::ColorFloat(1.0f, 1.0f, cursor < 0 ? 1.0f : 0.0f, alpha));
    const qe::s64 x = pos.x;
    const qe::s64 y = pos.y;
    // A null label draws as empty text.
    pen.text(label ? label : "", x, y);
    drawName(pen, hasRecord, record, x, y);
    drawCursor(pen, cursor, cursorHandle.value, layer, alpha, x, y);
    drawScore(pen, hasRecord, record, x, y);
    drawDate(pen, hasRecord, record, x, y);
    drawDifficulty(pen, hasRecord, record, x, y);
}

}  // namespace globalFunc
