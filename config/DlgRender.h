// The graphics page: resolution, full screen, quality boxes, quality lists and
// presets, shown from and saved to "render.ini".
#pragma once

#include "SettingsFile.h"
#include "cfgRenderDevice.h"

#include <QWidget>

#include <memory>
#include <string>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;

class CDlgRender : public QWidget {
public:
    using ModeList = std::vector<std::pair<int, int>>;

    // The device object is owned by the page.
    CDlgRender(std::unique_ptr<qe::RenderDevice> device, std::string settingsFolder, QWidget* parent = nullptr);
    ~CDlgRender() override;

    void OnInitDialog();

    int enumerateDisplayModes(ModeList& modes, bool fullScreen) const;
    void rebuildResolutionList(bool fullScreen);
    void syncPresetSelection();
    void applyRenderPreset();
    bool saveRenderSettings();

    // The default record before "render.ini" is read.
    static tolvik::RenderSettings defaultSettings(bool lowEnd);
    // Resolution list text of a mode.
    static QString resolutionText(int width, int height);

private:
    void createControls();
    void readControls();
    void writeControls();
    void copyRecordToMembers(const tolvik::RenderSettings& record);
    void selectSavedResolution(const tolvik::RenderSettings& record);
    QCheckBox* checkBox(int id) const;

    std::unique_ptr<qe::RenderDevice> device_;
    std::string settingsFolder_;
    // Members of the page; ResolutionW/H and FullScreen stay unused: the
    // resolution list and the full-screen box are read directly.
    tolvik::RenderSettings members_{};
    tolvik::RenderSettings loaded_{};

    QComboBox* resolutionList_ = nullptr;  // 1001
    QComboBox* presetList_ = nullptr;      // 1002
    QComboBox* ssaoList_ = nullptr;        // 1010
    QComboBox* starList_ = nullptr;        // 1015
    QCheckBox* fullScreenBox_ = nullptr;   // 1018
};
