// The controls page: the ten action bindings, two presets and the guided
// assignment that takes each action's first newly pressed input.
#pragma once

#include "SettingsFile.h"

#include <QColor>
#include <QComboBox>
#include <QWidget>

#include <array>
#include <string>

class QPlainTextEdit;
class QTimer;

// A binding list; its colour is kept but not drawn.
class CComboColor : public QComboBox {
public:
    explicit CComboColor(QWidget* parent = nullptr) : QComboBox(parent) {}

    QColor colour{255, 255, 255};

protected:
    // Space belongs to the guided assignment, not to opening the list.
    void keyPressEvent(QKeyEvent* event) override;
};

class CDlgControl : public QWidget {
public:
    static const QString kControllerFoundText;
    static const QString kNoControllerText;
    static const QString kAssigningText;
    static const QString kAssignedText;
    static const QColor kIdleColour;
    static const QColor kAssigningColour;
    static const QColor kAssignedColour;

    CDlgControl(std::string settingsFolder, QWidget* parent = nullptr);

    void OnInitDialog();

    void applyControlPreset(int index);
    void startAssignment();
    bool captureInput(CComboColor* list);
    bool saveControlSettings();
    // One tick of timer 1: poll the devices and capture.
    void inputTick();

    CComboColor* actionList(int action) const { return actionLists_[action]; }
    int assignmentIndex() const { return assignmentIndex_; }
    const QString& message() const { return message_; }
    QColor messageColour() const { return messageColour_; }
    QTimer* inputTimer() const { return timer_; }

private:
    void createControls();
    void writeControls();
    void setMessageColour(const QColor& colour);

    std::string settingsFolder_;
    std::array<CComboColor*, tolvik::kActionCount> actionLists_{};
    int assignmentIndex_ = -1;
    QString message_;
    QColor messageColour_{240, 240, 240};
    QComboBox* presetList_ = nullptr;  // 1010
    QPlainTextEdit* messageBox_ = nullptr;  // 1009
    QTimer* timer_ = nullptr;
};
