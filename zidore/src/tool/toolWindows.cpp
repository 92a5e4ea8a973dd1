/*
 * Holds one object per tool kind in a table indexed by the ToolKind value, made from a table of
 * factories when the view is built and deleted in reverse order when it goes. Per-frame update and
 * render go only to the kinds listed in those functions, and each show function forwards to its
 * tool's showWindow when the object exists. The focus callback and form opener stored here are
 * what the tools call back through, and the two builders name dialogs and check boxes by their
 * resource and control numbers.
 */
#include "toolWindows.h"

#include "toolCharaPlacement.h"
#include "toolEnvmapCapture.h"
#include "toolMaterial.h"
#include "toolMotionViewer.h"
#include "toolRenderConfig.h"
#include "toolStageEnv.h"
#include "toolTaskMonitor.h"

#include <QCheckBox>
#include <QDialog>
#include <QWidget>

#include <array>
#include <initializer_list>

namespace {

template <class Tool>
ToolWindow* makeTool(QWidget* parent)
{
    return new Tool(parent);
}

struct ToolState {
    // Null until createToolWindows, and for a kind whose factory is null.
    std::array<ToolWindow*, kToolKindCount> tools{};
    QWidget* parent = nullptr;
    ToolFocusCallback focus = nullptr;
    ToolFormOpener formOpener = nullptr;
};

ToolState g_tools;

// The seven tools, one per kind; tests put their own in through setToolFactory.
std::array<ToolFactory, kToolKindCount> g_factories = {
    &makeTool<CRenderConfig>,        // RenderConfig
    &makeTool<CMotionViewFrame>,     // MotionViewer
    &makeTool<CCharaPlacement>,      // CharaPlacement
    &makeTool<CFrameToolMaterial>,   // MaterialEditor
    &makeTool<CFrameToolTaskMonitor>,  // TaskMonitor
    &makeTool<CToolStageEnv>,        // StageEnv
    &makeTool<CToolEnvmapCapture>,   // EnvmapCapture
};

constexpr int index(ToolKind kind) { return static_cast<int>(kind); }

void showTool(ToolKind kind)
{
    if (ToolWindow* tool = g_tools.tools[index(kind)]) tool->showWindow();
}

}  // namespace

void createToolWindows(ToolFocusCallback focus, QWidget* parent)
{
    g_tools.focus = focus;
    g_tools.parent = parent;
    for (int i = 0; i < kToolKindCount; ++i) {
        // A kind already made is skipped, so a second call only fills gaps and never replaces a
        // tool.
        if (!g_tools.tools[i] && g_factories[i]) g_tools.tools[i] = g_factories[i](parent);
    }
}

void destroyToolWindows()
{
    // Last made, first deleted; each slot is nulled so a later createToolWindows makes it anew.
    for (int i = kToolKindCount - 1; i >= 0; --i) {
        delete g_tools.tools[i];
        g_tools.tools[i] = nullptr;
    }
    g_tools.parent = nullptr;
    g_tools.focus = nullptr;
}

void updateToolWindows()
{
    // Only these five kinds are stepped each frame; RenderConfig and MotionViewer get no update
    // here.
    for (const ToolKind kind : {ToolKind::CharaPlacement, ToolKind::MaterialEditor, ToolKind::TaskMonitor,
                                ToolKind::StageEnv, ToolKind::EnvmapCapture}) {
        if (ToolWindow* tool = g_tools.tools[index(kind)]) tool->update();
    }
}

void renderToolWindows()
{
    // Only these two kinds get render requests.
    for (const ToolKind kind : {ToolKind::CharaPlacement, ToolKind::EnvmapCapture}) {
        if (ToolWindow* tool = g_tools.tools[index(kind)]) tool->render();
    }
}

void focusGameWindow()
{
    // Null before createToolWindows and after destroyToolWindows, when the call does nothing.
    if (g_tools.focus) g_tools.focus();
}

void showRenderConfigWindow() { showTool(ToolKind::RenderConfig); }
void showMotionViewerWindow() { showTool(ToolKind::MotionViewer); }
void showCharaPlacementWindow() { showTool(ToolKind::CharaPlacement); }
void showMaterialEditorWindow() { showTool(ToolKind::MaterialEditor); }
void showTaskMonitorWindow() { showTool(ToolKind::TaskMonitor); }
void showStageEnvWindow() { showTool(ToolKind::StageEnv); }
void showEnvmapCaptureWindow() { showTool(ToolKind::EnvmapCapture); }

ToolWindow* toolWindow(ToolKind kind) { return g_tools.tools[index(kind)]; }

void setToolFactory(ToolKind kind, ToolFactory factory) { g_factories[index(kind)] = factory; }

void setToolFormOpener(ToolFormOpener opener) { g_tools.formOpener = opener; }

bool openToolForm(qe::gui::FormSubject* object)
{
    // False for a null object, with no opener stored, or when the opener itself fails; the form
    // gets no parent.
    return object && g_tools.formOpener && g_tools.formOpener(object, nullptr);
}

void showToolWindowOnTop(QWidget* window)
{
    if (!window) return;
    // Restores a minimized window first, so the raise and activation act on a shown window.
    if (window->isMinimized()) window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
}

QDialog* makeToolDialog(QWidget* parent, int resource, const char* caption)
{
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QString::number(resource));
    dialog->setWindowTitle(QString::fromUtf8(caption));
    // Anyone holding the dialog past a close needs a QPointer to see it go.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    return dialog;
}

QCheckBox* makeToolCheckBox(QWidget* parent, int id, const char* text)
{
    auto* box = new QCheckBox(QString::fromUtf8(text), parent);
    box->setObjectName(QString::number(id));
    return box;
}
