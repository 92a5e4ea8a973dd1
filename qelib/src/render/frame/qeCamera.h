// Camera tasks: a free camera, an orbit camera and the development camera
// steered with mouse and keyboard.
#pragma once

#include "qeMath.h"
#include "qeTask.h"

namespace qe::render { struct ViewParam; }

namespace qe::task {

class Camera : public Locater {
public:
    Camera() = default;
    ~Camera() override;

    void lateUpdate() override;
    void render() override;
    void buildForm(gui::FormInfo* form) override;
    void drawDebug() override {}
    math::Vector3* getPos() override { return &eye; }
    void setPos(const math::Vector3& value) override { eye = value; }

    virtual void buildViewProjection();

    void fillViewData(render::ViewParam& out);
    // Binds this camera to view slot 0; the arguments are not used.
    void makeCurrent(int, int);
    // Width / height of the render window's client area; a window without
    // height keeps the aspect as it is.
    void setAspectFromWindow();

    s32 viewIndex = -1;
    math::Matrix view;
    math::Matrix projection;
    math::Vector3 eye{0.0f, 300.0f, 1000.0f};
    math::Vector3 target{0.0f, 0.0f, 0.0f};
    math::Vector3 up{0.0f, 1.0f, 0.0f};
    f32 fovY = 0.7853982f;
    f32 aspect = 1.7777778f;
    f32 nearZ = 25.0f;
    f32 farZ = 50000.0f;
    u32 orthographic = 0;
    f32 orthoWidth = 1280.0f;
    f32 orthoHeight = 720.0f;
};

class CameraRotation : public Camera {
public:
    static constexpr f32 kElevationLimit = 1.5620697f;

    void lateUpdate() override;
    void buildForm(gui::FormInfo* form) override;

    void placeOnOrbit();
    void clampOrbit();

    f32 elevation = 0.2617994f;
    f32 azimuth = 3.1415927f;
    f32 distance = 500.0f;
};

// What the development camera reads of keyboard and mouse. The input module
// feeds the real devices; tests script their own.
class CameraInput {
public:
    virtual ~CameraInput() = default;
    // DirectInput scan codes.
    virtual bool isKeyDown(u32 code) const = 0;
    // 0 left, 1 right, 2 middle.
    virtual bool isMouseDown(u32 button) const = 0;
    // x, y and wheel movement of this frame.
    virtual math::Vector3 getMouseMove() const = 0;
};

// The source every CameraFree reads; null reads no input.
void setCameraInput(const CameraInput* input);
const CameraInput* getCameraInput();

class CameraFree : public CameraRotation {
public:
    // Scan codes the camera reads.
    static constexpr u32 kKeyF = 0x21;
    static constexpr u32 kKeyLeftAlt = 0x38;
    static constexpr u32 kKeyRightAlt = 0xB8;

    CameraFree()
    {
        nearZ = 10.0f;
        farZ = 150000.0f;
    }

    void lateUpdate() override;
    void render() override;

    void updateMouseControl();

    s32 mode = 2;
    u32 focusing = 0;

private:
    void stepFocus();
    void stepMouse(const CameraInput& input);
};

}  // namespace qe::task
