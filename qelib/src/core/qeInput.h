// Keyboard, mouse and the first game controller, polled once per frame into
// double-buffered states: held, pressed this frame, released this frame.
// While an input replay runs (qeInputReplay.h) its frames stand in for the
// keyboard and the controller; an absent device reads as nothing held.
#pragma once

#include "dinput.h"
#include "qeMath.h"
#include "qeTypes.h"

namespace qe {

struct EngineInitParams;
namespace engine { class Layer; }

namespace input {

// Opens DirectInput and the three devices on the parameters' frame window;
// false only when DirectInput itself cannot be created. A device that cannot
// be opened is left out.
b32 init(const EngineInitParams* params);
// Releases every device and DirectInput.
void term();
// init and term as the engine's input layer.
engine::Layer& engineLayer();
// Polls every present device into the other half of its double buffer.
void update();

// Keys by DirectInput scan code (dinput::DIK_*); codes above 255 read false.
b32 isKeyDown(u32 code);
b32 isKeyTrigger(u32 code);
b32 isKeyRelease(u32 code);

// Mouse buttons 0 left, 1 right, 2 middle; larger numbers read false.
b32 isMouseDown(u32 button);
b32 isMouseTrigger(u32 button);
b32 isMouseRelease(u32 button);
// x, y and wheel movement of the latest poll.
math::Vector3 getMouseMove();
// Cursor in client pixels of the render window; true inside the client
// rectangle, its right and bottom edges included.
b32 getMousePos(Point2& pos);

// Controller buttons 0..127; larger numbers read false.
b32 isJoyButtonDown(u32 button);
b32 isJoyButtonTrigger(u32 button);
b32 isJoyButtonRelease(u32 button);
// Point-of-view directions 0..7 in 45-degree steps (0 up, 2 right, 4 down,
// 6 left), compared with the first hat. "Down" reads the previous poll.
b32 isPovDown(u32 direction);
b32 isPovTrigger(u32 direction);
b32 isPovRelease(u32 direction);
// Axes of the latest poll in -1000..1000.
math::Vector3 getJoyAxes();
math::Vector3 getJoyRotation();
void getJoySliders(f32& slider0, f32& slider1);

// The raw halves, for code that reads the states itself.
const u8* getKeyboardState();  // latest poll, 256 bytes
const dinput::DIMOUSESTATE& getMouseState();
const dinput::DIJOYSTATE2& getJoyState(b32 previous);

b32 hasKeyboard();
b32 hasMouse();
b32 hasController();

}  // namespace input
}  // namespace qe
