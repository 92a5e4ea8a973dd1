/*
 * Builds the render configuration dialog, where each control, as soon as it changes, pushes the
 * dialog's state into the live renderer. The members sit between the two sides: readControls fills
 * them from the controls and applyToRenderer sends them on, while readFromRenderer fills them from
 * the renderer and writeControls copies them back. writeControls blocks each control's signals, so
 * refilling the controls does not set off applyToRenderer. The six shadow number edits come from
 * the kShadowFields table, whose entries tie an object-name id to a member pointer, and floatEdit
 * finds each edit again by that name.
 */
#include "toolRenderConfig.h"

#include "qeDebug.h"
#include "qeFilterSystem.h"
#include "qeRender.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

namespace {

// These ids become the controls' object names, and floatEdit finds the number edits by them, so no
// two controls in the dialog may share one.
constexpr int kShaderModelBoxId = 1003;
constexpr int kShadowBoxId = 1001;
constexpr int kLightSpaceBoxId = 1002;
constexpr int kProjectionShadowBoxId = 1004;
constexpr int kHdrBoxId = 1005;
constexpr int kSmaaBoxId = 1014;
constexpr int kEdgeSourceListId = 1015;
constexpr int kEdgeThresholdId = 1020;
constexpr int kHwInstancingBoxId = 1035;
// The combo box's items are added as LUMA, COLOR, DEPTH, so an index is also an edge mode; both
// directions clamp it into 0..2.
constexpr int kEdgeSourceLast = 2;  // 0 luma, 1 colour, 2 depth

QCheckBox* addCheckBox(QLayout* layout, QWidget* parent, int id, const char* text)
{
    QCheckBox* box = makeToolCheckBox(parent, id, text);
    layout->addWidget(box);
    return box;
}

// The id becomes the edit's object name, which is the only way floatEdit and kShadowFields reach
// the edit later.
QLineEdit* addFloatEdit(QFormLayout* layout, QWidget* parent, int id, const char* label)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::number(id));
    layout->addRow(QString::fromUtf8(label), edit);
    return edit;
}

// A number as the dialog's data exchange reads it: the whole text, blanks
// around it allowed.
bool parseFloat(const QString& text, qe::f32& value)
{
    // Example: " 1.5 " trims to "1.5", strtod stops at the end, and 1.5 is stored; "1.5x" stops at
    // the 'x', so false is returned and value is not touched. An empty or blank text is rejected
    // before strtod runs.
    const QByteArray bytes = text.trimmed().toUtf8();
    if (bytes.isEmpty()) return false;
    char* end = nullptr;
    const double parsed = std::strtod(bytes.constData(), &end);
    if (end != bytes.constData() + bytes.size()) return false;
    value = static_cast<qe::f32>(parsed);
    return true;
}

// A partially checked box counts as off.
bool checked(const QCheckBox* box) { return box->checkState() == Qt::Checked; }

qe::b32 asB32(bool on) { return on ? 1 : 0; }

bool rendererTakesShaderModel3() { return qe::render::getShaderModel() >= 3; }

}  // namespace

// Entries are built and read in this order, so a bad number in one field stops readControls before
// the fields after it, and before every check box read after the loop.
const CRenderConfig::FloatField CRenderConfig::kShadowFields[6] = {
    {1008, "シャドウニア", &CRenderConfig::shadowNear},
    {1009, "シャドウファー", &CRenderConfig::shadowFar},
    {1010, "バウンディングY上限", &CRenderConfig::boundsTopY},
    {1011, "バウンディングY下限", &CRenderConfig::boundsBottomY},
    {1012, "コンスタントバイアス", &CRenderConfig::constantBias},
    {1013, "距離バイアス", &CRenderConfig::distanceBias},
};

CRenderConfig::CRenderConfig(QWidget* parent) : parent_(parent) {}

CRenderConfig::~CRenderConfig() { delete dialog_; }

QWidget* CRenderConfig::window() const { return dialog_; }

void CRenderConfig::showWindow()
{
    if (!dialog_) {
        buildWindow();
        // The window's set-up: both shadow boxes checked, then the renderer's values.
        shadowCheck_->setChecked(true);
        lightSpaceCheck_->setChecked(true);
        // readFromRenderer ends in writeControls, which never sets the shadow and light-space
        // boxes, so both start checked whatever the renderer holds. Showing an existing dialog
        // again does not reread the renderer.
        readFromRenderer();
    }
    showToolWindowOnTop(dialog_);
}

void CRenderConfig::buildWindow()
{
    // dialog_ is a QPointer, so it becomes null if Qt deletes the dialog, and the next showWindow
    // builds a new one.
    QDialog* dialog = makeToolDialog(parent_, 131, "描画コンフィグ");
    dialog_ = dialog;
    auto* layout = new QVBoxLayout(dialog);

    shaderModel3Box_ = addCheckBox(layout, dialog, kShaderModelBoxId, "ShaderModel3.0の使用(off時2.0)");

    auto* shadowGroup = new QGroupBox(QString::fromUtf8("シャドウパラメータ"), dialog);
    auto* shadowLayout = new QVBoxLayout(shadowGroup);
    shadowCheck_ = addCheckBox(shadowLayout, shadowGroup, kShadowBoxId, "シャドウ有効");
    lightSpaceCheck_ = addCheckBox(shadowLayout, shadowGroup, kLightSpaceBoxId, "ライトスペースパースペクティブ");
    auto* shadowForm = new QFormLayout;
    shadowLayout->addLayout(shadowForm);
    for (const FloatField& field : kShadowFields) {
        QLineEdit* edit = addFloatEdit(shadowForm, shadowGroup, field.id, field.label);
        // Every keystroke in any shadow edit applies the whole dialog, not just that field.
        QObject::connect(edit, &QLineEdit::textChanged, dialog, [this] { applyToRenderer(); });
    }
    layout->addWidget(shadowGroup);

    projectionShadowBox_ = addCheckBox(layout, dialog, kProjectionShadowBoxId, "射影テクスチャシャドウ");
    hdrBox_ = addCheckBox(layout, dialog, kHdrBoxId, "HDRレンダリング");

    auto* smaaGroup = new QGroupBox("SMAA", dialog);
    auto* smaaLayout = new QVBoxLayout(smaaGroup);
    smaaBox_ = addCheckBox(smaaLayout, smaaGroup, kSmaaBoxId, "SMAA有効");
    auto* smaaForm = new QFormLayout;
    smaaLayout->addLayout(smaaForm);
    edgeSourceList_ = new QComboBox(smaaGroup);
    edgeSourceList_->setObjectName(QString::number(kEdgeSourceListId));
    edgeSourceList_->addItems({"LUMA", "COLOR", "DEPTH"});
    smaaForm->addRow(QString::fromUtf8("輪郭ソース"), edgeSourceList_);
    QLineEdit* threshold = addFloatEdit(smaaForm, smaaGroup, kEdgeThresholdId, "輪郭閾値");
    QObject::connect(threshold, &QLineEdit::textChanged, dialog, [this] { applyToRenderer(); });
    layout->addWidget(smaaGroup);

    hwInstancingBox_ = addCheckBox(layout, dialog, kHwInstancingBoxId, "HWインスタンシング");
    layout->addStretch(1);

    // These three boxes have their own handlers because applyToRenderer never writes the shadow
    // switch, the light-space switch or the shader model.
    QObject::connect(shadowCheck_, &QCheckBox::clicked, dialog, [this] { onShadowClicked(); });
    QObject::connect(lightSpaceCheck_, &QCheckBox::clicked, dialog, [this] { onLightSpaceClicked(); });
    QObject::connect(shaderModel3Box_, &QCheckBox::clicked, dialog, [this] { onShaderModelClicked(); });
    for (QCheckBox* box : {projectionShadowBox_, hdrBox_, smaaBox_, hwInstancingBox_}) {
        QObject::connect(box, &QCheckBox::clicked, dialog, [this] { applyToRenderer(); });
    }
    QObject::connect(edgeSourceList_, &QComboBox::currentIndexChanged, dialog, [this] { applyToRenderer(); });
}

QLineEdit* CRenderConfig::floatEdit(int id) const
{
    // Null until the window is built. After that, every id in kShadowFields and the threshold id
    // has an edit, and readControls and writeControls use the result without checking.
    return dialog_ ? dialog_->findChild<QLineEdit*>(QString::number(id)) : nullptr;
}

bool CRenderConfig::readControls()
{
    // Without a dialog the members keep their values.
    if (!dialog_) return false;
    useShaderModel3 = asB32(checked(shaderModel3Box_));
    for (const FloatField& field : kShadowFields) {
        // Example: near "1" and far "abc" set shadowNear to 1 and then stop. shadowFar keeps its
        // old value because parseFloat did not assign it, and the boxes, edge source and threshold
        // are not read.
        if (!parseFloat(floatEdit(field.id)->text(), this->*field.member)) {
            qe::debugPrintf("%s: 数値を入力してください\n", field.label);
            return false;
        }
    }
    projectionShadow = asB32(checked(projectionShadowBox_));
    hdr = asB32(checked(hdrBox_));
    smaa = asB32(checked(smaaBox_));
    edgeSource = edgeSourceList_->currentIndex();
    if (!parseFloat(floatEdit(kEdgeThresholdId)->text(), edgeThreshold)) {
        qe::debugPrintf("輪郭閾値: 数値を入力してください\n");
        return false;
    }
    hwInstancing = asB32(checked(hwInstancingBox_));
    return true;
}

void CRenderConfig::writeControls()
{
    if (!dialog_) return;
    // Blocking the dialog alone would not be enough: textChanged, clicked and currentIndexChanged
    // come from the controls themselves, so each write also blocks its own control.
    const QSignalBlocker blockDialog(dialog_);
    auto write = [](QWidget* control, auto&& set) {
        const QSignalBlocker block(control);
        set();
    };
    write(shaderModel3Box_, [&] { shaderModel3Box_->setChecked(useShaderModel3 != 0); });
    for (const FloatField& field : kShadowFields) {
        QLineEdit* edit = floatEdit(field.id);
        // 'g' with six significant digits: 0.000002 shows as "2e-06", and 1234567 shows as
        // "1.23457e+06", which parses back as 1234570.
        write(edit, [&] { edit->setText(QString::number(this->*field.member, 'g', 6)); });
    }
    write(projectionShadowBox_, [&] { projectionShadowBox_->setChecked(projectionShadow != 0); });
    write(hdrBox_, [&] { hdrBox_->setChecked(hdr != 0); });
    write(smaaBox_, [&] { smaaBox_->setChecked(smaa != 0); });
    write(edgeSourceList_, [&] { edgeSourceList_->setCurrentIndex(edgeSource); });
    QLineEdit* threshold = floatEdit(kEdgeThresholdId);
    write(threshold, [&] { threshold->setText(QString::number(edgeThreshold, 'g', 6)); });
    write(hwInstancingBox_, [&] { hwInstancingBox_->setChecked(hwInstancing != 0); });
    // Run after every write, so the greying follows the shader model the renderer holds now.
    enableShaderModel3Boxes();
}

void CRenderConfig::enableShaderModel3Boxes()
{
    const bool takes = rendererTakesShaderModel3();
    // Only the enabled state changes; the check marks stay as writeControls set them.
    for (QCheckBox* box : {hdrBox_, smaaBox_, hwInstancingBox_}) box->setEnabled(takes);
}

void CRenderConfig::applyToRenderer()
{
    // Starts from the renderer's current parameters, so any fields the dialog has no control for
    // keep their values; without current bounds, default-constructed bounds are used.
    qe::render::ShadowParam param;
    qe::render::getShadowParam(param, 0);
    qe::render::ShadowBounds bounds;
    if (const qe::render::ShadowBounds* current = qe::render::getShadowBounds()) bounds = *current;

    // A number that does not parse ends the reading there; the members
    // read so far, and the others as they were, still go out.
    readControls();

    param.nearZ = shadowNear;
    param.farZ = shadowFar;
    param.constantBias = constantBias;
    param.distanceBias = distanceBias;
    bounds.maxY = boundsTopY;
    bounds.minY = boundsBottomY;

    // Projection shadow does not depend on the shader model and is always written.
    qe::render::setEnableProjectionShadow(asB32(projectionShadow != 0));
    const bool takesShaderModel3 = rendererTakesShaderModel3();
    // Below shader model 3 the boxes show these off whatever the switches
    // hold: writing them would throw away switches the renderer keeps for
    // a later change of shader model.
    if (takesShaderModel3) qe::render::setEnableHDR(asB32(hdr != 0));
    qe::render::setShadowParam(param, 0);
    qe::render::setShadowBounds(bounds);

    if (auto* filter = qe::system::Filter::getInstance()) {
        // Only the SMAA on switch is held back below shader model 3; the edge mode and threshold
        // are still written.
        if (takesShaderModel3) filter->setSMAAEnable(asB32(smaa != 0));
        filter->setSMAAEdgeMode(std::clamp(edgeSource, 0, kEdgeSourceLast));
        filter->setSMAAThreshold(edgeThreshold);
    }
    if (takesShaderModel3) qe::render::setEnableHWInstancing(hwInstancing != 0);
}

void CRenderConfig::readFromRenderer()
{
    // Without current bounds, default-constructed bounds supply the Y limits.
    qe::render::ShadowParam param;
    qe::render::getShadowParam(param, 0);
    qe::render::ShadowBounds bounds;
    if (const qe::render::ShadowBounds* current = qe::render::getShadowBounds()) bounds = *current;

    shadowNear = param.nearZ;
    shadowFar = param.farZ;
    constantBias = param.constantBias;
    distanceBias = param.distanceBias;
    boundsTopY = bounds.maxY;
    boundsBottomY = bounds.minY;
    projectionShadow = qe::render::isEnableProjectionShadow();
    hdr = qe::render::isEnableHDR();
    if (auto* filter = qe::system::Filter::getInstance()) {
        // Below shader model 3, SMAA reads as off even while the filter keeps it on, which matches
        // the greyed box. Without a filter, smaa, edgeSource and edgeThreshold keep their previous
        // values.
        smaa = asB32(filter->isSMAAEnable() && qe::render::getShaderModel() >= 3);
        edgeSource = std::clamp(filter->getSMAAEdgeMode(), 0, kEdgeSourceLast);
        edgeThreshold = filter->getSMAAThreshold();
    }
    hwInstancing = qe::render::isEnableHWInstancing();
    writeControls();
}

void CRenderConfig::onShadowClicked()
{
    // Brings the members up to date with the dialog; its result is not checked.
    readControls();
    const bool on = checked(shadowCheck_);
    qe::render::setEnableShadow(asB32(on));
    // The light-space box can only be used while shadows are on. writeControls never changes this
    // enabled state.
    lightSpaceCheck_->setEnabled(on);
}

void CRenderConfig::onLightSpaceClicked()
{
    readControls();
    qe::render::setEnableLightSpacePerspective(asB32(checked(lightSpaceCheck_)));
}

void CRenderConfig::onShaderModelClicked()
{
    readControls();
    // useShaderModel3 was just refreshed from its box by readControls: set gives 3, clear gives 2.
    qe::render::setShaderModel(useShaderModel3 ? 3 : 2);
    // What the renderer now takes shows at once: the switches kept below
    // shader model 3 come back with it.
    readFromRenderer();
}
