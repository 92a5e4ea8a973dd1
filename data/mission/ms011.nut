// Plain characters on the demo stage: three walkers are placed, walk their
// squares by their own script, one of them is sent away by the mission, then
// the others leave and the demo goes on.

function setupProc(scene)
{
    BeginLoadingScreen();
    LoadStageResource("stage/demo/demo.sge", 0);
    LocateStage(0);
    print("ms011: mission " + GetMissionNo() + "\n");
    ::killWalker <- false;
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
