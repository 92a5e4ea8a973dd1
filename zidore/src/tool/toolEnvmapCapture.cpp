/*
 * Captures the running scene into a cube map from the current camera's look-at point, draws it on
 * a cube or sphere preview model with the refraction shader, and writes numbered DDS files.
 * showWindow builds the dialog once, then sets up the texture and both preview models, and all of
 * them are released when the dialog is destroyed. The buttons only raise flags, which update and
 * render act on in the frame loop. The order matters: a save request sets a countdown that stops
 * new captures, so the cube map is saved after at least one frame without a capture.
 */
#include "toolEnvmapCapture.h"

#include "qeCamera.h"
#include "qeDebug.h"
#include "qeModTexture.h"
#include "qeModel.h"
#include "qeRender.h"
#include "qeRenderRequest.h"
#include "qeResource.h"
#include "qeView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

// Joined directly onto the resource root, so the root must end with its own separator; an empty
// root makes the folder relative.
constexpr const char* kFolder = "cubeEnvMap/";
constexpr const char* kCubeModelPath = "cubeEnvMap/cube.mdl";
constexpr const char* kSphereModelPath = "cubeEnvMap/sphere.mdl";
// File numbers 0000 through 1023 are tried, so at most 1024 saved maps fit in the folder.
constexpr int kFileNumberLimit = 1024;
constexpr qe::s32 kImageFormatDds = 4;
constexpr qe::f32 kCaptureNear = 10.0f;
constexpr qe::f32 kCaptureFar = 150000.0f;
constexpr qe::f32 kPreviewScale = 0.5f;
constexpr qe::s32 kPreviewPass = 2;
constexpr qe::u32 kRefractionShader = 1;
constexpr int kEnvironmentMapSlot = 10;

constexpr int kSeeThroughBoxId = 1001;
constexpr int kAlwaysCaptureBoxId = 1002;
constexpr int kCaptureButtonId = 1004;
constexpr int kSaveButtonId = 1005;
constexpr int kPreviewModelBoxId = 1015;

// The refraction shader's 26 parameters; 15, 17 and 24 are switches.
enum RefractionParam {
    AberrationRed = 0,
    AberrationFourth = 3,
    RefractionDistortion = 4,
    BaseReflectance = 5,
    NormalReflectance = 6,
    NormalStrength = 7,
    ReflectionDistortion = 13,
    ViewDistortion = 15,
    RefractionParamCount = 26,
};
// Indexed by RefractionParam; the entries at the three switch indices are never copied by
// setupPreviewMaterial.
constexpr qe::f32 kRefractionDefaults[RefractionParamCount] = {
    0.85f, 1.0f, 1.15f, 1.0f, -0.03f, 0.3f, 0.7f, 10.0f, 0.2f, 0.8f, 1.0f, 1.0f, 500.0f,
    0.03f, 0.0f, 0.0f,  0.0f, 0.0f,   0.0f,  0.0f, 0.0f,  0.0f, 1.0f, 0.0f, 0.0f, 500.0f};

// Copies the float's bytes to offset index * sizeof(float) from the start of the shader
// parameters, so no aligned float store into the parameter block is needed.
void setParam(qe::module::Material& material, int index, qe::f32 value)
{
    std::memcpy(material.shader.params + index * sizeof(qe::f32), &value, sizeof value);
}

// Same layout as setParam but stores a 0 or 1 b32, which is how the shader's switch parameters are
// written.
void setSwitch(qe::module::Material& material, int index, bool on)
{
    const qe::b32 value = on ? 1 : 0;
    std::memcpy(material.shader.params + index * sizeof(qe::b32), &value, sizeof value);
}

QPushButton* makeButton(QWidget* parent, int id, const char* text)
{
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setObjectName(QString::number(id));
    return button;
}

// Null when the model failed to load or has no materials; render and setupResources both rely on
// that null to skip the preview.
qe::module::Material* firstMaterial(qe::resource::Model* model)
{
    return model && model->getMaterialCount() > 0 ? model->getMaterial(0) : nullptr;
}

// Nulls the pointer after releasing it, so a second call on the same member does nothing; the
// destructor depends on this because the dialog's destroyed handler has already released
// everything.
template <class T>
void releaseHeld(T*& held)
{
    if (held) held->release();
    held = nullptr;
}

}  // namespace

EnvmapSaveResult saveCubeEnvMap(const qe::module::Texture& texture, const std::string& resourceRoot)
{
    EnvmapSaveResult result;
    const std::string folder = resourceRoot + kFolder;
    std::error_code error;
    // A failure to create the folder is not checked here; it only shows up later as a Failed save.
    std::filesystem::create_directories(folder, error);
    for (int number = 0; number < kFileNumberLimit; ++number) {
        char digits[8];
        std::snprintf(digits, sizeof digits, "%04d", number);
        const std::string name = folder + digits;
        // An existing file is skipped. For example, with 0000.dds and 0001.dds present, the
        // texture goes to "<root>cubeEnvMap/0002". The name is stored without an extension because
        // saveToFile is given the DDS format separately.
        if (std::filesystem::exists(name + ".dds", error)) continue;
        result.name = name;
        result.outcome = texture.saveToFile(name, kImageFormatDds) ? EnvmapSaveResult::Saved : EnvmapSaveResult::Failed;
        if (result.outcome == EnvmapSaveResult::Saved) {
            qe::debugPrintf("CubeEnvMap Saved:%s\n", name.c_str());
        } else {
            qe::debugPrintf("CubeEnvMap Saved Fail !! :%s\n", name.c_str());
        }
        return result;
    }
    // All 1024 names were taken, so result.name stays empty.
    result.outcome = EnvmapSaveResult::NoFreeName;
    qe::debugPrintf("CubeEnvMap Saved Fail !! :%s0000-%04d are all taken\n", folder.c_str(), kFileNumberLimit - 1);
    return result;
}

void setupPreviewMaterial(qe::module::Material& material, EnvmapPreview model)
{
    material.shader.kind = kRefractionShader;
    // Every parameter is zeroed first, so the switches skipped below stay off and no values from
    // the model file remain.
    std::memset(material.shader.params, 0, sizeof material.shader.params);
    for (int i = 0; i < RefractionParamCount; ++i) {
        if (i == ViewDistortion || i == 17 || i == 24) continue;  // switches, off
        setParam(material, i, kRefractionDefaults[i]);
    }
    // Both models start fully reflective. The sphere also has NormalReflectance zeroed, while the
    // cube keeps the default from the table.
    setParam(material, BaseReflectance, 1.0f);
    if (model == EnvmapPreview::Sphere) setParam(material, NormalReflectance, 0.0f);
}

// Runs on both materials every frame, so any edit to these parameters lasts only one frame. The
// opaque branch resets just the two reflectance values.
void applyPreviewSeeThrough(qe::module::Material& material, bool seeThrough)
{
    if (!seeThrough) {
        setParam(material, BaseReflectance, 1.0f);
        setParam(material, NormalReflectance, 0.0f);
        return;
    }
    setParam(material, BaseReflectance, 0.2f);
    setParam(material, NormalReflectance, 0.8f);
    setParam(material, NormalStrength, 1.0f);
    setParam(material, RefractionDistortion, -0.03f);
    setParam(material, ReflectionDistortion, 0.03f);
    setSwitch(material, ViewDistortion, true);
    for (int i = AberrationRed; i <= AberrationFourth; ++i) setParam(material, i, 1.0f);
}

CToolEnvmapCapture::CToolEnvmapCapture(QWidget* parent) : parent_(parent) {}

CToolEnvmapCapture::~CToolEnvmapCapture()
{
    // Deleting the dialog fires its destroyed handler, which nulls the widget pointers and
    // releases the resources before the explicit release below.
    delete dialog_;
    releaseResources();
}

QWidget* CToolEnvmapCapture::window() const { return dialog_; }

QString CToolEnvmapCapture::statusText() const { return status_ ? status_->text() : QString(); }

void CToolEnvmapCapture::showWindow()
{
    // The dialog is built only once per window lifetime. After it is closed and destroyed, the
    // next show builds it again and reloads the texture and models.
    if (!dialog_) {
        buildWindow();
        writeControls();
        setupResources();
    }
    showToolWindowOnTop(dialog_);
}

void CToolEnvmapCapture::buildWindow()
{
    QDialog* dialog = makeToolDialog(parent_, 148, "環境マップ撮影");
    dialog_ = dialog;
    auto* layout = new QGridLayout(dialog);
    QPushButton* capture = makeButton(dialog, kCaptureButtonId, "注視点で撮影");
    QPushButton* save = makeButton(dialog, kSaveButtonId, "保存");
    alwaysBox_ = makeToolCheckBox(dialog, kAlwaysCaptureBoxId, "常時撮影");
    seeThroughBox_ = makeToolCheckBox(dialog, kSeeThroughBoxId, "透過表示");
    previewModelBox_ = new QComboBox(dialog);
    previewModelBox_->setObjectName(QString::number(kPreviewModelBoxId));
    previewModelBox_->addItems({QString::fromUtf8("キューブ"), QString::fromUtf8("スフィア")});
    status_ = new QLabel(dialog);
    status_->setObjectName("status");
    status_->setWordWrap(true);

    layout->addWidget(capture, 0, 0);
    layout->addWidget(save, 0, 1);
    layout->addWidget(alwaysBox_, 1, 0, 1, 2);
    layout->addWidget(new QLabel(QString::fromUtf8("表示モデル"), dialog), 2, 0);
    layout->addWidget(previewModelBox_, 2, 1);
    layout->addWidget(seeThroughBox_, 3, 0, 1, 2);
    layout->addWidget(status_, 4, 0, 1, 2);

    // Each connection uses the dialog as context, so the lambdas are disconnected when the dialog
    // goes and cannot reach the nulled widgets.
    QObject::connect(capture, &QPushButton::clicked, dialog, [this] { requestCapture(); });
    QObject::connect(save, &QPushButton::clicked, dialog, [this] { requestSave(); });
    // The preview model combo is not copied into a member; render reads its current index
    // directly.
    QObject::connect(alwaysBox_, &QCheckBox::clicked, dialog, [this] { readControls(); });
    QObject::connect(seeThroughBox_, &QCheckBox::clicked, dialog, [this] { readControls(); });
    QObject::connect(previewModelBox_, &QComboBox::currentIndexChanged, dialog, [this] { readControls(); });
    // The texture and the models live as long as the window.
    QObject::connect(dialog, &QObject::destroyed, [this] {
        alwaysBox_ = nullptr;
        seeThroughBox_ = nullptr;
        previewModelBox_ = nullptr;
        status_ = nullptr;
        releaseResources();
    });
}

void CToolEnvmapCapture::readControls()
{
    // Guards against calls after the dialog is gone, when the checkbox pointers are null.
    if (!dialog_) return;
    alwaysCapture = alwaysBox_->isChecked() ? 1 : 0;
    seeThroughPreview = seeThroughBox_->isChecked() ? 1 : 0;
}

void CToolEnvmapCapture::writeControls()
{
    const QSignalBlocker blockAlways(alwaysBox_);
    const QSignalBlocker blockSeeThrough(seeThroughBox_);
    alwaysBox_->setChecked(alwaysCapture != 0);
    seeThroughBox_->setChecked(seeThroughPreview != 0);
}

void CToolEnvmapCapture::report(const QString& text)
{
    if (status_) status_->setText(text);
}

void CToolEnvmapCapture::setupResources()
{
    // Problems are collected and shown together in the status label, one per line.
    QStringList problems;
    // Without a device the texture is not even asked for: the engine would
    // report the missing device as a failed check.
    if (qe::render::findDevice()) {
        cubeTexture_ =
            qe::module::Texture::createCube(kCubeEdge, 1, d3d9::D3DUSAGE_RENDERTARGET, d3d9::D3DFMT_A8R8G8B8);
    }
    if (!cubeTexture_) {
        // Reported in the window and the log; the tool goes on without captures.
        QE_WARNING("キューブマップ作成に失敗");
        problems << QString::fromUtf8("キューブマップ作成に失敗");
    }
    // Requests a first capture so the preview shows a filled cube map from the first rendered
    // frame.
    captureRequest_ = 1;

    const struct {
        const char* path;
        EnvmapPreview kind;
        qe::resource::Model** model;
    } previews[] = {{kCubeModelPath, EnvmapPreview::Cube, &cubeModel_},
                    {kSphereModelPath, EnvmapPreview::Sphere, &sphereModel_}};
    for (const auto& preview : previews) {
        *preview.model = qe::resource::loadFromRoot<qe::resource::Model>(preview.path);
        qe::module::Material* material = firstMaterial(*preview.model);
        // A model that failed to load or lacks a material is reported and skipped. render then
        // draws no preview at all, because it needs both materials.
        if (!material) {
            QE_WARNING("モデルの初期化に失敗");
            problems << QString::fromUtf8("モデルの初期化に失敗: %1").arg(preview.path);
            continue;
        }
        setupPreviewMaterial(*material, preview.kind);
    }
    {
        // Selects the sphere without firing currentIndexChanged, so readControls is not run during
        // set-up.
        const QSignalBlocker block(previewModelBox_);
        previewModelBox_->setCurrentIndex(1);
    }
    report(problems.join('\n'));
}

void CToolEnvmapCapture::releaseResources()
{
    releaseHeld(cubeTexture_);
    releaseHeld(cubeModel_);
    releaseHeld(sphereModel_);
}

void CToolEnvmapCapture::update()
{
    // Traced from requestSave's 3: the first update lowers it to 2, the second to 1 and saves, the
    // third to 0. Captures are held off in render until the countdown reaches 0 again.
    if (saveCountdown_ != 0 && --saveCountdown_ == 1) runSave();
    // With always-capture on, every update re-requests a capture. render still skips the capture
    // while a save countdown is running.
    if (alwaysCapture) captureRequest_ = 1;
}

void CToolEnvmapCapture::runSave()
{
    // The window was closed in the meantime: nothing to save.
    if (!cubeTexture_) return;
    const auto* resources = qe::system::Resource::getInstance();
    // Without a resource system, the root is empty and the folder becomes a relative
    // "cubeEnvMap/".
    lastSave_ = saveCubeEnvMap(*cubeTexture_, resources ? resources->getRootPath() : std::string());
    const QString name = QString::fromStdString(lastSave_.name);
    switch (lastSave_.outcome) {
    case EnvmapSaveResult::Saved:
        report(QString::fromUtf8("保存しました: %1.dds").arg(name));
        break;
    case EnvmapSaveResult::Failed:
        report(QString::fromUtf8("保存に失敗しました: %1.dds").arg(name));
        break;
    case EnvmapSaveResult::NoFreeName:
        report(QString::fromUtf8("保存に失敗しました: 0000.dds から 1023.dds まで使われています"));
        break;
    }
}

qe::math::Vector3 CToolEnvmapCapture::capturePosition() const
{
    // The preview and the capture share this point: the camera's look-at target, or the origin
    // when there is no current camera.
    if (qe::task::Camera* camera = qe::render::getCurrentCamera()) return camera->target;
    return qe::math::Vector3{0.0f, 0.0f, 0.0f};
}

void CToolEnvmapCapture::render()
{
    const qe::math::Vector3 position = capturePosition();
    // Skipped while a save is pending so the saved texture matches the last capture, and when the
    // texture could not be made.
    if (captureRequest_ && saveCountdown_ == 0 && cubeTexture_) {
        qe::render::requestRenderToCube(cubeTexture_, &position, kCaptureNear, kCaptureFar);
        captureRequest_ = 0;
    }
    qe::module::Material* cubeMaterial = firstMaterial(cubeModel_);
    qe::module::Material* sphereMaterial = firstMaterial(sphereModel_);
    if (!cubeMaterial || !sphereMaterial) return;
    applyPreviewSeeThrough(*cubeMaterial, seeThroughPreview != 0);
    applyPreviewSeeThrough(*sphereMaterial, seeThroughPreview != 0);

    // Index 0 is the cube and index 1 the sphere. With the combo gone, the sphere is drawn.
    const bool showCube = previewModelBox_ && previewModelBox_->currentIndex() == 0;
    qe::resource::Model* model = showCube ? cubeModel_ : sphereModel_;
    if (model->getMeshCount() == 0) return;
    // Scales to half size first and then moves to the look-at point, so the scaling happens around
    // the model's own origin.
    const qe::math::Matrix world = qe::math::matrixScaling(qe::math::Vector3{kPreviewScale, kPreviewScale, kPreviewScale}) *
                                   qe::math::matrixTranslation(position);
    qe::render::TagMesh* tag = qe::render::requestMeshInstance(model->getMesh(0), model->getMaterial(0), &world,
                                                               nullptr, kPreviewPass, nullptr, 0);
    if (!tag) return;
    // The tag holds one reference to its environment texture. The new reference is taken before
    // the old one is dropped, so the count cannot reach zero when the slot already holds the same
    // cube map.
    if (cubeTexture_) cubeTexture_->addRef();
    if (tag->textures[kEnvironmentMapSlot]) tag->textures[kEnvironmentMapSlot]->release();
    tag->textures[kEnvironmentMapSlot] = cubeTexture_;
}
