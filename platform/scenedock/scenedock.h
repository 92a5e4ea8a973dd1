// The development tool library's five entry points. The game's view starts
// it with two callbacks: one that boots a mission (number, at once or on the
// next frame) and one that fills the list of missions. The library's own
// windows are a mission selector over that list.
#pragma once

class QWidget;

namespace ctool {

using BootMissionCallback = void (*)(int mission, bool now);
// Fills the array (when not null) with at most capacity numbers and answers
// the number of missions.
using MissionListCallback = int (*)(int* missions, int capacity);

void Init(QWidget* view, BootMissionCallback bootMission, MissionListCallback missionList, const char* resourceRoot);
void Term();
void Update();
void Render();
// Shows the mission selector; choosing a mission calls the boot callback.
void BootMissionSelector();

// The selector dialog while it is shown (tests), else null.
QWidget* missionSelector();

}  // namespace ctool
