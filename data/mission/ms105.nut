// The title: fades in from covered, draws its back picture, the title and a
// blinking prompt, with a balloon that greets the player; waits for a button
// (with the command-line switch "autoplay": for three seconds), then starts
// the first mission.

::title <- {
    frames = 0,     // frames drawn
    balloon = 0     // the greeting balloon's id, 0 when none
};

function setupProc(scene)
{
    SetFadeForce(true);
    FadeIn(0.5, 0.0);
    print("ms105: ravuziz - press a button\n");
    local greeting = BalloonParam();
    greeting.pos = Point(1220, 590);
    greeting.sizeFont = 24;
    greeting.balloonCardinal = 2;
    greeting.balloonTipCardinal = 2;
    ::title.balloon = IssueBalloon("Welcome! A new journey starts here.", greeting, 0.0);
    scene.bootThread("threadTitle", -1);
}

function renderProc(scene)
{
    ::title.frames += 1;
    // Slot 37 holds the title's back picture.
    DrawFullScreenSprite(37, ColorFloat(1.0, 1.0, 1.0, 1.0), 1.0);

    local heading = GraphString();
    heading.pos = Point(492, 200);
    heading.fontBaseSize = 96;
    heading.color = ColorFloat(1.0, 0.9, 0.6, 1.0);
    heading.pass = 5;
    DrawString("ravuziz", 1, heading);

    // The prompt blinks: shown for 40 frames of every 60.
    if (::title.frames % 60 < 40) {
        local prompt = GraphString();
        prompt.pos = Point(512, 500);
        prompt.fontBaseSize = 40;
        prompt.color = ColorFloat(1.0, 1.0, 1.0, 1.0);
        prompt.pass = 5;
        DrawString("press a button", 1, prompt);
    }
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
    if (::title.balloon != 0) KillBalloon(::title.balloon);
    ::title.balloon = 0;
    JumpMission(1);
}
