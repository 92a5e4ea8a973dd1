// The environment-map capture tool (dialog 148, "環境マップ撮影"): photographs
// the running scene from the current camera's look-at point into a cube
// map, shows it on a preview model drawn there and saves numbered DDS files
// into "cubeEnvMap/" under the resource root.
#pragma once

#include "qeMath.h"
#include "qeTypes.h"
#include "toolWindows.h"

#include <QPointer>

#include <string>

class QCheckBox;
class QComboBox;
class QDialog;
class QLabel;

namespace qe::module {
class Material;
class Texture;
}  // namespace qe::module
namespace qe::resource { class Model; }

// What a save of the cube map came to.
struct EnvmapSaveResult {
    enum Outcome { Saved, Failed, NoFreeName };
    Outcome outcome = Failed;
    std::string name;  // the file's path without ".dds"
};

// Saves the texture as the first free "cubeEnvMap/NNNN.dds" under the root
// (the folder is made when missing) and reports the outcome on the debugger
// output.
EnvmapSaveResult saveCubeEnvMap(const qe::module::Texture& texture, const std::string& resourceRoot);

// The refraction preview's material: shader kind 1 with its defaults, then
// the two models' own differences.
enum class EnvmapPreview { Cube, Sphere };
void setupPreviewMaterial(qe::module::Material& material, EnvmapPreview model);
// The settings every drawn frame gives both preview materials.
void applyPreviewSeeThrough(qe::module::Material& material, bool seeThrough);

class CToolEnvmapCapture : public ToolWindow {
public:
    static constexpr qe::u32 kCubeEdge = 256;
    static constexpr qe::s32 kSaveDelayFrames = 3;

    explicit CToolEnvmapCapture(QWidget* parent);
    ~CToolEnvmapCapture() override;

    void showWindow() override;
    QWidget* window() const override;
    void update() override;
    void render() override;

    // The button "注視点で撮影" and "保存".
    void requestCapture() { captureRequest_ = 1; }
    void requestSave() { saveCountdown_ = kSaveDelayFrames; }

    qe::module::Texture* cubeTexture() const { return cubeTexture_; }
    bool isCaptureRequested() const { return captureRequest_ != 0; }
    qe::s32 saveCountdown() const { return saveCountdown_; }
    const EnvmapSaveResult& lastSave() const { return lastSave_; }
    // The last report shown in the window (set-up failures, save results).
    QString statusText() const;

    qe::b32 alwaysCapture = 0;
    qe::b32 seeThroughPreview = 0;

private:
    void buildWindow();
    // The window's set-up: cube texture, first capture, preview models.
    void setupResources();
    void releaseResources();
    void readControls();
    void writeControls();
    void runSave();
    void report(const QString& text);
    qe::math::Vector3 capturePosition() const;

    QWidget* parent_;
    QPointer<QDialog> dialog_;
    QCheckBox* alwaysBox_ = nullptr;
    QCheckBox* seeThroughBox_ = nullptr;
    QComboBox* previewModelBox_ = nullptr;
    QLabel* status_ = nullptr;

    qe::module::Texture* cubeTexture_ = nullptr;
    qe::resource::Model* cubeModel_ = nullptr;
    qe::resource::Model* sphereModel_ = nullptr;
    qe::b32 captureRequest_ = 0;
    qe::s32 saveCountdown_ = 0;
    EnvmapSaveResult lastSave_;
};
