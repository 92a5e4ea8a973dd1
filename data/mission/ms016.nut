// Enemies: three beasts are placed round the player on the demo stage. Each
// keeps to its action circle, comes for the player when it sees it there,
// bites, and goes home when the player gets away. Beaten, a beast falls over,
// fades and leaves; the mission goes on when none is left. With the
// command-line switch "autoplay" the player lets them bite for a while, then
// goes to each in turn and cuts it down with combos.

function setupProc(scene)
{
    BeginLoadingScreen();
    LoadStageResource("stage/demo/demo.sge", 0);
    LocateStage(0);
    PushTaskGameCamera();  // follows the player
    SetCameraRotY(0.0, 1.0);  // from behind the player, toward the beasts
    print("ms016: mission " + GetMissionNo() + "\n");
    PushTaskPlayer(Vec3(0.0, 50.0, 100.0));
    ::beasts <- {};
    local placed = 0;
    if (LoadCharacterLocation(0, "stage/beasts/beasts.clt")) placed = LocateCharacter(0);
    print("ms016: placed " + placed + "\n");
    EndLoadingScreen();
    SetFadeForce(true);
    FadeIn(0.5, 0.0);
    scene.bootThread("threadPlayerLife", -1);
    scene.bootThread("threadBeasts", -1);
    ::playerDown.watch();
}

// Says each time the beasts hurt the player.
function threadPlayerLife(scene, slot)
{
    local last = IsExistPlayer() ? GetPlayer().getLife() : 0;
    while (true) {
        if (IsExistPlayer()) {
            local life = GetPlayer().getLife();
            if (life < last) print("ms016: player hit, life " + life + "\n");
            last = life;
        }
        suspend();
    }
}

function threadBeasts(scene, slot)
{
    local waitSeconds = function(seconds) {
        for (local frame = 0; frame < seconds * GetFrameRate(); ++frame) suspend();
    };
    // The beasts enter their table when their scripts set them up.
    while (::beasts.len() == 0) suspend();
    if (CheckCommandLine("autoplay")) {
        waitSeconds(5.0);  // the beasts come and bite
        // To each beast in turn, facing it from the front, three slashes a
        // combo, until it is down.
        while (::beasts.len() > 0) {
            local beast = null;
            foreach (id, candidate in ::beasts) {
                if (candidate.isAlive()) beast = candidate;
            }
            if (beast == null) {
                suspend();
                continue;
            }
            for (local swing = 0; beast.isAlive() && swing < 60; ++swing) {
                local at = beast.getPos();
                SetPlayerPos(Vec3(at.x, at.y + 10.0, at.z - 100.0));
                SetPlayerAngleY(0.0);
                if (IsExistPlayer()) GetPlayer().setButtonCacheForce(1, 0.2);
                waitSeconds(0.25);
            }
        }
    }
    while (::beasts.len() > 0) suspend();
    print("ms016: all beasts down\n");
    waitSeconds(0.5);
    JumpMission(2);
}
