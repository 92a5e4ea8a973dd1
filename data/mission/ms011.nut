// Plain characters on the demo stage: three walkers are placed, walk their
// squares by their own script, one of them is sent away by the mission, then
// the others leave and the demo goes on.
// The game camera looks on: it keeps every walker in view by its distance,
// turns slowly round the stage and shakes once.

function setupProc(scene)
{
    BeginLoadingScreen();
    LoadStageResource("stage/demo/demo.sge", 0);
    LocateStage(0);
    print("ms011: mission " + GetMissionNo() + "\n");
    ::killWalker <- false;
    // The walkers make themselves the camera's targets as they start.
    ::cameraWalkers <- PushTaskGameCamera();
    SetAutoCameraDist(900.0, 2600.0);
    SetEnableAutoCameraAdjust(true);
    print("ms011 camera: game camera " + ::cameraWalkers + ", auto distance " + IsEnableAutoCameraAdjust() + "\n");
    ::walkersLeave <- false;
    ::walkers <- {};
    // Facing and drop type of each walker, in the order they are placed: the
    // one that drops an item is the one the mission sends away.
    ::walkerPlan <- [
        {angle = 0.0, dropType = -1},
        {angle = 90.0, dropType = -1},
        {angle = 180.0, dropType = 0}
    ];
    local placed = 0;
    foreach (pos in [Vec3(-200.0, 0.0, 400.0), Vec3(0.0, 0.0, 500.0), Vec3(200.0, 0.0, 400.0)]) {
        if (EntryCharacter(pos, "stage/demo/walker/walker.bnt")) ++placed;
    }
    print("ms011: placed " + placed + "\n");
    EndLoadingScreen();
    SetFadeForce(true);
    FadeIn(0.5, 0.0);
    scene.bootThread("threadWalkers", -1);
    scene.bootThread("threadCamera", -1);
}

function threadWalkers(scene, slot)
{
    local waitSeconds = function(seconds) {
        for (local frame = 0; frame < seconds * GetFrameRate(); ++frame) suspend();
    };
    waitSeconds(2.5);
    print("ms011: walkers " + ::walkers.len() + "\n");
    ::killWalker = true;
    waitSeconds(0.5);
    print("ms011: walkers " + ::walkers.len() + "\n");
    // Plain characters stay through a mission change: they are sent away first.
    ::walkersLeave = true;
    while (::walkers.len() > 0) suspend();
    JumpMission(2);
}

// A slow turn to the side and a lower look, then one shake once the walkers
// are on their way.
function threadCamera(scene, slot)
{
    for (local frame = 0; frame < GetFrameRate(); ++frame) {
        SetCameraRotY(3.9, 0.02);
        SetCameraRotX(0.6, 0.02);
        suspend();
    }
    print("ms011 camera: shaking " + ShakeCamera(0.6, 25.0, 12.0, false) + "\n");
    while (IsShakingCamera()) suspend();
    print("ms011 camera: still\n");
}
