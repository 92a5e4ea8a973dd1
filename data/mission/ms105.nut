// The title: fades in from covered, draws its back picture, the title and a
// blinking prompt, with a balloon that greets the player; waits for a button,
// then offers the missions: up and down choose, a button starts the one
// chosen. With the command-line switch "autoplay" it waits three seconds and
// starts the playthrough of every mission, and goes on with it on each return.

// The missions the title offers, in the order shown.
::titleMissions <- [
    {number = 1,  name = "Demo run"},
    {number = 10, name = "The player on the stage"},
    {number = 11, name = "Walkers"},
    {number = 12, name = "Attacks and breakable props"},
    {number = 13, name = "Fairies"},
    {number = 14, name = "Gimmicks and items"},
    {number = 15, name = "Small enemies"},
    {number = 16, name = "Beasts"},
    {number = 20, name = "Boss: Vobbi, the ice boss"},
    {number = 21, name = "Boss: Ruk, the storm bird"},
    {number = 22, name = "Boss: Tarren, the shield knight"},
    {number = 23, name = "Boss: Tavila, the star sorceress"},
    {number = 24, name = "Boss: Gama, the giant toad"},
    {number = 25, name = "Boss: Galdor, the giant robot"},
    {number = 26, name = "Boss: Pirra, the charm priestess"},
    {number = 27, name = "Boss: Ossel, the shrine maiden"},
    {number = 28, name = "Boss: Merrow, the butterfly queen"},
    {number = 29, name = "Boss: Wendle"},
    {number = 30, name = "The second player"},
    {number = 90, name = "Results and ranking"}
];

// The title's state, and its helpers (a script's own functions are its
// hooks only).
::title <- {
    frames = 0,      // frames drawn
    balloon = 0,     // the greeting balloon's id, 0 when none
    choosing = false,  // the mission list is shown
    cursor = 0,      // the chosen entry of the list

    function drawMissionList()
    {
        local line = GraphString();
        line.fontBaseSize = 30;
        line.pass = 5;
        // Ten to a column, as many columns as it takes.
        local columns = (::titleMissions.len() + 9) / 10;
        local left = 640 - columns * 230;
        foreach (index, mission in ::titleMissions) {
            local chosen = index == ::title.cursor;
            local x = left + (index / 10) * 460;
            line.pos = Point(chosen ? x - 20 : x, 330 + (index % 10) * 34);
            line.color = chosen ? ColorFloat(1.0, 0.85, 0.4, 1.0) : ColorFloat(0.8, 0.8, 0.85, 1.0);
            DrawString((chosen ? "> " : "") + format("%03d  ", mission.number) + mission.name, 1, line);
        }
    }

    function anyButtonPressed()
    {
        for (local button = 0; button < 10; ++button) {
            if (IsButtonTrg(button)) return true;
        }
        return false;
    }

    // -1 for up, 1 for down, 0 for neither: the pad's hat or its left stick
    // (the arrow keys on a keyboard).
    function pressedDirection()
    {
        if (IsPovTrg(0) || IsAxisTrg(0, 1, false)) return -1;
        if (IsPovTrg(2) || IsAxisTrg(0, 1, true)) return 1;
        return 0;
    }

    function startMission(number)
    {
        print("ms105: start\n");
        if (::title.balloon != 0) KillBalloon(::title.balloon);
        ::title.balloon = 0;
        JumpMission(number);
    }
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

    if (::title.choosing) {
        ::title.drawMissionList();
        return;
    }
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
    if (CheckCommandLine("autoplay")) {
        // The first visit starts the playthrough; each return goes on with it.
        local first = !::playthrough.active;
        if (first) ::playthrough.start();
        for (local frame = 0; frame < (first ? 3 : 1) * GetFrameRate(); ++frame) suspend();
        ::title.startMission(::playthrough.next());
        return;
    }
    while (!::title.anyButtonPressed()) suspend();
    ::title.choosing = true;
    if (::title.balloon != 0) KillBalloon(::title.balloon);
    ::title.balloon = 0;
    print("ms105: choose a mission\n");
    suspend();  // the press that opened the list does not choose
    local count = ::titleMissions.len();
    while (true) {
        local step = ::title.pressedDirection();
        if (step != 0) {
            ::title.cursor = (::title.cursor + step + count) % count;
            print("ms105: cursor on " + ::titleMissions[::title.cursor].number + "\n");
        } else if (::title.anyButtonPressed()) {
            break;
        }
        suspend();
    }
    ::title.startMission(::titleMissions[::title.cursor].number);
}
