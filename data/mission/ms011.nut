// Characters of a location file: on the demo stage, the demo location's walkers are placed,
// walk their squares by their own script, one of them is killed by the
// mission, then the demo goes on (and the mission change clears the rest).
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
    local loaded = LoadCharacterLocation(0, "stage/demo/demo.clt");
    print("ms011: location " + (loaded ? "loaded" : "missing") + ", placed " + LocateCharacter(0) + "\n");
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
    print("ms011: unique walkers " + CountLocateCharacter(0) + "\n");
    ::killWalker = true;
    waitSeconds(0.5);
    print("ms011: unique walkers " + CountLocateCharacter(0) + "\n");
    ReleaseCharacterLocation(0);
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
