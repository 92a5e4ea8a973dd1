// Filter tasks: one task per filter kind holds that filter's parameter record
// and hands it to the renderer every frame (the tone map through the filter
// system, the others as post-filter requests), with a debug panel of one
// element per parameter.
#pragma once

#include "qePostFilterParam.h"
#include "qeTask.h"

namespace qe::task {

class TaskFilterBase : public TaskBase {
public:
    TaskFilterBase() = default;
};

template <class P>
class TaskFilterT : public TaskFilterBase {
public:
    using Param = P;
    P param;
};

class FilterTonemap : public TaskFilterT<render::post::ParamTonemap> {
public:
    // Clears the filter system's tone map and its luminance read-back.
    void onFinalRelease() override;
    // Publishes the record and the draw flag, exchanges the read-back.
    void lateUpdate() override;
    void buildForm(gui::FormInfo* form) override;

    // Puts gamma and the filmic curve back to the record's defaults.
    void resetNewParams(int, int);

    b32 readBack = 0;
    f32 measuredAverage = -1.0f;
    f32 measuredMaximum = -1.0f;
    f32 adaptedAverage = -1.0f;
    f32 adaptedMaximum = -1.0f;
};

class FilterGlare : public TaskFilterT<render::post::ParamGlare> {
public:
    void render() override;
    void buildForm(gui::FormInfo* form) override;
};

class FilterDOF : public TaskFilterT<render::post::ParamDOF> {
public:
    // The record's enable word follows the draw flag.
    void lateUpdate() override;
    void render() override;
    void buildForm(gui::FormInfo* form) override;

    // The request's order key: before or after the glare.
    s32 requestKey() const;

    b32 beforeGlare = 0;
};

class FilterHeightFog : public TaskFilterT<render::post::ParamHeightFog> {
public:
    void render() override;
    void buildForm(gui::FormInfo* form) override;
};

class FilterDepthFog : public TaskFilterT<render::post::ParamDepthFog> {
public:
    void render() override;
    void buildForm(gui::FormInfo* form) override;
};

// No operations of its own: the game's task drives ambient occlusion.
class FilterSSAO : public TaskFilterT<render::post::ParamSSAO> {};

// The panels, for the game's tasks that extend these.
void buildTonemapForm(gui::FormInfo* form, FilterTonemap& task);
void buildGlareForm(gui::FormInfo* form, render::post::ParamGlare& param);
void buildDOFForm(gui::FormInfo* form, render::post::ParamDOF& param, b32& beforeGlare);
void buildSSAOForm(gui::FormInfo* form, render::post::ParamSSAO& param);
// Fogs need a depth texture the filters can read.
b32 canDrawFog();

}  // namespace qe::task
