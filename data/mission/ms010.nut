// Player and stage: the demo stage is loaded and placed, deferred shading and
// point-light shadows are switched on, the stage music plays and the main
// player stands on the field: the arrows run, X jumps, Z slashes (press again
// while a swing is out to chain the combo), C uses the skill V selects, B the
// spell. The game camera follows the player, looking down the field toward
// the goal (the green light at its far end): reaching it keeps and saves the
// mission's record and goes back to the title. With the command-line switch
// "autoplay" the player shows a jump and a combo by itself and the demo goes
// on; otherwise the stage stays for play until the goal.

function setupProc(scene)
{
    BeginLoadingScreen();
    local loaded = LoadStageResource("stage/demo/demo.sge", 0);
    local elements = LocateStage(0);
    print("ms010: stage " + (loaded ? "placed" : "missing") + ", " + elements + " elements\n");
    SetEnableDeferred(true);
    SetEnableShadowPoint(true);
    print("ms010: deferred " + IsEnableDeferred() + ", point shadows " + IsEnableShadowPoint() + "\n");
    PushTaskGameCamera();
    SetCameraRotY(0.0, 1.0);  // behind the player, toward the goal
    BeginRecord(GetMissionNo());
    PushTaskPlayer(Vec3(0.0, 50.0, -300.0));
    print("ms010: player " + (IsExistPlayer() ? "ready" : "missing") + "\n");
    EndLoadingScreen();
    SetFadeForce(true);
    FadeIn(0.5, 0.0);
    PlayBGM(1);
    PlaySE(7);
    scene.bootThread("threadShowStage", -1);
    ::stageGoal.open();
    if (IsExistPlayer()) ::playerDown.watch();  // a fall off the field goes back to the title
}

function threadShowStage(scene, slot)
{
    local waitSeconds = function(seconds) {
        for (local frame = 0; frame < seconds * GetFrameRate(); ++frame) suspend();
    };
    if (!CheckCommandLine("autoplay")) {
        waitSeconds(3.0);
        print("ms010: stage shown\n");
        return;  // the stage stays for the person at the keys
    }
    // The presses a person would make: a jump, then three slashes in rhythm.
    local press = function(entry, seconds) {
        if (IsExistPlayer()) GetPlayer().setButtonCacheForce(entry, seconds);
    };
    waitSeconds(0.5);
    press(0, 0.1);
    waitSeconds(1.0);
    if (IsExistPlayer()) print("ms010: player " + (IsPlayerLand() ? "landed" : "in the air") + "\n");
    for (local swing = 0; swing < 3; ++swing) {
        press(1, 0.15);
        waitSeconds(0.25);
    }
    if (IsExistPlayer()) print("ms010: combo " + GetPlayer().getComboState() + "\n");
    waitSeconds(0.75);
    print("ms010: stage shown\n");
    FadeOutBGM(0.5);
    StopRecord();  // the goal was not reached: nothing to keep
    JumpMission(2);
}
