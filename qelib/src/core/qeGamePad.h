// qe::system::GamePad: logical controls over the raw input devices.
// 10 buttons, 3 sticks of 2 axes and 4 point-of-view directions; each control
// has two bindings (set 1 and set 2) and is active when either binding is.
#pragma once

#include "d3dxmath.h"
#include "qeSingleton.h"

namespace qe::system {

class GamePad : public SystemBase, public Singleton<GamePad> {
public:
    enum BindingKind : s32 {
        Unbound = -1,
        JoyButton = 0,
        KeyboardKey = 1,
        PovDirection = 2,
        MouseButton = 3,
        JoyAxis = 4,
    };

    // One physical input behind a logical control.
    struct Binding {
        s32 kind = Unbound;
        // Button number, key scan code, hat direction 0..7 (0 up, 2 right,
        // 4 down, 6 left), mouse button, or for an axis its group
        // (0: x, y, z; 1: rotation x, y, z; 2: slider 0, slider 1).
        s32 index = 0;
        s32 element = 0;  // axis within its group, 0..2
        b32 invert = 0;
        f32 holdTime = 0.0f;          // seconds active; for an axis, above +threshold
        f32 negativeHoldTime = 0.0f;  // axes only: seconds below -threshold
    };

    enum CheckType : u32 { Held = 0, Pressed = 1, Released = 2 };

    static constexpr int kSetCount = 2;
    static constexpr int kControlCount = 20;
    static constexpr u32 kButtonCount = 10;
    static constexpr u32 kStickCount = 3;
    static constexpr u32 kAxisCount = 2;
    static constexpr u32 kPovCount = 4;
    static constexpr int kFirstStickControl = 10;  // 10 + 2 * stick + axis
    static constexpr int kFirstPovControl = 16;    // up, right, down, left

    GamePad();
    ~GamePad() override = default;

    // 0: the default controller layout; 1: the "PS3Con" layout. Set 1 only.
    void setPreset(int preset);
    // The hold times. The game's frame function calls this once per frame
    // after drawing, also while paused; it is not the system's update
    // operation (that one does nothing here), so the frame loop's walk over
    // the systems never advances the hold times a second time.
    struct AfterDraw {};
    static constexpr AfterDraw kAfterDraw{};
    void update(AfterDraw);

    b32 checkButton(u32 button, u32 type);
    b32 checkPov(u32 direction, u32 type);
    // The binding value of larger magnitude (set 1's on equal magnitudes).
    f32 getAxisValue(u32 stick, u32 axis);
    // The stick with the radial dead zone.
    d3dx::D3DXVECTOR2 getStick(u32 stick);
    d3dx::D3DXVECTOR2 getLeftStick() { return getStick(0); }
    d3dx::D3DXVECTOR2 getRightStick() { return getStick(1); }
    b32 isAxisTilted(u32 stick, u32 axis, b32 negative);
    b32 checkAxis(u32 stick, u32 axis, b32 negative, u32 type);

    f32 getButtonHoldingTime(u32 button);
    f32 getPovHoldingTime(u32 direction);
    f32 getAxisHoldingTime(u32 stick, u32 axis, b32 negative);
    void setButtonHoldingTime(u32 button, f32 seconds);
    void setPovHoldingTime(u32 direction, f32 seconds);
    void setAxisHoldingTime(u32 stick, u32 axis, b32 negative, f32 seconds);

    b32 isButtonDown(u32 button) { return checkButton(button, Held); }
    b32 isButtonTrigger(u32 button) { return checkButton(button, Pressed); }
    b32 isButtonRelease(u32 button) { return checkButton(button, Released); }
    b32 isPovDown(u32 direction) { return checkPov(direction, Held); }
    b32 isPovTrigger(u32 direction) { return checkPov(direction, Pressed); }
    b32 isPovRelease(u32 direction) { return checkPov(direction, Released); }

    // Digital bindings answer for the type; an axis binding only for type
    // Held, when its value is above the threshold.
    b32 isBindingActive(const Binding& binding, u32 type, f32 threshold) const;
    // 1.0 / 0.0 for digital bindings, the scaled axis for an axis binding.
    f32 getBindingValue(const Binding& binding) const;

    // set 0 is "set 1", set 1 is "set 2"; control 0..19.
    const Binding& getBinding(int set, int control) const;
    void setBinding(int set, int control, const Binding& binding);

    f32 getDeadZone() const { return deadZone_; }
    f32 getThreshold() const { return threshold_; }

protected:
    Binding bindings_[kSetCount][kControlCount];

private:
    static f32 scaledFrameTime();
    bool validStickAxis(u32 stick, u32 axis) const;
    static int stickControl(u32 stick, u32 axis) { return kFirstStickControl + static_cast<int>(2 * stick + axis); }
    f32 largerHoldTime(int control, bool negative) const;

    f32 deadZone_ = 0.3f;
    f32 threshold_ = 0.4f;
};

}  // namespace qe::system
