// EGL context of a device: an X11 window surface when a window is given,
// else a surfaceless context (tests, headless runs); context ownership.
#include "d3d9Internal.h"

#include <EGL/eglext.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace d3d9::detail {

namespace {

// The window's own visual when a config offers it: a window surface must
// match the visual the window was created with.
EGLConfig chooseWindowConfig(EGLDisplay display, VisualID visual)
{
    const EGLint attributes[] = {
        EGL_SURFACE_TYPE, EGL_WINDOW_BIT,
        EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
        EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8,
        EGL_NONE,
    };
    EGLConfig configs[64];
    EGLint count = 0;
    if (!eglChooseConfig(display, attributes, configs, 64, &count) || count == 0) return nullptr;
    for (EGLint i = 0; i < count; ++i) {
        EGLint id = 0;
        if (eglGetConfigAttrib(display, configs[i], EGL_NATIVE_VISUAL_ID, &id) && VisualID(id) == visual)
            return configs[i];
    }
    return configs[0];
}

EGLConfig chooseConfig(EGLDisplay display, bool window)
{
    const EGLint attributes[] = {
        EGL_SURFACE_TYPE, window ? EGL_WINDOW_BIT : 0,
        EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
        EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8,
        EGL_NONE,
    };
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display, attributes, &config, 1, &count) || count == 0) return nullptr;
    return config;
}

EGLContext createCoreContext(EGLDisplay display, EGLConfig config)
{
    const EGLint attributes[] = {
        EGL_CONTEXT_MAJOR_VERSION, 3,
        EGL_CONTEXT_MINOR_VERSION, 3,
        EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
        EGL_NONE,
    };
    return eglCreateContext(display, config, EGL_NO_CONTEXT, attributes);
}

// The context this thread made current through the layer: comparing with it
// costs nothing, where asking EGL costs a system call on some setups.
thread_local EGLContext t_currentContext = EGL_NO_CONTEXT;

bool makeCurrent(EGLDisplay display, EGLSurface surface, EGLContext context)
{
    if (!eglMakeCurrent(display, surface, surface, context)) return false;
    t_currentContext = context;
    return true;
}

}  // namespace

bool DeviceCore::createContext(HWND window, UINT* width, UINT* height)
{
    if (!eglBindAPI(EGL_OPENGL_API)) return false;
    if (window) {
        Display* x = XOpenDisplay(nullptr);
        if (!x) {
            std::fprintf(stderr, "d3d9: no X display for the device window\n");
            return false;
        }
        x11Display = x;
        x11Window = reinterpret_cast<unsigned long>(window);
        display = eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, x, nullptr);
        if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return false;
        XWindowAttributes attributes = {};
        if (!XGetWindowAttributes(x, x11Window, &attributes)) return false;
        EGLConfig config = chooseWindowConfig(display, XVisualIDFromVisual(attributes.visual));
        if (!config) return false;
        windowSurface = eglCreatePlatformWindowSurface(display, config, &x11Window, nullptr);
        if (windowSurface == EGL_NO_SURFACE) return false;
        context = createCoreContext(display, config);
        if (context == EGL_NO_CONTEXT) return false;
        if (*width == 0) *width = UINT(attributes.width);
        if (*height == 0) *height = UINT(attributes.height);
    } else {
        display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return false;
        EGLConfig config = chooseConfig(display, false);
        context = createCoreContext(display, config);
        if (context == EGL_NO_CONTEXT) return false;
    }
    if (*width == 0) *width = 640;
    if (*height == 0) *height = 480;
    return true;
}

DeviceCore::DeviceCore() = default;

DeviceCore::~DeviceCore()
{
    state.program.reset();
    fixedPrograms.clear();
    if (display != EGL_NO_DISPLAY) {
        if (ownsContext()) makeCurrent(display, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
        if (windowSurface != EGL_NO_SURFACE) eglDestroySurface(display, windowSurface);
        // A window device's EGL display belongs to its own X connection, which
        // closes next: end it so a later connection at the same address starts
        // afresh. The surfaceless display is shared by every device and stays.
        if (x11Display) eglTerminate(display);
    }
    if (x11Display) XCloseDisplay(static_cast<Display*>(x11Display));
}

// Presentation goes through the display connection handed to EGL; waiting for
// the server makes the frame visible to every other client when Present returns.
void DeviceCore::syncWindow()
{
    if (x11Display) XSync(static_cast<Display*>(x11Display), False);
}

bool DeviceCore::ownsContext() const { return owner_.load() == std::this_thread::get_id(); }

// The first thread that draws takes the context and keeps it.
bool DeviceCore::acquireForDraw()
{
    const std::thread::id self = std::this_thread::get_id();
    if (owner_.load() == self) {
        runPendingJobs();
        // Another device drawn from this thread may have made its own context current.
        if (t_currentContext != context && !makeCurrent(display, windowSurface, context))
            return false;
        return true;
    }
    if (owner_.load() != std::thread::id()) {
        std::fprintf(stderr, "d3d9: drawing from a thread that does not own the GL context\n");
        return false;
    }
    if (!makeCurrent(display, windowSurface, context)) return false;
    owner_.store(self);
    if (!glReady) initGl();
    flushDeletes();
    return true;
}

void DeviceCore::releaseContext()
{
    if (!ownsContext()) return;
    glFlush();
    makeCurrent(display, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    owner_.store(std::thread::id());
}

// Borrowing: GL work outside drawing (compiling, read-back) runs on the owner,
// or on any thread while nobody owns the context; it is handed back after.
DeviceCore::Borrow::Borrow(DeviceCore& core) : core_(core)
{
    if (core.ownsContext()) {
        ok_ = t_currentContext == core.context || makeCurrent(core.display, core.windowSurface, core.context);
        return;
    }
    if (core.owner_.load() != std::thread::id()) return;
    if (!makeCurrent(core.display, core.windowSurface, core.context)) return;
    core.owner_.store(std::this_thread::get_id());
    if (!core.glReady) core.initGl();
    ok_ = true;
    release_ = true;
}

DeviceCore::Borrow::~Borrow()
{
    if (release_) core_.releaseContext();
}

bool DeviceCore::runWithGl(const std::function<void()>& work)
{
    {
        std::lock_guard lock(mutex);
        Borrow borrow(*this);
        if (borrow.ok()) {
            work();
            return true;
        }
    }
    auto job = std::make_shared<GlJob>();
    job->work = work;
    {
        std::lock_guard lock(jobMutex_);
        jobs_.push_back(job);
        jobsPending_.store(true, std::memory_order_release);
    }
    std::unique_lock lock(job->mutex);
    if (job->done.wait_for(lock, jobTimeout, [&] { return job->state == GlJob::Done; })) return true;
    if (job->state == GlJob::Pending) {
        job->state = GlJob::Cancelled;  // the owner is not drawing: give up
        return false;
    }
    job->done.wait(lock, [&] { return job->state == GlJob::Done; });
    return true;
}

void DeviceCore::runPendingJobs()
{
    if (!jobsPending_.load(std::memory_order_acquire)) return;
    std::vector<std::shared_ptr<GlJob>> taken;
    {
        std::lock_guard lock(jobMutex_);
        taken.swap(jobs_);
        jobsPending_.store(false, std::memory_order_relaxed);
    }
    for (const std::shared_ptr<GlJob>& job : taken) {
        {
            std::lock_guard lock(job->mutex);
            if (job->state != GlJob::Pending) continue;
            job->state = GlJob::Running;
        }
        job->work();
        {
            std::lock_guard lock(job->mutex);
            job->state = GlJob::Done;
        }
        job->done.notify_all();
    }
}

void DeviceCore::queueDeleteTexture(GLuint name)
{
    std::lock_guard lock(deleteMutex);
    deadTextures.push_back(name);
    deletesPending.store(true, std::memory_order_release);
}

void DeviceCore::queueDeleteBuffer(GLuint name)
{
    std::lock_guard lock(deleteMutex);
    deadBuffers.push_back(name);
    deletesPending.store(true, std::memory_order_release);
}

void DeviceCore::queueDeleteProgram(GLuint name)
{
    std::lock_guard lock(deleteMutex);
    deadPrograms.push_back(name);
    deletesPending.store(true, std::memory_order_release);
}

// The lists trade places with the GL thread's own, so both keep their storage.
void DeviceCore::flushDeletes()
{
    if (!deletesPending.load(std::memory_order_acquire)) return;
    {
        std::lock_guard lock(deleteMutex);
        deletingTextures.swap(deadTextures);
        deletingBuffers.swap(deadBuffers);
        deletingPrograms.swap(deadPrograms);
        deletesPending.store(false, std::memory_order_relaxed);
    }
    if (!deletingTextures.empty()) {
        // Deleting detaches from the bound framebuffer only: bind the one
        // whose attachments are remembered, and forget those that go.
        if (drawFbo) glBindFramebuffer(GL_FRAMEBUFFER, drawFbo);
        drawFboBound = false;
        glDeleteTextures(GLsizei(deletingTextures.size()), deletingTextures.data());
        for (Attachment& attachment : attached) {
            if (std::find(deletingTextures.begin(), deletingTextures.end(), attachment.texture) != deletingTextures.end())
                attachment = {};
        }
        // Deleted names fall back to 0 on every unit, and may come back for new textures.
        for (TextureBinding& binding : boundTextures) binding.valid = false;
        deletingTextures.clear();
    }
    if (!deletingBuffers.empty()) {
        glDeleteBuffers(GLsizei(deletingBuffers.size()), deletingBuffers.data());
        invalidateVertexState();
        deletingBuffers.clear();
    }
    for (GLuint program : deletingPrograms) {
        if (program == currentProgram) programValid = false;
        glDeleteProgram(program);
    }
    deletingPrograms.clear();
}

}  // namespace d3d9::detail
