// The second demo mission: picks a random wait, then goes on with the
// playthrough while one runs, else returns to the title, or ends the game
// with the command-line switch "demoexit".

function setupProc(scene)
{
    print("ms002: mission " + GetMissionNo() + "\n");
    scene.bootThread("threadFinish", -1);
}

function threadFinish(scene, slot)
{
    local frames = GetRandFloat(0.5, 1.0) * GetFrameRate();
    for (local frame = 0; frame < frames; ++frame) suspend();
    if (::playthrough.active) {
        local next = ::playthrough.next();
        if (next != 2) {
            JumpMission(next);
            return;
        }
    }
    if (CheckCommandLine("demoexit")) {
        print("ms002: end of the demo\n");
        ShutdownGame();
        return;
    }
    JumpMission(105);
}
