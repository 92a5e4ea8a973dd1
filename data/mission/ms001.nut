// The first demo mission: counts down a short while, then goes on to the
// stage (mission 10).

function setupProc(scene)
{
    SetFadeForce(true);
    FadeIn(0.5, 0.0);
    print("ms001: mission " + GetMissionNo() + "\n");
    scene.bootThread("threadCountdown", -1);
}

function threadCountdown(scene, slot)
{
    for (local count = 3; count > 0; --count) {
        print("ms001: " + count + "\n");
        for (local frame = 0; frame < GetFrameRate() / 2; ++frame) suspend();
    }
    JumpMission(10);
}
