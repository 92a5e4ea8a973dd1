/*
 * Supplies display information from Qt to the render device instead of Direct3D. createDirect3D
 * only checks that a primary screen exists, and createDevice needs it to have succeeded.
 * createDevice then reports pixel shader 3.0 when an OpenGL 3.3 core context can be made,
 * otherwise 2.0. adapterModes lists each screen's current size in device pixels, and release
 * clears both values.
 */
#include "QtDisplaySource.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QScreen>
#include <QSurfaceFormat>

namespace {

constexpr unsigned pixelShaderVersionWord(unsigned major, unsigned minor)
{
    // Major goes in bits 8 to 15 and minor in the low byte, e.g. (3, 0) gives 0xFFFF0300.
    return 0xFFFF0000u | (major << 8) | minor;
}

bool canCreateGl33Context()
{
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    QOpenGLContext context;
    context.setFormat(format);
    if (!context.create()) {
        return false;
    }
    const QSurfaceFormat actual = context.format();
    // The context may be created at a lower version than asked for, so the version actually given
    // is checked.
    return actual.majorVersion() > 3 || (actual.majorVersion() == 3 && actual.minorVersion() >= 3);
}

}  // namespace

bool QtDisplaySource::createDirect3D()
{
    created_ = QGuiApplication::primaryScreen() != nullptr;
    return created_;
}

bool QtDisplaySource::createDevice(QWidget*, bool)
{
    if (!created_) {
        return false;
    }
    // Called before createDirect3D, the version stays 0 and false is returned.
    pixelShaderVersion_ = canCreateGl33Context() ? pixelShaderVersionWord(3, 0) : pixelShaderVersionWord(2, 0);
    return true;
}

std::vector<qe::DisplayMode> QtDisplaySource::adapterModes() const
{
    std::vector<qe::DisplayMode> modes;
    if (!created_) {
        return modes;
    }
    for (const QScreen* screen : QGuiApplication::screens()) {
        // Sizes are in physical pixels, e.g. a 1280 * 720 screen at ratio 1.5 gives 1920 * 1080.
        const QSize size = screen->size() * screen->devicePixelRatio();
        modes.push_back({size.width(), size.height(), static_cast<int>(screen->refreshRate())});
    }
    return modes;
}

void QtDisplaySource::release()
{
    created_ = false;
    pixelShaderVersion_ = 0;
}
