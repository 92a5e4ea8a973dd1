// Characters of a location file: the demo location's walkers are placed,
// walk their squares by their own script, one of them is killed by the
// mission, then the demo goes on (and the mission change clears the rest).

function setupProc(scene)
{
    SetFadeForce(true);
    FadeIn(0.5, 0.0);
    print("ms011: mission " + GetMissionNo() + "\n");
    ::killWalker <- false;
    local loaded = LoadCharacterLocation(0, "stage/demo/demo.clt");
    print("ms011: location " + (loaded ? "loaded" : "missing") + ", placed " + LocateCharacter(0) + "\n");
    scene.bootThread("threadWalkers", -1);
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
