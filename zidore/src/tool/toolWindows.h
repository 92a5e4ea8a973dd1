// The development tool windows beside the game view: their objects live from
// the view's construction to its destruction, their windows are made on
// command from the view's menu, and the game's frame steps them.
#pragma once

class QCheckBox;
class QDialog;
class QWidget;

namespace qe::gui { class FormSubject; }

// One tool: an object that lives as long as the game view, with a window
// that comes and goes.
class ToolWindow {
public:
    virtual ~ToolWindow() = default;
    // Creates the window and shows it, or brings the existing one to the top.
    virtual void showWindow() = 0;
    // The window while it exists, else null.
    virtual QWidget* window() const = 0;
    // Once per frame, whether or not the window is open.
    virtual void update() {}
    // Once per drawn frame while the frame records: render requests only.
    virtual void render() {}
};

// The tools, in the order their objects are made.
enum class ToolKind {
    RenderConfig,
    MotionViewer,
    CharaPlacement,
    MaterialEditor,
    TaskMonitor,
    StageEnv,
    EnvmapCapture,
};
constexpr int kToolKindCount = 7;

using ToolFocusCallback = void (*)();
using ToolFormOpener = bool (*)(qe::gui::FormSubject* object, QWidget* parent);
// Makes a tool's object; the parent is the game view (the parent of the
// tool's dialogs).
using ToolFactory = ToolWindow* (*)(QWidget* parent);

// Stores the callback and the parent and makes the objects of every tool
// that has a factory (no window yet).
void createToolWindows(ToolFocusCallback focus, QWidget* parent);
// Deletes the objects in the reverse order; open windows go with them.
void destroyToolWindows();
void updateToolWindows();
void renderToolWindows();
// Calls the focus callback when one was stored.
void focusGameWindow();

void showRenderConfigWindow();
void showMotionViewerWindow();
void showCharaPlacementWindow();
void showMaterialEditorWindow();
void showTaskMonitorWindow();
void showStageEnvWindow();
void showEnvmapCaptureWindow();

// The object of a tool, or null (before createToolWindows, or a tool that
// has no factory).
ToolWindow* toolWindow(ToolKind kind);
// A tool not built into this library registers its factory before the view
// is made; null removes it.
void setToolFactory(ToolKind kind, ToolFactory factory);

// How the tools open an inspector form (the form library's createForm); none
// until the game hands it over.
void setToolFormOpener(ToolFormOpener opener);
bool openToolForm(qe::gui::FormSubject* object);

// Shows a tool's window (normal show) and brings it to the top.
void showToolWindowOnTop(QWidget* window);

// A tool dialog: modeless, named by its resource number, deleted when closed.
QDialog* makeToolDialog(QWidget* parent, int resource, const char* caption);
// A check box named by its control id.
QCheckBox* makeToolCheckBox(QWidget* parent, int id, const char* text);
