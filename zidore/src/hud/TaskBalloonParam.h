// The look of one speech balloon; copied whole into the balloon task.
#pragma once

#include "SquirrelTypeTag.h"
#include "qeMath.h"
#include "qeTypes.h"

struct BalloonParam {
    qe::Point2 pos;                              // anchor point, logical 1280 x 720 screen
    qe::ColorFloat colorFont;
    qe::ColorFloat colorFrame;
    qe::ColorFloat colorTitle{0.0f, 1.0f, 0.0f, 1.0f};
    qe::s32 baseLayer = 1;
    qe::s32 sizeFont = 32;
    qe::s32 sizeFrameBlock = 32;
    qe::s32 balloonType = 0;
    qe::s32 balloonCardinal = 0;                 // which corner pos is, 0..3
    qe::s32 tipType = 1;
    qe::s32 balloonTipCardinal = 0;              // 0..3
    qe::f32 progressString = -1.0f;              // characters revealed; below 0 all
    qe::s32 choice = 0;                          // non-zero adds the "OK" / "Cancel" row
    qe::ColorFloat colorChoice;
};

QE_SCRIPT_TAG(BalloonParam);
