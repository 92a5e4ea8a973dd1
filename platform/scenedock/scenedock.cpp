/*
 * Keeps the view, both callbacks and the resource root from Init in one file-level record, and
 * builds the mission selector dialog from the list callback when it is first asked for. Init must
 * come first, or the dialog has no parent, no missions and no boot callback. Term deletes a dialog
 * that is still open and clears the record. Update and Render do nothing.
 */
#include "scenedock.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

#include <string>
#include <vector>

namespace ctool {
namespace {

// The QPointer fields turn null when their widget is deleted. Because the dialog deletes itself on
// close, `selector` is null again afterwards.
struct Library {
    QPointer<QWidget> view;
    BootMissionCallback bootMission = nullptr;
    MissionListCallback missionList = nullptr;
    std::string resourceRoot;
    QPointer<QDialog> selector;
};

Library g_library;

std::vector<int> listMissions()
{
    if (!g_library.missionList) return {};
    // The first call, with a null array, only asks for the count.
    const int count = g_library.missionList(nullptr, 0);
    if (count <= 0) return {};
    std::vector<int> missions(static_cast<size_t>(count));
    // The list may have grown between the two calls: the callback writes at
    // most count numbers, and only those filled are kept.
    const int filled = g_library.missionList(missions.data(), count);
    // Example: a count of 5 with 7 filled keeps 5; a negative answer keeps none.
    missions.resize(static_cast<size_t>(std::clamp(filled, 0, count)));
    return missions;
}

QDialog* makeSelector()
{
    auto* dialog = new QDialog(g_library.view);
    dialog->setObjectName("missionSelector");
    dialog->setWindowTitle("ミッション移動");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* list = new QListWidget(dialog);
    list->setObjectName("missionList");
    for (int mission : listMissions()) {
        auto* item = new QListWidgetItem(QString::number(mission), list);
        item->setData(Qt::UserRole, mission);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(list);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // OK boots the current item's mission with now=false. Without a current item, or without a
    // boot callback, it only closes the dialog.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [dialog, list] {
        QListWidgetItem* item = list->currentItem();
        if (item && g_library.bootMission) g_library.bootMission(item->data(Qt::UserRole).toInt(), false);
        dialog->accept();
    });
    return dialog;
}

}  // namespace

void Init(QWidget* view, BootMissionCallback bootMission, MissionListCallback missionList, const char* resourceRoot)
{
    g_library.view = view;
    g_library.bootMission = bootMission;
    g_library.missionList = missionList;
    g_library.resourceRoot = resourceRoot ? resourceRoot : "";
}

void Term()
{
    // Deletes only a dialog that still exists, then resets every field.
    if (g_library.selector) delete g_library.selector;
    g_library = Library();
}

void Update() {}

void Render() {}

void BootMissionSelector()
{
    // An open dialog is reused as it is, so its list is not refreshed until it has been closed and
    // built again.
    if (!g_library.selector) g_library.selector = makeSelector();
    g_library.selector->show();
    g_library.selector->raise();
}

QWidget* missionSelector() { return g_library.selector; }

}  // namespace ctool
