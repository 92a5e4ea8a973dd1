// The filter tasks and their debug panels.
#include "qeFilterTask.h"

#include "qeFilterSystem.h"
#include "qeForm.h"
#include "qePostFilter.h"
#include "qeRender.h"
#include "qeRenderMesh.h"

namespace qe::task {

namespace {

constexpr const char* Rule = "-------------------------";

// A labelless string element used as a separator line.
void addRule(gui::FormInfo* form) { gui::addElemCSTR(form, "", Rule); }

void addFloat(gui::FormInfo* form, f32* value, const char* label) { gui::addElemValue<float>(form, value, label, 0); }

void addUnsigned(gui::FormInfo* form, u32* value, const char* label)
{
    gui::addElemValue<unsigned int>(form, value, label, 0);
}

void addSlider(gui::FormInfo* form, f32* value, f32 minimum, f32 maximum, f32 step, const char* label)
{
    gui::addElemSlider<float>(form, value, minimum, maximum, step, label, 0);
}

void addBool(gui::FormInfo* form, b32* value, const char* label) { gui::addElemBool(form, value, label, 0); }

// Frames one blur group between two separator lines; only the blend-texture group passes
// withDispersion and shows the dispersion field.
void addBlurGroupElements(gui::FormInfo* form, const char* label, render::post::DofBlurGroup& group,
                          bool withDispersion)
{
    addRule(form);
    gui::addElemCSTR(form, "", label);
    gui::addElemValue<int>(form, &group.level, "縮小バッファレベル(0-3)", 0);
    gui::addElemValue<int>(form, &group.diameter, "ブラー径", 0);
    if (withDispersion) addFloat(form, &group.dispersion, "ブラー拡散度");
    addSlider(form, &group.pitch, 0.0f, 3.0f, 0.001f, "ピッチ");
    addRule(form);
}

}  // namespace

// --- tone map -------------------------------------------------------------------------

void FilterTonemap::onFinalRelease()
{
    // Turns off the tone map and luminance read-back in the filter system, so the chain stops
    // measuring once this task is gone, before the base release runs.
    if (system::Filter* filters = system::Filter::getInstance()) {
        filters->setToneMapEnabled(0);
        filters->setLuminanceReadBack(0);
    }
    TaskFilterT::onFinalRelease();
}

void FilterTonemap::lateUpdate()
{
    // Publishes every frame, and the enabled flag follows isRenderEnable, so disabling the task
    // stops the tone map at the next frame's snapshot.
    TaskBase::lateUpdate();
    system::Filter* filters = system::Filter::getInstance();
    if (!filters) return;
    filters->publishToneMap(param, isRenderEnable());
    filters->setLuminanceReadBack(readBack);
    // The readings come from the shader system, or a default block when it is absent, and they
    // overwrite the four display fields each frame, so edits to those fields in the form do not
    // last.
    const render::post::LuminanceReadings readings = filters->getLuminanceReadings();
    measuredAverage = readings.measured.average;
    measuredMaximum = readings.measured.maximum;
    adaptedAverage = readings.adapted.average;
    adaptedMaximum = readings.adapted.maximum;
}

void FilterTonemap::resetNewParams(int, int)
{
    // A default-constructed block supplies the values; only gamma and the filmic fields are reset,
    // and the fields listed above the reset button keep their edits.
    const render::post::ParamTonemap defaults;
    param.gamma = defaults.gamma;
    param.filmicA = defaults.filmicA;
    param.filmicB = defaults.filmicB;
    param.filmicC = defaults.filmicC;
    param.filmicD = defaults.filmicD;
    param.filmicE = defaults.filmicE;
    param.filmicF = defaults.filmicF;
    param.filmicWhiteScale = defaults.filmicWhiteScale;
    param.filmic = defaults.filmic;
}

void FilterTonemap::buildForm(gui::FormInfo* form)
{
    TaskBase::buildForm(form);
    buildTonemapForm(form, *this);
}

void buildTonemapForm(gui::FormInfo* form, FilterTonemap& task)
{
    render::post::ParamTonemap& p = task.param;
    addBool(form, &p.useYCbCr, "YCbCr色空間を利用");
    addSlider(form, &p.exposure, 0.0f, 1.0f, 0.001f, "露出");
    addSlider(form, &p.adaptationSpeedDown, 0.0f, 0.05f, 0.0001f, "暗順応速度");
    addSlider(form, &p.adaptationSpeedUp, 0.0f, 0.05f, 0.0001f, "明順応速度");
    addSlider(form, &p.lumiAvgClampMin, 0.0f, 1.0f, 0.001f, "lAvg下限");
    addSlider(form, &p.lumiMaxClampMin, 0.0f, 1.0f, 0.001f, "lMax下限");
    // The slider's range stops at 1 below the record's default of 2.
    addSlider(form, &p.lumiAvgClampMax, 0.0f, 1.0f, 0.001f, "lAvg上限");
    addFloat(form, &p.lumiMaxClampMax, "lMax上限");
    addBool(form, &p.limitedMetering, "範囲限定利用");
    addSlider(form, &p.vignetteRadius, 0.25f, 1.25f, 0.001f, "限定半径");
    // The button calls resetNewParams on this task with the two zeros as its ints.
    gui::addElemClassCallBack(form, &task, &FilterTonemap::resetNewParams, 0, 0, "以下新規パラメータをリセット");
    addFloat(form, &p.gamma, "ガンマ");
    addBool(form, &p.filmic, "Filmicトーンマップ");
    addFloat(form, &p.filmicA, "Filmic value A");
    addFloat(form, &p.filmicB, "Filmic value B");
    addFloat(form, &p.filmicC, "Filmic value C");
    addFloat(form, &p.filmicD, "Filmic value D");
    addFloat(form, &p.filmicE, "Filmic value E");
    addFloat(form, &p.filmicF, "Filmic value F");
    addFloat(form, &p.filmicWhiteScale, "Filmic White Scale");
    addRule(form);
    // Pushed to the filter system in lateUpdate, which turns the reading of luminance results on
    // or off.
    addBool(form, &task.readBack, "輝度結果を取得するか(コスト増？)");
    addFloat(form, &task.measuredAverage, "目標平均");
    addFloat(form, &task.measuredMaximum, "目標最大");
    addFloat(form, &task.adaptedAverage, "現在平均");
    addFloat(form, &task.adaptedMaximum, "現在最大");
    addRule(form);
}

// --- glare ----------------------------------------------------------------------------

void FilterGlare::render() { render::post::requestGlare(param); }

void FilterGlare::buildForm(gui::FormInfo* form)
{
    TaskBase::buildForm(form);
    buildGlareForm(form, param);
}

void buildGlareForm(gui::FormInfo* form, render::post::ParamGlare& p)
{
    addBool(form, &p.bloomEnable, "ブルーム有効");
    addSlider(form, &p.extractThreshold, 0.0f, 1.5f, 0.001f, "ブルーム抽出閾値");
    addSlider(form, &p.bloomLuminance, 0.0f, 2.5f, 0.001f, "ブルーム輝度");
    addSlider(form, &p.gaussDispersion, 1.0f, 50.0f, 0.01f, "ブラー分散強度");
    // The first three floats from bloomAbarrate.r are edited as one vector, and the fourth (a)
    // gets its own slider.
    gui::addElemVector3(form, &p.bloomAbarrate.r, "色収差", 0);
    addSlider(form, &p.bloomAbarrate.a, 0.0f, 0.3f, 0.001f, "色収差全体強さ");
    addBool(form, &p.subtractExtract, "減算による輝度抽出");
    addRule(form);
    addBool(form, &p.crossEnable, "クロス有効");
    addUnsigned(form, &p.crossLines, "クロスライン数");
    addFloat(form, &p.crossAngle, "クロス回転角");
    addFloat(form, &p.crossThreshold, "クロス抽出閾値");
    addFloat(form, &p.crossSampleInterval, "クロスサンプル間隔");
    addUnsigned(form, &p.crossSamples, "クロスサンプル回数");
    addUnsigned(form, &p.crossStretchCount, "クロス引き伸ばし回数");
    addFloat(form, &p.crossPreBlur, "事前ボカシ");
    addFloat(form, &p.crossStretchStrength, "引き伸ばし強度");
    addFloat(form, &p.crossLuminance, "クロス輝度");
    addUnsigned(form, &p.crossLevel, "バッファ縮小レベル");
    addFloat(form, &p.crossColorDiffusion, "色拡散の強さ");
}

// --- depth of field -------------------------------------------------------------------

void FilterDOF::lateUpdate()
{
    TaskBase::lateUpdate();
    // The DOF block's enable flag mirrors the task's render state every frame.
    param.enable = isRenderEnable() ? 1 : 0;
}

s32 FilterDOF::requestKey() const
{
    // The key places the DOF request before or after the glare.
    return beforeGlare ? render::post::kKeyDOFBeforeGlare : render::post::kKeyDOFAfterGlare;
}

void FilterDOF::render()
{
    // Below shader model 3 no DOF request is made.
    if (render::getEffectiveShaderModel() >= 3) render::post::requestDOF(requestKey(), param);
}

void FilterDOF::buildForm(gui::FormInfo* form)
{
    TaskBase::buildForm(form);
    buildDOFForm(form, param, beforeGlare);
}

void buildDOFForm(gui::FormInfo* form, render::post::ParamDOF& p, b32& beforeGlare)
{
    addBlurGroupElements(form, "[ボケ率0.5の時のブラーパラメータ]", p.halfBlur, false);
    addBlurGroupElements(form, "[ボケ率1.0の時のブラーパラメータ]", p.fullBlur, false);
    addBlurGroupElements(form, "[ブレンドテクスチャのブラーパラメータ]", p.blendBlur, true);
    addSlider(form, &p.frontBlurDiameter, 0.0f, 50.0f, 0.5f, "前ボケ径");
    addBool(form, &p.useBlendMap, "ブレンドマップ使用");
    addFloat(form, &p.frontBlurStart, "前ボケ始め");
    addFloat(form, &p.backBlurStart, "後ボケ始め");
    addFloat(form, &p.backBlurMax, "後ボケ最大");
    addSlider(form, &p.frontBlurStrength, 0.0f, 1.5f, 0.01f, "前ボケ強度");
    addSlider(form, &p.backBlurStrength, 0.0f, 1.5f, 0.01f, "奥ボケ強度");
    addBool(form, &p.useApertureShape, "絞り形状を使用する");
    addFloat(form, &p.apertureEmphasis, "絞り形状強調");
    addBool(form, &p.circleAperture, "使用形状=円");
    addBool(form, &p.debugView, "デバッグ表示");
    addBool(form, &beforeGlare, "グレアより前に描画");
    addBool(form, &p.highQuality, "HQモード(激重)");
}

// --- fogs -----------------------------------------------------------------------------

b32 canDrawFog()
{
    const render::DeviceCaps caps = render::getDeviceCaps();
    // Fog needs a readable depth buffer, or shader model 3 with two or more simultaneous targets:
    // for example, model 3 with one target and no readable depth gives false.
    return caps.readableDepth || (render::getEffectiveShaderModel() >= 3 && caps.simultaneousRenderTargets >= 2);
}

void FilterHeightFog::render()
{
    // When fog cannot be drawn, the request is dropped without a report.
    if (canDrawFog()) render::post::requestHeightFog(param);
}

void FilterHeightFog::buildForm(gui::FormInfo* form)
{
    TaskBase::buildForm(form);
    gui::addElemVector3(form, &param.fogColor.r, "フォグ色", 0);
    addFloat(form, &param.baseY, "基準Y位置");
    addFloat(form, &param.densityWidthY, "最大濃度のY幅");
    addSlider(form, &param.minDensity, 0.0f, 1.0f, 0.001f, "最小濃度");
    addSlider(form, &param.maxDensity, 0.0f, 1.0f, 0.001f, "最大濃度");
    addBool(form, &param.cutOff, "範囲外を打ち切るか");
}

void FilterDepthFog::render()
{
    if (canDrawFog()) render::post::requestDepthFog(param);
}

void FilterDepthFog::buildForm(gui::FormInfo* form)
{
    TaskBase::buildForm(form);
    // The three floats starting at fogColor.x are edited as one colour.
    gui::addElemVector3(form, &param.fogColor.x, "フォグ色", 0);
    addSlider(form, &param.density, 0.0f, 1.0f, 0.001f, "フォグ濃度");
    addFloat(form, &param.fogStart, "フォグ開始距離");
    addFloat(form, &param.fogWidth, "フォグ適用幅");
    addBool(form, &param.distanceFog, "距離フォグ");
}

// --- ambient occlusion ----------------------------------------------------------------

void buildSSAOForm(gui::FormInfo* form, render::post::ParamSSAO& p)
{
    // The blur variance is blurStrength divided by 2 to the power of this level, masked to 31: a
    // strength of 4 at level 2 gives a variance of 1.
    addUnsigned(form, &p.reductionLevel, "縮小レベル");
    addBool(form, &p.useNormal, "法線有効");
    // Values above 3 run as 3 through ShaderSSAO::qualityPass.
    addUnsigned(form, &p.quality, "品質(min:0,max:3)");
    addFloat(form, &p.intensity, "強度");
    addSlider(form, &p.detectAngle, 0.0f, 90.0f, 0.5f, "検出角度(degree)");
    addSlider(form, &p.detectDistanceMin, 0.05f, 5.0f, 0.01f, "検出距離(min)");
    addSlider(form, &p.detectDistanceMax, 0.0f, 100.0f, 1.0f, "検出距離(max)");
    addSlider(form, &p.normalStrength, 0.0f, 80.0f, 0.5f, "法線強度");
    addFloat(form, &p.blurStrength, "ブラー強度");
    addBool(form, &p.lightAO, "個別ライトへのAO適用を許可する");
    addBool(form, &p.filterEnable, "フィルタ有効");
    addBool(form, &p.subtractive, "減算フィルタ(offの場合乗算)");
    // The filter matrix carries this colour in elements 12 to 14.
    gui::addElemVector3(form, &p.filterColor.x, "フィルタ色", 0);
    addSlider(form, &p.filterStrength, 0.0f, 2.0f, 0.001f, "フィルタ強度");
}

}  // namespace qe::task
