// The render configuration window (dialog 131, "描画コンフィグ"): changes the
// renderer's shadow, shader-model, HDR, projected-shadow, instancing and
// anti-aliasing settings live; nothing goes to a settings file.
#pragma once

#include "qeTypes.h"
#include "toolWindows.h"

#include <QPointer>

class QCheckBox;
class QComboBox;
class QDialog;
class QLineEdit;

class CRenderConfig : public ToolWindow {
public:
    explicit CRenderConfig(QWidget* parent);
    ~CRenderConfig() override;

    void showWindow() override;
    QWidget* window() const override;

    // Dialog to renderer: every setting but the shadow switch, the
    // light-space switch and the shader model.
    void applyToRenderer();
    // Renderer to dialog.
    void readFromRenderer();

    qe::b32 useShaderModel3 = 1;
    qe::f32 shadowNear = 0.0f;
    qe::f32 shadowFar = 0.0f;
    qe::f32 boundsTopY = 0.0f;
    qe::f32 boundsBottomY = 0.0f;
    qe::f32 constantBias = 0.0f;
    qe::f32 distanceBias = 0.0f;
    qe::b32 projectionShadow = 0;
    qe::b32 hdr = 0;
    qe::b32 smaa = 0;
    qe::s32 edgeSource = 0;
    qe::f32 edgeThreshold = 0.0f;
    qe::b32 hwInstancing = 0;

private:
    struct FloatField {
        int id;
        const char* label;
        qe::f32 CRenderConfig::*member;
    };
    static const FloatField kShadowFields[6];

    void buildWindow();
    // Reads the controls into the members; a number edit that does not
    // parse stops the reading there (false).
    bool readControls();
    void writeControls();
    void onShadowClicked();
    void onLightSpaceClicked();
    void onShaderModelClicked();
    // HDR, SMAA and instancing need shader model 3: below it their boxes are
    // greyed and the renderer's switches are left as they are.
    void enableShaderModel3Boxes();
    QLineEdit* floatEdit(int id) const;

    QWidget* parent_;
    QPointer<QDialog> dialog_;
    QCheckBox* shaderModel3Box_ = nullptr;
    QCheckBox* shadowCheck_ = nullptr;
    QCheckBox* lightSpaceCheck_ = nullptr;
    QCheckBox* projectionShadowBox_ = nullptr;
    QCheckBox* hdrBox_ = nullptr;
    QCheckBox* smaaBox_ = nullptr;
    QComboBox* edgeSourceList_ = nullptr;
    QCheckBox* hwInstancingBox_ = nullptr;
};
