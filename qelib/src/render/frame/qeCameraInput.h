// The development camera's input read from the input layer's polled states.
// The program that links the input layer installs it once:
//   static qe::task::InputLayerCameraInput input;
//   qe::task::setCameraInput(&input);
#pragma once

#include "qeCamera.h"
#include "qeInput.h"

namespace qe::task {

class InputLayerCameraInput : public CameraInput {
public:
    bool isKeyDown(u32 code) const override { return input::isKeyDown(code) != 0; }
    bool isMouseDown(u32 button) const override { return input::isMouseDown(button) != 0; }
    math::Vector3 getMouseMove() const override { return input::getMouseMove(); }
};

}  // namespace qe::task
