// A frame's GL work, taken from the calls the render path issues and drawn
// again by a plain GL loop. The program defines the GL entry points the
// graphics layer calls (draws, clears, blits, mipmap builds and buffer
// uploads) and passes each on to the driver. While a capture runs, every draw
// also records the whole GL state it draws with: framebuffer attachments,
// viewport, raster state, program and uniform values, textures and samplers,
// vertex inputs. The capture is then compiled into what a hand-written
// renderer that knows the frame would issue: framebuffers, vertex arrays and
// sampler objects made once, programs of its own built from the same shader
// sources, and per draw only the state and uniforms that change. All calls
// run on the render thread, inside the frame draw hook.
#pragma once

namespace bench::replay {

// Render thread.
void beginCapture();
void endCapture();
bool captured();
// Issues the compiled frame: its buffer uploads, clears, blits and draws.
void replay();
// The layer's cached GL state is stale after the replay: it sets it again.
void handBackToLayer();
void finishGl();

// Draw calls passed to the driver so far (any thread's view of it).
int drawCallCount();
// What the captured frame holds: draws, programs, framebuffers, uploads.
void printSummary();

}  // namespace bench::replay
