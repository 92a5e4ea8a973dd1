/*
 * Camera tasks rebuild their view and projection matrices in lateUpdate, after
 * Locater::lateUpdate, so the matrices are built from the eye and target as they stand after the
 * base update. Camera takes eye, target and up as set. CameraRotation first clamps elevation and
 * distance, then places the eye on an orbit around the target. CameraFree in mode 2 also steers
 * that orbit from the global CameraInput before placing the eye. fillViewData copies the matrices
 * and lens values into a ViewParam, and the destructor unbinds the camera from every view slot
 * that still points to it.
 */
#include "qeCamera.h"

#include "qeDebug.h"
#include "qeForm.h"
#include "qeRender.h"
#include "qeRenderDevice.h"
#include "qeRenderRequest.h"
#include "qeView.h"

namespace qe::task {
namespace {
// The pointer is not owned. Whatever setCameraInput stores must stay alive for as long as
// CameraFree::updateMouseControl can read it, and null means no keyboard or mouse input.
const CameraInput* g_cameraInput = nullptr;

constexpr f32 kFocusStep = 0.35f;
constexpr f32 kFocusWidthPerRadius = 8.0f;
constexpr f32 kPanScale = 0.002f;
constexpr f32 kDragZoomScale = 0.005f;
constexpr f32 kWheelZoomScale = 0.0015f;
constexpr f32 kRotateScale = 0.005f;
}  // namespace

void setCameraInput(const CameraInput* input) { g_cameraInput = input; }
const CameraInput* getCameraInput() { return g_cameraInput; }

Camera::~Camera()
{
    // Every slot still showing this camera is emptied, so no view keeps a
    // pointer to a freed camera.
    for (int index = 0; index < render::kViewCount; ++index) {
        render::View& slot = render::getView(index);
        if (slot.camera == this) {
            slot.camera = nullptr;
        }
    }
    viewIndex = -1;
}

void Camera::lateUpdate()
{
    // The base update runs first, and the matrices are then built from the position it leaves.
    Locater::lateUpdate();
    buildViewProjection();
}

void Camera::buildViewProjection()
{
    // Both projections are right-handed. Orthographic mode takes orthoWidth and orthoHeight in
    // place of fovY and aspect.
    d3dx::D3DXMatrixLookAtRH(&view, getPos(), &target, &up);
    if (orthographic) {
        d3dx::D3DXMatrixOrthoRH(&projection, orthoWidth, orthoHeight, nearZ, farZ);
    } else {
        d3dx::D3DXMatrixPerspectiveFovRH(&projection, fovY, aspect, nearZ, farZ);
    }
}

void Camera::render()
{
    drawDebug();
    // d is the unit direction from the target to the eye, so the cone is drawn behind the camera,
    // from 1 to 21 units back along the viewing axis.
    math::Vector3 d = *getPos() - target;
    d3dx::D3DXVec3Normalize(&d, &d);
    const math::Vector3& e = *getPos();
    render::requestCone(e + d, e + d * 21.0f, 15.0f, Color(0xffff0000u), 0x10003, 1);
}

void Camera::fillViewData(render::ViewParam& out)
{
    out.view = view;
    out.projection = projection;
    // With row vectors, a point goes through view first and then projection.
    out.viewProjection = view * projection;
    out.eye = *getPos();
    out.at = target;
    out.up = up;
    out.nearZ = nearZ;
    out.farZ = farZ;
    out.aspect = aspect;
    out.fovY = fovY;
}

void Camera::makeCurrent(int, int) { render::setViewCamera(0, this); }

void Camera::setAspectFromWindow()
{
    s32 width = 0;
    s32 height = 0;
    // A window without height or width (minimised): an aspect from it would
    // be infinite or zero and the projection NaN.
    if (!render::getClientSize(width, height) || height <= 0 || width <= 0) {
        return;
    }
    // For example, a 1280×720 client area gives 1.7777778, the default aspect.
    aspect = static_cast<f32>(width) / static_cast<f32>(height);
}

void Camera::buildForm(gui::FormInfo* form)
{
    Locater::buildForm(form);
    gui::addElemVector3(form, &eye.x, "カメラ位置", 0);
    gui::addElemVector3(form, &target.x, "注視点", 0);
    gui::addElemVector3(form, &up.x, "UPベクトル", 0);
    gui::addElemValue<float>(form, &fovY, "Fov(Y)", 0);
    gui::addElemValue<float>(form, &aspect, "アスペクト比", 0);
    gui::addElemValue<float>(form, &nearZ, "ニア距離", 0);
    gui::addElemValue<float>(form, &farZ, "ファー距離", 0);
    gui::addElemClassCallBack(form, this, &Camera::makeCurrent, 0, 0, "カメラをカレントに変更");
    gui::addElemBool(form, &orthographic, "正射影有効", 0);
    gui::addElemValue<float>(form, &orthoWidth, "正射影幅", 0);
    gui::addElemValue<float>(form, &orthoHeight, "正射影高さ", 0);
}

void CameraRotation::lateUpdate()
{
    // Clamping comes first so placeOnOrbit never uses an elevation past the limit or a distance
    // below 1. The eye is set before Locater::lateUpdate and the matrices, so all three see the
    // new position.
    clampOrbit();
    placeOnOrbit();
    Locater::lateUpdate();
    buildViewProjection();
}

void CameraRotation::placeOnOrbit()
{
    math::Matrix rotationX;
    math::Matrix rotationY;
    d3dx::D3DXMatrixRotationX(&rotationX, elevation);
    d3dx::D3DXMatrixRotationY(&rotationY, azimuth);
    // With row vectors, the X rotation (elevation) applies first and the Y rotation (azimuth)
    // second. For example, elevation 0 and azimuth π turn (0,0,-1) into (0,0,1), so a distance of
    // 500 puts the eye at target + (0,0,500). A positive elevation raises the eye.
    const math::Matrix rotation = rotationX * rotationY;
    const math::Vector3 back(0.0f, 0.0f, -1.0f);
    math::Vector3 v;
    d3dx::D3DXVec3TransformCoord(&v, &back, &rotation);
    setPos(target + v * distance);
}

void CameraRotation::clampOrbit()
{
    // Elevation is held within ±kElevationLimit. Azimuth has no bound here and is never wrapped.
    if (elevation > kElevationLimit) {
        elevation = kElevationLimit;
    } else if (elevation < -kElevationLimit) {
        elevation = -kElevationLimit;
    }
    // A zoom step that drove the distance to zero or below is raised back to 1 here.
    if (distance < 1.0f) {
        distance = 1.0f;
    }
}

void CameraRotation::buildForm(gui::FormInfo* form)
{
    Camera::buildForm(form);
    gui::addElemValue<float>(form, &elevation, "仰角", 0);
    gui::addElemValue<float>(form, &azimuth, "方位角", 0);
    gui::addElemValue<float>(form, &distance, "カメラ距離", 0);
}

void CameraFree::lateUpdate()
{
    switch (mode) {
    // Modes 0 and 1 leave the camera where it is, and only mode 2 reads input. Any other value
    // fails but still goes on to the matrix rebuild.
    case 0:
    case 1:
        break;
    case 2:
        updateMouseControl();
        break;
    default:
        QE_FAIL("フリーカメラ動作モードがおかしい");
        break;
    }
    Locater::lateUpdate();
    buildViewProjection();
}

void CameraFree::render()
{
    Camera::render();
    render::printString3DColor(&target, Color(0xffc0c000u), "LookAt(%.1f, %.1f, %.1f)", target.x, target.y,
                               target.z);
}

void CameraFree::updateMouseControl()
{
    const CameraInput* input = g_cameraInput;
    // Pressing F starts a focus glide that keeps running on later frames until stepFocus ends it.
    // While it runs, mouse input is not read.
    if (input && input->isKeyDown(kKeyF)) {
        focusing = 1;
    }
    if (focusing) {
        stepFocus();
    } else if (input) {
        stepMouse(*input);
    }
    clampOrbit();
    placeOnOrbit();
}

void CameraFree::stepFocus()
{
    // Without a current locater there is nothing to glide to, so focusing stops at once.
    Locater* current = render::getCurrentLocater();
    if (!current) {
        focusing = 0;
        return;
    }
    const math::Vector3 d = *current->getPos() - target;
    // Each call closes 35% of both gaps: the target moves toward the locater, and the distance
    // moves toward 8 × its culling radius. For example, radius 50 gives w = 400, so from distance
    // 500, e = -100 and the distance becomes 465.
    const f32 w = kFocusWidthPerRadius * current->cullingRadius;
    const f32 e = w - distance;
    target = target + d * kFocusStep;
    distance += kFocusStep * e;
    // The glide ends when the target is within 1 unit of the locater (squared length below 1) and
    // e is below 1. Any distance above w meets the second condition.
    if (d.lengthSq() < 1.0f && e < 1.0f) {
        focusing = 0;
    }
}

void CameraFree::stepMouse(const CameraInput& input)
{
    const math::Vector3 move = input.getMouseMove();
    const bool alt = input.isKeyDown(kKeyLeftAlt) || input.isKeyDown(kKeyRightAlt);
    if (alt && input.isMouseDown(2)) {
        math::Matrix inverseView = view;
        d3dx::D3DXMatrixInverse(&inverseView, nullptr, &view);
        // Screen x is negated and y kept. The inverse view then turns this screen-space delta into
        // a world direction, and TransformNormal ignores translation.
        const math::Vector3 screen(-move.x, move.y, 0.0f);
        math::Vector3 v;
        d3dx::D3DXVec3TransformNormal(&v, &screen, &inverseView);
        // Pan speed grows with the eye-to-target distance. At 500 units k = 1, so a mouse move of
        // 10 shifts the target 10 units.
        const f32 k = kPanScale * (target - eye).length();
        target = target + v * k;
    }
    // Zoom steps are proportional to distance, so each step changes it by the same fraction at any
    // range.
    if (alt && input.isMouseDown(1)) {
        distance += -move.y * distance * kDragZoomScale;
    } else {
        // The wheel zooms whenever Alt+right is not held, with or without Alt. For example, z =
        // 120 at distance 500 gives -120·500·0.0015 = -90, so the distance becomes 410.
        distance += -move.z * distance * kWheelZoomScale;
    }
    if (alt && input.isMouseDown(0)) {
        // Rotation is 0.005 radians per unit of mouse movement: positive y raises the elevation
        // and positive x lowers the azimuth.
        elevation += kRotateScale * move.y;
        azimuth -= kRotateScale * move.x;
    }
}

}  // namespace qe::task
