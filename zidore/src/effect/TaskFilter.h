// The game's filter tasks: the engine's filter tasks that also obey the
// render.ini settings read at start-up (HDR, Glare, Star, DOF, SSAO).
#pragma once

#include "qeFilterTask.h"

struct RenderSettings;

class TaskFilterTonemap : public qe::task::FilterTonemap {
public:
    // With HDR on: the engine task's exchange; otherwise the tone map and
    // its read-back are switched off every frame.
    void lateUpdate() override;
};

class TaskFilterGlare : public qe::task::FilterGlare {
public:
    // Only with "Glare" set; "Star" 0 removes the streaks, 1 and 2 raise
    // the streak buffers' reduction.
    void render() override;
};

class TaskFilterDOF : public qe::task::FilterDOF {
public:
    void render() override;
};

class TaskFilterSSAO : public qe::task::FilterSSAO {
public:
    // Publishes a copy of the record shaped by "SSAO" as the filter system's block.
    void lateUpdate() override;
    void render() override;
    void buildForm(qe::gui::FormInfo* form) override;
    // Switches ambient occlusion off.
    void clearParent() override;
};

// The reduction level a "Star" or "SSAO" value of 1 or 2 asks for at least:
// 3 - s without sign, limited to 1..2.
qe::u32 minimumReductionLevel(qe::s32 setting);
