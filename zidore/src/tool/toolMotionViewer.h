// The motion viewer: a model and a motion pack on a preview task in the
// running game, the pack's motions listed, played, scrubbed on a timeline,
// removed and saved, and packs built from FBX motion files; with the joint
// monitor on the preview's skeleton.
#pragma once

#include "qeObject.h"
#include "toolWindows.h"
#include "qeTypes.h"

#include <QDialog>
#include <QTreeWidget>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QLineEdit;
class QPushButton;
class QSlider;
class QSplitter;
class QTimer;
class TaskObjectBase;
class CToolMotionViewMain;
class CMotionViewFrame;

namespace qe::module {
class Motion;
class Skeleton;
}  // namespace qe::module
namespace qe::resource {
class MotionPack;
}

// The motion number a FBX motion file's name carries: the number after the
// last capital 'M' of its stem (the name up to its first '.'), 0 without
// digits; -1 when the stem has no 'M'.
qe::s32 fbxMotionNumber(const std::string& fileName);

// The motions imported from one selection of FBX files, in the order chosen,
// with the report text listing their names and the folder of the first.
class FbxMotionImport {
public:
    static constexpr const char* ReportHeading = "以下のファイルがパック化されました。";

    explicit FbxMotionImport(size_t reportCapacity) : capacity_(reportCapacity) { report_ = ReportHeading; }
    ~FbxMotionImport();
    FbxMotionImport(const FbxMotionImport&) = delete;
    FbxMotionImport& operator=(const FbxMotionImport&) = delete;

    // Files that break the naming rule or give no motion are warned about
    // and skipped.
    void importFiles(const std::vector<std::string>& paths, const qe::module::Skeleton& skeleton);

    const std::vector<qe::module::Motion*>& motions() const { return motions_; }
    const std::string& folder() const { return folder_; }
    const std::string& report() const { return report_; }

private:
    void appendToReport(const std::string& name);

    size_t capacity_;
    std::string report_;
    std::string folder_;
    std::vector<qe::module::Motion*> motions_;  // one reference each
};

// Joint number, name, root flag, local scale and translation of each joint
// of the viewer's preview skeleton; a snapshot until the next refresh.
class CJointMonitor : public QDialog {
public:
    explicit CJointMonitor(QWidget* parent = nullptr);

    void refresh();

    CToolMotionViewMain* owner = nullptr;
    QTreeWidget* jointList = nullptr;
};

// The motion list: the Delete key removes the selected motion.
class CListCtrlMotion : public QTreeWidget {
public:
    explicit CListCtrlMotion(CToolMotionViewMain* mainView);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    CToolMotionViewMain* mainView_;
};

// Files, motion list and pack commands (form 132).
class CToolMotionViewMain : public QWidget {
public:
    // What the file dialogs answer; tests choose the files themselves.
    enum class FileQuestion { OpenModel, OpenMotionPack, OpenFbxMotions, SavePackAs };
    using FileChooser = std::function<std::vector<std::string>(FileQuestion, const std::string& suggestion)>;
    static constexpr size_t kNewPackReportCapacity = 20000;
    static constexpr size_t kAddReportCapacity = 25000;

    CToolMotionViewMain(CMotionViewFrame* frame, QWidget* parent);
    ~CToolMotionViewMain() override;

    void openModel();
    void openMotionPack();
    void refreshMotionList();
    void selectMotion(int row);
    void deleteSelectedMotion();
    void buildPackFromFbx();
    void addFbxMotions();
    void savePack();
    void showJointMonitor();

    CMotionViewFrame* frame = nullptr;
    qe::s32 selectedMotion = -1;
    std::string modelPath;
    std::string motionPath;
    CListCtrlMotion* motionList = nullptr;
    CJointMonitor* jointMonitor = nullptr;

    static void setFileChooser(FileChooser chooser);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::vector<std::string> chooseFiles(FileQuestion question, const std::string& suggestion = {});
    // The skeleton FBX joints are matched to: the preview model's.
    const qe::module::Skeleton& matchSkeleton() const;
    void writeMembersToControls();
    void refreshJointMonitor();
    // Whether the list shows exactly the pack's motions, in its order.
    bool rowsMatchPack(const qe::resource::MotionPack& pack) const;
    void showReport(const std::string& report);
    // Asks where to save a pack built from FBX files and saves it there;
    // the path, or "" when cancelled or failed (reported).
    std::string savePackWhereChosen(qe::resource::MotionPack& pack, const std::string& fbxFolder);

    QLineEdit* modelEdit_ = nullptr;
    QLineEdit* motionEdit_ = nullptr;
};

// Play button, speed slider and centring (form 133).
class CMotionViewPlay : public QWidget {
public:
    CMotionViewPlay(CMotionViewFrame* frame, QWidget* parent);

    void togglePlay();
    void applySpeed();
    void centerPosition();

    CMotionViewFrame* frame = nullptr;
    CToolMotionViewMain* mainView = nullptr;
    qe::s32 sliderPos = 50;
    QPushButton* playButton = nullptr;
    QSlider* slider = nullptr;
};

// The timeline: one cell per frame of the selected motion, the cursor at the
// preview's time; pressing or dragging scrubs.
class CMotionViewMonitor : public QWidget {
public:
    CMotionViewMonitor(CMotionViewFrame* frame, QWidget* parent);

    CMotionViewFrame* frame = nullptr;
    CToolMotionViewMain* mainView = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void scrub(int x);
    QTimer* timer_ = nullptr;
};

// The frame object lives as long as the game view; its window and preview
// task exist from showWindow() until the window is closed.
class CMotionViewFrame : public ToolWindow {
public:
    static constexpr const char* Caption = "モーションビューア";
    static constexpr int kPreviewTaskList = 0;

    // The frame has no parent: the argument is the manager's.
    explicit CMotionViewFrame(QWidget* = nullptr) {}
    ~CMotionViewFrame() override;

    // Creates the window (and a new preview task) or brings it to the top.
    void showWindow() override;
    void destroyWindow();
    QWidget* window() const override { return window_; }

    // Null once the task ended or the window is gone.
    TaskObjectBase* preview() const;

    CToolMotionViewMain* mainView = nullptr;
    CMotionViewPlay* playView = nullptr;
    CMotionViewMonitor* timelineView = nullptr;

private:
    void createWindow();
    void onWindowDestroyed();

    QWidget* window_ = nullptr;
    qe::WeakRef<TaskObjectBase> previewTask_;
};
