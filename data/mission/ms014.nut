// Gimmicks and items: the demo stage with a row of breakable props from a
// character placement (three pots that drop a small heal, a large heal and a
// skill orb, lanterns, the armour, a candle, bamboo, the generic script
// enemy) and the mechanical arm further on. The player breaks the pots,
// picks up what they drop, is knocked back by the arm, and the mission
// clears the rest, ends the record and shows its ranking line.
// With the command-line switch "autoplay" the mission plays it by itself.

function setupProc(scene)
{
    BeginLoadingScreen();
    LoadStageResource("stage/demo/demo.sge", 0);
    LocateStage(0);
    print("ms014: mission " + GetMissionNo() + "\n");
    BeginRecord(GetMissionNo());
    PushTaskPlayer(Vec3(0.0, 0.0, 0.0));
    SetPlayerAngleY(0.0);
    PushTaskGameCamera();  // follows the player
    local loaded = LoadCharacterLocation(0, "stage/demo/gimmicks.clt");
    print("ms014: placement " + (loaded ? "loaded" : "missing") + ", " + LocateCharacter(0) + " placed\n");
    EndLoadingScreen();
    SetFadeForce(true);
    FadeIn(0.5, 0.0);
    ::scoreLineShown <- false;
    ::scoreLineLogged <- false;
    scene.bootThread(CheckCommandLine("autoplay") ? "threadAutoplay" : "threadPlay", -1);
    ::playerDown.watch();
}

function renderProc(scene)
{
    if (!::scoreLineShown) return;
    _drawScoreLine("ms014", true, GetTotalRecord(), Point(40, 300), 2, 1.0, -1, S64());
    if (::scoreLineLogged) return;
    ::scoreLineLogged = true;
    print("ms014: ranking line drawn\n");
}

// The helpers the threads share live in the root table: a mission's own
// functions are not global.
::ms014 <- {};

::ms014.waitSeconds <- function(seconds)
{
    for (local frame = 0; frame < seconds * GetFrameRate(); ++frame) suspend();
};

::ms014.breaks <- function()
{
    return GetTotalRecord().breakCount;
};

// The player comes in hurt, so the heals the pots drop have something to
// restore.
::ms014.woundPlayer <- function()
{
    local player = GetPlayerChara();
    player.setLife(player.getLife() / 4);
    return player;
};

// Says so when the player's life rose since `before`; the life now.
::ms014.reportHeal <- function(player, before)
{
    local life = player.getLife();
    if (life > before) print("ms014: healed " + before + " -> " + life + "\n");
    return life;
};

// Left to the person at the keys: the mission ends once every pot is broken
// and the last drop has had time to come to the player.
function threadPlay(scene, slot)
{
    ::ms014.waitSeconds(0.5);
    local player = ::ms014.woundPlayer();
    local life = player.getLife();
    local broken = 0;
    while (broken < 3) {
        suspend();
        life = ::ms014.reportHeal(player, life);
        if (::ms014.breaks() == broken) continue;
        broken = ::ms014.breaks();
        print("ms014: pots broken " + broken + "\n");
    }
    for (local frame = 0; frame < 3 * GetFrameRate(); ++frame) {
        suspend();
        life = ::ms014.reportHeal(player, life);
    }
    ::ms014.finish();
}

// Stands before the prop and swings until it breaks (or gives up).
::ms014.breakProp <- function(x, z)
{
    local before = ::ms014.breaks();
    SetPlayerPos(Vec3(x, 0.0, z - 90.0));
    SetPlayerAngleY(0.0);
    ::ms014.waitSeconds(0.3);
    for (local swing = 0; swing < 12 && ::ms014.breaks() == before; ++swing) {
        if (IsExistPlayer()) GetPlayer().setButtonCacheForce(1, 0.2);
        ::ms014.waitSeconds(0.35);
    }
    return ::ms014.breaks() > before;
};

function threadAutoplay(scene, slot)
{
    ::ms014.waitSeconds(0.5);
    local player = ::ms014.woundPlayer();
    local lifeBefore = player.getLife();
    foreach (x in [-150.0, 0.0, 150.0]) {
        print("ms014: pot at " + x + (::ms014.breakProp(x, 300.0) ? " broken" : " still standing") + "\n");
    }
    // The shards clear, then the player walks over the drops.
    ::ms014.waitSeconds(1.2);
    foreach (x in [-150.0, 0.0, 150.0]) {
        SetPlayerPos(Vec3(x, 0.0, 300.0));
        ::ms014.waitSeconds(0.6);
    }
    print("ms014: life " + lifeBefore + " -> " + player.getLife() + (player.getLife() > lifeBefore ? ", healed" : "") + "\n");

    // In front of the arm, which faces -Z: its box throws the player back.
    SetPlayerPos(Vec3(300.0, 0.0, 660.0));
    SetPlayerAngleY(0.0);
    local start = GetPlayerPos();
    local knocked = false;
    for (local frame = 0; frame < 5 * GetFrameRate() && !knocked; ++frame) {
        suspend();
        knocked = GetPlayerPos().z < start.z - 20.0;
    }
    print("ms014: arm " + (knocked ? "knocked the player back" : "missed") + "\n");
    ::ms014.waitSeconds(0.5);
    ::ms014.finish();
}

::ms014.finish <- function()
{
    print("ms014: gimmicks cleared " + KillGimmick() + "\n");
    EndRecord();
    SaveRecord();
    print("ms014: breaks " + ::ms014.breaks() + ", record " + (GetRecordCount() > 0 ? "kept" : "missing") + "\n");
    ::scoreLineShown = true;
    ::ms014.waitSeconds(1.0);
    JumpMission(2);
};
