// The second demo mission: picks a random wait, then returns to the title,
// or ends the game with the command-line switch "demoexit".

function setupProc(scene)
{
    print("ms002: mission " + GetMissionNo() + "\n");
    scene.bootThread("threadFinish", -1);
}

function threadFinish(scene, slot)
{
    local frames = GetRandFloat(0.5, 1.0) * GetFrameRate();
    for (local frame = 0; frame < frames; ++frame) suspend();
    if (CheckCommandLine("demoexit")) {
        print("ms002: end of the demo\n");
        ShutdownGame();
        return;
    }
    JumpMission(105);
}
