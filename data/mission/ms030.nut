// The second player: on the demo stage the main player is replaced by
// Dovarina, who faces three plain fighters. She carries an effect on her
// body: a glow, then embers on her head in its place, then none. The
// arrows run, X jumps, Z tackles, C whirls for a skill unit. With the
// command-line switch "autoplay" she shows a run, a jump, a tackle and a
// whirl by herself and the demo goes on; otherwise the stage stays for play
// until she reaches the goal behind her (the green light at the field's far
// end), which keeps and saves the mission's record and goes back to the
// title. The game camera follows her.

function setupProc(scene)
{
    BeginLoadingScreen();
    LoadStageResource("stage/demo/demo.sge", 0);
    LocateStage(0);
    SetEnableDeferred(true);
    SetEnableShadowPoint(true);
    print("ms030: mission " + GetMissionNo() + "\n");
    PushTaskGameCamera();
    BeginRecord(GetMissionNo());
    PushTaskPlayer(Vec3(0.0, 50.0, -300.0));
    PushTaskDova(Vec3(0.0, 50.0, -300.0));
    print("ms030: player " + (IsExistPlayer() ? "ready" : "missing") + "\n");
    ::fightersLeave <- false;
    ::fighters <- {};
    local placed = 0;
    foreach (pos in [Vec3(-250.0, 0.0, -650.0), Vec3(0.0, 0.0, -750.0), Vec3(250.0, 0.0, -650.0)]) {
        if (EntryCharacter(pos, "stage/demo/fighter/fighter.bnt")) ++placed;
    }
    print("ms030: fighters placed " + placed + "\n");
    EndLoadingScreen();
    SetFadeForce(true);
    FadeIn(0.5, 0.0);
    PlayBGM(1);
    scene.bootThread("threadEffects", -1);
    scene.bootThread("threadShowPlayer", -1);
    ::stageGoal.open();
    if (IsExistPlayer()) ::playerDown.watch();  // a fall off the field goes back to the title
}

// The body effect: the aura, the embers on the head (joint 5) in its place,
// then nothing.
function threadEffects(scene, slot)
{
    local waitSeconds = function(seconds) {
        for (local frame = 0; frame < seconds * GetFrameRate(); ++frame) suspend();
    };
    waitSeconds(0.5);
    print("ms030: aura " + (SetPlayerEffect(174, -1) != 0) + "\n");
    waitSeconds(1.5);
    print("ms030: embers " + (SetPlayerEffect(88, 5) != 0) + "\n");
    waitSeconds(1.5);
    print("ms030: effect off " + SetPlayerEffect(-1, 0) + "\n");
}

function threadShowPlayer(scene, slot)
{
    local waitSeconds = function(seconds) {
        for (local frame = 0; frame < seconds * GetFrameRate(); ++frame) suspend();
    };
    if (!CheckCommandLine("autoplay")) {
        waitSeconds(3.5);
        print("ms030: stage shown\n");
        return;  // the stage stays for the person at the keys
    }
    // The presses a person would make: a jump, a tackle, a whirl.
    local press = function(entry, seconds) {
        if (IsExistPlayer()) GetPlayer().setButtonCacheForce(entry, seconds);
    };
    waitSeconds(0.5);
    press(0, 0.1);
    waitSeconds(1.0);
    press(1, 0.1);
    waitSeconds(0.6);
    press(2, 0.1);
    waitSeconds(1.4);
    print("ms030: stage shown\n");
    ::fightersLeave = true;
    while (::fighters.len() > 0) suspend();
    FadeOutBGM(0.5);
    StopRecord();  // the goal was not reached: nothing to keep
    JumpMission(2);
}
