// Post-filter parameter records and the tone-map task's exchange with the
// filter system: every word's default, the per-frame publication and the
// read-back, the reset button and the panel.
#include "qeCamera.h"
#include "qeCommandBuffer.h"
#include "qeCommandPump.h"
#include "qeDebug.h"
#include "qeFilterSystem.h"
#include "qeRenderRequest.h"
#include "qeFilterTask.h"
#include "qeGuiForm.h"
#include "qePostFilterParam.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

using namespace qe;
using namespace qe::render::post;

namespace {

// A word's expected value: a float, or an integer when isFloat is false.
struct Word {
    bool isFloat;
    f32 f;
    u32 u;
};
Word F(f32 value) { return {true, value, 0}; }
Word U(u32 value) { return {false, 0.0f, value}; }

// Default-constructs a P, copies its bytes into 32-bit words and compares word i with expected[i],
// reading it as a float where the entry is one. The local buffer holds 64 words, so a record
// checked this way must be at most 256 bytes.
template <class P>
void expectWords(const std::vector<Word>& expected, const char* name)
{
    const P record;
    // The size check comes first and ties the layout to the list: a record of N bytes needs
    // exactly N / 4 entries, so an added, removed or widened field fails here before any word is
    // compared.
    ASSERT_EQ(sizeof(P), expected.size() * 4) << name;
    u32 words[64];
    std::memcpy(words, &record, sizeof(P));
    for (size_t i = 0; i < expected.size(); ++i) {
        // Floats compare exactly, so each expected default must be the very literal the record
        // uses, such as 0.35f.
        if (expected[i].isFloat) EXPECT_EQ(std::bit_cast<f32>(words[i]), expected[i].f) << name << " word " << i;
        else EXPECT_EQ(words[i], expected[i].u) << name << " word " << i;
    }
}

TEST(FilterParam, EveryWordOfEveryRecordStartsAtItsDefault)
{
    // Four leading words shared by the tone map, glare, depth of field, height fog and depth fog
    // records: a 1, then three zeros. The ambient occlusion record starts with four zeros instead
    // and is listed whole.
    const Word head[] = {U(1), U(0), U(0), U(0)};
    std::vector<Word> tonemap(head, head + 4);
    // Tone map: 4 head words plus these 29 make 33 words, so ParamTonemap must be 132 bytes.
    for (Word w : {U(1), U(1), U(1), F(0.35f), F(0.005f), F(0.03f), F(1.0f), U(0), F(1.0f), F(0.0f), F(1.0f),
                   F(0.0f), F(0.1f), F(0.1f), F(2.0f), F(2.0f), U(0), U(0), U(0), U(0), F(1.0f), F(0.15f), F(0.5f),
                   F(0.1f), F(0.2f), F(0.02f), F(0.3f), F(1.0f), U(0)})
        tonemap.push_back(w);
    expectWords<ParamTonemap>(tonemap, "tone map");

    std::vector<Word> glare(head, head + 4);
    // Glare: 4 + 23 = 27 words, 108 bytes.
    for (Word w : {F(0.8f), F(0.25f), F(25.0f), U(0), F(-0.35f), F(0.15f), F(0.4f), F(0.2f), U(0), U(1), U(1),
                   F(0.85f), F(1.5f), F(1.0f), U(0), F(0.0f), U(3), U(1), F(1.0f), F(100.0f), U(2), F(0.5f), U(1)})
        glare.push_back(w);
    expectWords<ParamGlare>(glare, "glare");

    std::vector<Word> dof(head, head + 4);
    // Depth of field: 4 + 31 = 35 words, 140 bytes.
    for (Word w : {U(1), U(3), F(1.0f), F(20.0f), U(2), U(5), F(2.0f), F(40.0f), U(2), U(8), F(1.0f), F(30.0f),
                   U(1), U(1), U(1), U(0), F(8.0f), F(2000.0f), F(50.0f), F(2000.0f), F(50.0f), F(2000.0f), F(1.0f),
                   F(0.5f), U(0), U(0), U(1), U(1), F(0.4f), U(1), U(0)})
        dof.push_back(w);
    expectWords<ParamDOF>(dof, "depth of field");

    // Ambient occlusion: 20 words, 80 bytes, with no shared head.
    expectWords<ParamSSAO>({U(0), U(0), U(0), U(0), U(1), U(1), U(2), F(8.0f), F(20.0f), F(0.3f), F(40.0f),
                            F(20.0f), F(20.0f), U(0), U(1), U(0), F(0.0f), F(0.0f), F(0.0f), F(0.5f)},
                           "ambient occlusion");

    std::vector<Word> height(head, head + 4);
    // Height fog is 4 + 9 = 13 words and depth fog 4 + 7 = 11 words.
    for (Word w : {F(0.0f), F(0.0f), F(1.0f), F(1.0f), F(0.0f), F(2000.0f), F(0.0f), F(1.0f), U(0)})
        height.push_back(w);
    expectWords<ParamHeightFog>(height, "height fog");

    std::vector<Word> depth(head, head + 4);
    for (Word w : {F(1.0f), F(1.0f), F(1.0f), F(0.85f), F(2000.0f), F(8000.0f), U(1)}) depth.push_back(w);
    expectWords<ParamDepthFog>(depth, "depth fog");
}

TEST(FilterParam, ColoursInterpolatePerComponent)
{
    // At 0.25 each channel moves a quarter of the way. So r goes 0 to 1 and gives 0.25, g goes 1
    // to 0 and gives 0.75, b stays 0.5 and a goes 1 to 0 and gives 0.75.
    const ColorFloat c = interpolateColor(ColorFloat(0.0f, 1.0f, 0.5f, 1.0f), ColorFloat(1.0f, 0.0f, 0.5f, 0.0f), 0.25f);
    EXPECT_FLOAT_EQ(c.r, 0.25f);
    EXPECT_FLOAT_EQ(c.g, 0.75f);
    EXPECT_FLOAT_EQ(c.b, 0.5f);
    EXPECT_FLOAT_EQ(c.a, 0.75f);
}

// Each test gets a fresh system::Filter and reads the tasks' publications back through it. The
// tasks are never handed this pointer.
class ToneMapTask : public ::testing::Test {
protected:
    void SetUp() override { filters = new system::Filter(); }
    void TearDown() override { delete filters; }
    system::Filter* filters = nullptr;
};

TEST_F(ToneMapTask, PublishesItsRecordAndDrawFlagEveryFrameAndClearsThemAtRelease)
{
    // Tasks are made with new and ended with release(), never delete. Release also withdraws what
    // the task published, as the last check shows.
    auto* task = new task::FilterTonemap();
    task->param.exposure = 0.7f;
    task->param.lumiAvgClampMax = 1.5f;
    // lateUpdate is the publishing step: the fields set just before are visible through getToneMap
    // right after the call.
    task->lateUpdate();
    EXPECT_TRUE(filters->isToneMapEnabled());
    EXPECT_EQ(filters->getToneMap().exposure, 0.7f);
    EXPECT_EQ(filters->getToneMap().lumiAvgClampMax, 1.5f);
    // Nothing measured yet: the readings stay -1.
    EXPECT_EQ(task->measuredAverage, -1.0f);
    EXPECT_EQ(task->adaptedMaximum, -1.0f);
    // A cleared draw flag switches the tone map off in the same frame.
    task->flags &= ~task::TaskBase::FlagRender;
    task->lateUpdate();
    EXPECT_FALSE(filters->isToneMapEnabled());
    task->flags |= task::TaskBase::FlagRender;
    task->lateUpdate();
    EXPECT_TRUE(filters->isToneMapEnabled());
    task->release();
    EXPECT_FALSE(filters->isToneMapEnabled());
}

// The main thread rewrites the blocks every frame while the render thread
// copies them: every copy is one whole record, never half of two. The writer
// goes on until the reader has copied many times, however they are scheduled.
TEST_F(ToneMapTask, BlocksAreNeverReadHalfWritten)
{
    // The writer stops at this many reads or after 60 seconds. Using a read count rather than a
    // duration gives the reader the same number of chances to catch a torn copy on fast and slow
    // machines.
    constexpr int WantedReads = 200000;
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    // Every publication sets three tone-map fields and two ambient occlusion fields to the same k.
    // A copy that mixes two publications therefore shows unequal fields within one record.
    const auto publish = [&](int k) {
        ParamTonemap toneMap;
        ParamSSAO ssao;
        toneMap.exposure = toneMap.gamma = toneMap.filmicWhiteScale = f32(k);
        ssao.intensity = ssao.filterStrength = f32(k);
        filters->publishToneMap(toneMap, 1);
        filters->publishSSAO(ssao);
    };
    // Published once before the writer starts. The reader's first copies then already hold equal
    // fields, rather than the filter system's starting values, which need not be equal.
    publish(0);
    std::thread writer([&] {
        const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // A relaxed load is enough here: the count only decides when to stop and carries no data
        // between the threads.
        for (int k = 1; reads.load(std::memory_order_relaxed) < WantedReads && std::chrono::steady_clock::now() < cap;
             ++k) {
            // k wraps at 2^20 so every value stays an exact f32 (integers up to 2^24 are). Equal
            // fields therefore still compare equal exactly.
            publish(k % (1 << 20));
        }
        // done is set whichever way the loop ends, including the time cap, so the reader's loop
        // always ends.
        done = true;
    });
    int torn = 0;
    while (!done) {
        const ParamTonemap toneMap = filters->getToneMap();
        const ParamSSAO ssao = filters->getSSAO();
        if (toneMap.exposure != toneMap.gamma || toneMap.gamma != toneMap.filmicWhiteScale) ++torn;
        if (ssao.intensity != ssao.filterStrength) ++torn;
        reads.fetch_add(1, std::memory_order_relaxed);
    }
    writer.join();
    // This fails if the 60-second cap stopped the writer before the reader reached its count.
    EXPECT_GE(reads.load(), WantedReads);
    EXPECT_EQ(torn, 0);
}

TEST_F(ToneMapTask, TheResetButtonRestoresGammaAndFilmicOnly)
{
    auto* task = new task::FilterTonemap();
    task->param.gamma = 2.2f;
    task->param.filmicA = 9.0f;
    task->param.filmicF = 9.0f;
    task->param.filmicWhiteScale = 3.0f;
    task->param.filmic = 1;
    task->param.exposure = 0.9f;
    task->param.lumiMaxClampMax = 4.0f;
    gui::FormInfo form;
    // The form is built after the fields are set, and the reset button is found by its label.
    task->buildForm(&form);
    gui::ElemClassCallBack* reset = nullptr;
    for (gui::Element* element : form.elements) {
        if (std::string(element->label) == "以下新規パラメータをリセット")
            reset = dynamic_cast<gui::ElemClassCallBack*>(element);
    }
    ASSERT_NE(reset, nullptr);
    // The element holds the method and both arguments, so calling method with them does what a
    // click does.
    reset->method(reset->firstArgument, reset->secondArgument);
    const ParamTonemap defaults;
    // Nine consecutive words starting at gamma are compared with a default record's. That span is
    // what the panel lists below the reset button: gamma, the filmic switch, values A to F and the
    // white scale.
    EXPECT_EQ(std::memcmp(&task->param.gamma, &defaults.gamma, 9 * 4), 0);
    // Exposure and the lMax upper limit sit above the reset button in the panel and keep the
    // values set earlier.
    EXPECT_EQ(task->param.exposure, 0.9f);
    EXPECT_EQ(task->param.lumiMaxClampMax, 4.0f);
    task->release();
}

TEST_F(ToneMapTask, PanelRowsInOrderWithTheAverageClampSliderUpToOne)
{
    auto* task = new task::FilterTonemap();
    gui::FormInfo form;
    task->buildForm(&form);
    // Labels are compared in full and in order, so adding, removing or moving a row fails. Index 8
    // is the ninth row, lAvg上限.
    const std::vector<std::string> expected = {
        "更新", "描画", "YCbCr色空間を利用", "露出", "暗順応速度", "明順応速度", "lAvg下限", "lMax下限", "lAvg上限",
        "lMax上限", "範囲限定利用", "限定半径", "以下新規パラメータをリセット", "ガンマ", "Filmicトーンマップ",
        "Filmic value A", "Filmic value B", "Filmic value C", "Filmic value D", "Filmic value E", "Filmic value F",
        "Filmic White Scale", "-------------------------", "輝度結果を取得するか(コスト増？)", "目標平均", "目標最大",
        "現在平均", "現在最大", "-------------------------"};
    std::vector<std::string> labels;
    for (const gui::Element* element : form.elements) labels.push_back(element->label);
    EXPECT_EQ(labels, expected);
    // The cast also checks the row's type: a slider of any other value type gives null and stops
    // the test.
    const auto* clamp = dynamic_cast<const gui::ElemSlider<float>*>(form.elements[8]);
    ASSERT_NE(clamp, nullptr);
    EXPECT_EQ(clamp->minimum, 0.0f);
    EXPECT_EQ(clamp->maximum, 1.0f);
    EXPECT_EQ(*clamp->value, 2.0f);  // the record's default lies above the slider's range
    task->release();
}

TEST(FilterTasks, DepthOfFieldFollowsItsDrawFlagAndPicksItsKey)
{
    auto* task = new task::FilterDOF();
    // Without beforeGlare the task's key is the after-glare one; setting it switches the key.
    EXPECT_EQ(task->requestKey(), kKeyDOFAfterGlare);
    task->beforeGlare = 1;
    EXPECT_EQ(task->requestKey(), kKeyDOFBeforeGlare);
    task->flags &= ~task::TaskBase::FlagRender;
    // lateUpdate copies the cleared draw flag into param.enable.
    task->lateUpdate();
    EXPECT_EQ(task->param.enable, 0);
    gui::FormInfo form;
    task->buildForm(&form);
    ASSERT_GT(form.elements.size(), 4u);
    // Rows 2 and 3 are a separator and the heading of the blur settings, right after the first two
    // rows.
    EXPECT_STREQ(form.elements[2]->label, "-------------------------");
    EXPECT_STREQ(form.elements[3]->label, "[ボケ率0.5の時のブラーパラメータ]");
    task->release();
}

// A filter whose load and draw do nothing, exposing its reference count so the test can watch each
// filter call take and give back one reference.
class CountingFilter : public ShaderFilter {
public:
    b32 load() override { return true; }
    b32 draw(module::Texture*, module::Texture*, const void*, render::View*) override { return true; }
    s32 references() const { return getRefCount(); }
};

TEST(FilterCalls, ACallHoldsItsFilterAndAFrozenCopyOfTheRecord)
{
    // The test opens a real frame before requesting: first a command pump with no waiting, then a
    // current camera, then begin.
    ASSERT_TRUE(render::CommandPump::instance().init(2, 64 * 1024, true));
    render::setNoWait(1);
    auto* camera = new task::Camera;
    camera->makeCurrent(0, 0);
    ASSERT_TRUE(render::begin());
    diag::Capture capture;
    auto* filter = new CountingFilter();
    ParamGlare glare;
    glare.bloomLuminance = 0.5f;
    FilterRequest* request = requestFilter(kStageGlare, kKeyGlare);
    ASSERT_NE(request, nullptr);
    for (int i = 0; i < 2; ++i) {
        // makeFilterCallback takes a reference, and addFilterCall moves it into the request and
        // empties the callback. Two calls give 1 from new plus 2, the 3 checked below.
        Callback callback = makeFilterCallback(filter);
        addFilterCall(request, callback, &glare);
        EXPECT_EQ(callback.object, nullptr);  // handed over
    }
    glare.bloomLuminance = 2.0f;  // after the request: not seen by the frame
    EXPECT_EQ(request->count, 2u);
    ASSERT_NE(request->tail, nullptr);
    // The request holds its own copy of the record, so the later change to 2.0 is not seen.
    EXPECT_EQ(static_cast<const ParamGlare*>(request->head->param)->bloomLuminance, 0.5f);
    EXPECT_EQ(filter->references(), 3);
    EXPECT_TRUE(capture.failedChecks().empty()) << capture.text();

    // Refusals: each releases the callback it was handed.
    Callback callback = makeFilterCallback(filter);
    addFilterCall(nullptr, callback, &glare);
    callback = makeFilterCallback(filter);
    addFilterCall<ParamGlare>(request, callback, nullptr);
    callback = makeFilterCallback(nullptr);
    addFilterCall(request, callback, &glare);
    // The null request and the null record give one message each. The third case, an empty
    // callback, accounts for the last two.
    EXPECT_EQ(capture.failedChecks(), (std::vector<std::string>{"arg == NULL", "arg==NULL", "無効なコールバック",
                                                               "無効なコールバック"}));
    // The count and references are unchanged after the three refusals: nothing was appended, and
    // each refused callback's reference was given back.
    EXPECT_EQ(request->count, 2u);
    EXPECT_EQ(filter->references(), 3);

    // The frame's end gives the calls' references back.
    render::end();
    // Once the fetched buffer is reset and the pump's buffers destroyed, only the reference from
    // new remains, and release ends it.
    render::CommandBuffer* buffer = render::CommandPump::instance().fetch();
    if (buffer) buffer->reset();
    render::CommandPump::instance().destroyBuffers();
    EXPECT_EQ(filter->references(), 1);
    filter->release();
    // No waiting and the current camera are undone so later tests start without them.
    render::setNoWait(0);
    camera->release();
}

}  // namespace
