// The title: fades in from covered, shows its line and waits for a button (with the
// command-line switch "autoplay": for three seconds), then starts the first
// mission.

function setupProc(scene)
{
    SetFadeForce(true);
    FadeIn(0.5, 0.0);
    print("ms105: ravuziz - press a button\n");
    scene.bootThread("threadTitle", -1);
}

function threadTitle(scene, slot)
{
    local anyButtonPressed = function() {
        for (local button = 0; button < 10; ++button) {
            if (IsButtonTrg(button)) return true;
        }
        return false;
    };
    local autoplay = CheckCommandLine("autoplay");
    local frames = 3 * GetFrameRate();
    for (local frame = 0; autoplay ? frame < frames : !anyButtonPressed(); ++frame) suspend();
    print("ms105: start\n");
    JumpMission(1);
}
