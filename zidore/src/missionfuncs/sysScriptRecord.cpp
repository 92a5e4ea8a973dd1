/*
 * Binds the material, render, HUD and record blocks as script value classes: each register
 * function builds one SQClassDef, exposes fields with var (or varAs, which shows a field to
 * scripts as another script type such as Point or Vec2) and methods with func. Where an index or
 * count must be checked, a wrapper in the anonymous namespace stands between the script and the
 * record. checkScriptArgument reports the bad argument as the script's error, and the wrapper then
 * gives back a fallback without touching the record. The VM argument of each register function is
 * ignored; the order in which they run is set by the type table.
 */
#include "sysScriptRecord.h"

#include "SquirrelBindClass.h"
#include "SysStageRecord.h"
#include "TaskBalloonParam.h"
#include "TaskParticleParam.h"
#include "qeDebug.h"
#include "sysScriptError.h"
#include "qePostFilterParam.h"
#include "qeRenderTag.h"
#include "qeScreenParam.h"
#include "qeWaterParam.h"

using namespace script;
using qe::render::MaterialParam;
using qe::render::ParamWater;
using qe::render::post::ParamGlare;
using qe::render::post::ParamTonemap;
using qe::screen::GraphParam;
using qe::screen::GraphString;

namespace {

// The two texture-scroll entries of the material record.
bool isScrollIndex(qe::s32 index) { return checkScriptArgument(index == 0 || index == 1, "index over"); }

// Accumulates into the offset half of one scroll entry, components 2 and 3, matching TexScroll's
// layout of scale then offset. With delta (0.01, 0), each call moves U by a further 0.01, so a
// call every frame scrolls the texture steadily.
void scrollTexture(MaterialParam& param, qe::s32 index, const Vec2& delta)
{
    // An index other than 0 or 1 has already been reported to the script; returning here leaves
    // both entries unchanged.
    if (!isScrollIndex(index)) return;
    param.texScroll[index][2] += delta.x;
    param.texScroll[index][3] += delta.y;
}

// Unlike scrollTexture this replaces rather than adds: components 0 and 1 hold the UV scale.
void scaleTexture(MaterialParam& param, qe::s32 index, const Vec2& scale)
{
    if (!isScrollIndex(index)) return;
    param.texScroll[index][0] = scale.x;
    param.texScroll[index][1] = scale.y;
}

// The name accessors as scripts see them: an index or count out of range is
// the script's error, reported as such, with the record's own fallback.
qe::s32 getRecordName(StageRecord& record, qe::s32 index)
{
    // An out-of-range index is reported and read as 0 instead of reaching the record.
    if (!checkScriptArgument(StageRecord::isNameIndex(index), "over index")) return 0;
    return record.getName(index);
}

void setRecordName(StageRecord& record, qe::s32 index, qe::s32 code)
{
    // A rejected index writes nothing; the record's setName is only reached with an index that
    // passed the check.
    if (checkScriptArgument(StageRecord::isNameIndex(index), "over index")) record.setName(index, code);
}

qe::s32 getRecordNameCount(StageRecord& record)
{
    // Read straight from the field, which bypasses setNameCount's check, so a stored count outside
    // the valid range can show up here.
    const qe::s32 count = record.nameCount;
    // A bad stored count is reported and clamped for the script. A negative count such as -3 reads
    // as 0, and any count above the range reads as kNameLength.
    if (!checkScriptArgument(StageRecord::isNameCount(count), "size over")) return count < 0 ? 0 : StageRecord::kNameLength;
    return count;
}

void setRecordNameCount(StageRecord& record, qe::s32 count)
{
    // A rejected count leaves the record's count as it was.
    if (checkScriptArgument(StageRecord::isNameCount(count), "size over")) record.setNameCount(count);
}

}  // namespace

void registerScriptMaterialParam(HSQUIRRELVM)
{
    SQClassDef<MaterialParam> def("MaterialParam");
    // The two scroll helpers add range-checked access to the entries, while texScroll is also
    // exposed whole as a field below.
    def.func(&scrollTexture, "scrollTexture").func(&scaleTexture, "scaleTexture");
    def.var(&MaterialParam::diffuse, "diffuse")
        .var(&MaterialParam::ambient, "ambient")
        .var(&MaterialParam::specular, "specular")
        .var(&MaterialParam::emissive, "emissive")
        .var(&MaterialParam::shininess, "shininess")
        .var(&MaterialParam::priority, "priority")
        .var(&MaterialParam::blendOp, "blendOp")
        .var(&MaterialParam::normalFactor, "normalFactor")
        .var(&MaterialParam::texScroll, "texScroll")
        .var(&MaterialParam::mipBias, "mipBias");
}

void registerScriptTexScroll(HSQUIRRELVM)
{
    SQClassDef<TexScroll> def("TexScroll");
    // The script-side shape of one scroll entry; its tag group lets it stand where a Vec4 is
    // expected.
    def.var(&TexScroll::scale, "scale").var(&TexScroll::offset, "offset");
}

void registerScriptParamWater(HSQUIRRELVM)
{
    // Scripts also reach this class through Material.getParamWater, as a view into a live water
    // material, so writes through that view change the material itself.
    SQClassDef<ParamWater> def("ParamWater");
    def.var(&ParamWater::etaRatio, "etaRatio")
        .var(&ParamWater::refractPower, "refractPower")
        .var(&ParamWater::fresnelBias, "fresnelBias")
        .var(&ParamWater::fresnelScale, "fresnelScale")
        .var(&ParamWater::fresnelPower, "fresnelPower")
        .var(&ParamWater::colorWater, "colorWater")
        .var(&ParamWater::colorRange, "colorRange")
        .var(&ParamWater::_reflectionPower, "_reflectionPower")
        .var(&ParamWater::envRefWeight, "envRefWeight");
}

void registerScriptParamGlare(HSQUIRRELVM)
{
    SQClassDef<ParamGlare> def("ParamGlare");
    // setUseYCbCr is the block's own method, bound as it is; the tonemap block below binds its
    // namesake the same way.
    def.func(&ParamGlare::setUseYCbCr, "setUseYCbCr");
    def.var(&ParamGlare::extractThreshold, "extractThreshold")
        .var(&ParamGlare::bloomLuminance, "bloomLuminance")
        .var(&ParamGlare::gaussDispersion, "gaussDispersion")
        .var(&ParamGlare::bloomAbarrate, "bloomAbarrate");
}

void registerScriptParamTonemap(HSQUIRRELVM)
{
    SQClassDef<ParamTonemap> def("ParamTonemap");
    def.func(&ParamTonemap::setUseYCbCr, "setUseYCbCr");
    def.var(&ParamTonemap::exposure, "exposure")
        .var(&ParamTonemap::adaptationSpeedDown, "adaptationSpeedDown")
        .var(&ParamTonemap::adaptationSpeedUp, "adaptationSpeedUp")
        .var(&ParamTonemap::vignetteRadius, "vignetteRadius")
        .var(&ParamTonemap::lumiAvgClampMin, "lumiAvgClampMin")
        .var(&ParamTonemap::lumiMaxClampMin, "lumiMaxClampMin")
        .var(&ParamTonemap::lumiAvgClampMax, "lumiAvgClampMax")
        .var(&ParamTonemap::lumiMaxClampMax, "lumiMaxClampMax");
}

void registerScriptParamRandumParticle(HSQUIRRELVM)
{
    SQClassDef<ParamRandumParticle> def("ParamRandumParticle");
    def.var(&ParamRandumParticle::color0, "color0")
        .var(&ParamRandumParticle::color1, "color1")
        .var(&ParamRandumParticle::radius, "radius")
        .var(&ParamRandumParticle::atten, "atten")
        .var(&ParamRandumParticle::life0, "life0")
        .var(&ParamRandumParticle::life1, "life1")
        .var(&ParamRandumParticle::speed0, "speed0")
        .var(&ParamRandumParticle::speed1, "speed1")
        .var(&ParamRandumParticle::size0, "size0")
        .var(&ParamRandumParticle::size1, "size1");
}

void registerScriptGraphParam(HSQUIRRELVM)
{
    SQClassDef<GraphParam> def("GraphParam");
    // varAs presents pos as a Point, size as a Size and the UV and rotation-centre fields as Vec2,
    // so scripts build these with the shared value classes.
    def.varAs<Point>(&GraphParam::pos, "pos")
        .varAs<Size>(&GraphParam::size, "size")
        .varAs<Vec2>(&GraphParam::uvOffset, "uvOffset")
        .varAs<Vec2>(&GraphParam::uvSize, "uvSize")
        .var(&GraphParam::color, "color")
        .var(&GraphParam::rotation, "rotation")
        .varAs<Vec2>(&GraphParam::rotCenter, "rotCenter");
}

void registerScriptGraphString(HSQUIRRELVM)
{
    SQClassDef<GraphString> def("GraphString");
    def.varAs<Point>(&GraphString::pos, "pos")
        .var(&GraphString::fontBaseSize, "fontBaseSize")
        .varAs<Vec2>(&GraphString::pitchRatio, "pitchRatio")
        .var(&GraphString::color, "color")
        .var(&GraphString::pass, "pass")
        .var(&GraphString::blendOp, "blendOp")
        .varAs<Vec2>(&GraphString::scale, "scale")
        .var(&GraphString::rotation, "rotation")
        .varAs<Vec2>(&GraphString::rotCenter, "rotCenter");
}

void registerScriptBalloonParam(HSQUIRRELVM)
{
    SQClassDef<BalloonParam> def("BalloonParam");
    // Only pos goes through varAs; every other field is bound with its own type.
    def.varAs<Point>(&BalloonParam::pos, "pos")
        .var(&BalloonParam::colorFont, "colorFont")
        .var(&BalloonParam::colorFrame, "colorFrame")
        .var(&BalloonParam::colorTitle, "colorTitle")
        .var(&BalloonParam::baseLayer, "baseLayer")
        .var(&BalloonParam::sizeFont, "sizeFont")
        .var(&BalloonParam::sizeFrameBlock, "sizeFrameBlock")
        .var(&BalloonParam::balloonType, "balloonType")
        .var(&BalloonParam::balloonCardinal, "balloonCardinal")
        .var(&BalloonParam::tipType, "tipType")
        .var(&BalloonParam::balloonTipCardinal, "balloonTipCardinal")
        .var(&BalloonParam::progressString, "progressString");
}

void registerScriptStageRecord(HSQUIRRELVM)
{
    SQClassDef<StageRecord> def("StageRecord");
    // getScore and getSecond are the record's own methods, bound directly without wrappers.
    def.func(&StageRecord::getScore, "getScore").func(&StageRecord::getSecond, "getSecond");
    def.var(&StageRecord::missionID, "missionID")
        .var(&StageRecord::difficulty, "difficulty")
        .var(&StageRecord::maxHitCount, "maxHitCount")
        .var(&StageRecord::skillOrbCount, "skillOrbCount")
        .var(&StageRecord::damageEnemy, "damageEnemy")
        .var(&StageRecord::damagePlayer, "damagePlayer")
        .var(&StageRecord::deadCount, "deadCount")
        .var(&StageRecord::killCount, "killCount")
        .var(&StageRecord::fallCount, "fallCount")
        .var(&StageRecord::breakCount, "breakCount")
        .var(&StageRecord::level, "level");
    // The checked wrappers are registered under the record's plain method names, so script calls
    // to getName and the rest always pass through the range checks above.
    def.func(&getRecordName, "getName")
        .func(&setRecordName, "setName")
        .func(&getRecordNameCount, "getNameCount")
        .func(&setRecordNameCount, "setNameCount");
}
