// Boss fight on the demo stage: Ossel, the shrine maiden (the boss the game
// makes for the specific-character kind 7), holds her ground and draws the
// player in with her vacuum, throws talismans, homing cushions and spell orbs
// and stamps out shock waves; the game camera keeps her in view. When she has
// fallen the stage's record is kept and saved, and the game goes back to the
// title. With the command-line switch "autoplay" the player (unhurt, so the
// demo always ends) keeps its distance while she shows her patterns, then
// runs at her and slashes until she falls, and her life is cut short so the
// fight does not drag. The first time her vacuum drags the player the log
// says how hard.

// The mission's helpers, kept in the root table: a script's own functions
// are its hooks only.
::Ms027 <- {
    pullSeen = false

    // Says once how hard the player is dragged towards her, when it is.
    function notePull(target)
    {
        if (pullSeen || !IsExistPlayer()) return;
        local player = GetPlayer();
        local v = player.getVelocity();
        local to = Vec3(target.x - player.getPos().x, 0.0, target.z - player.getPos().z);
        local length = sqrt(to.x * to.x + to.z * to.z);
        if (length <= 0.0) return;
        local along = (v.x * to.x + v.z * to.z) / length;
        if (along < 1.0) return;
        pullSeen = true;
        print("ms027: vacuum pulls the player " + along + " towards her\n");
    }

    // Runs to the distance from the foe and waits there for the seconds.
    function standOff(where, distance, seconds)
    {
        for (local t = 0.0; t < seconds; t += 1.0 / GetFrameRate()) {
            local target = where();
            if (target == null || !IsExistPlayer()) return;
            notePull(target);
            local player = GetPlayer();
            local to = Vec3(target.x - player.getPos().x, 0.0, target.z - player.getPos().z);
            local length = sqrt(to.x * to.x + to.z * to.z);
            player.setTraceAttitudeTargetYAngle(atan2(to.x, to.z) * 57.29578);
            if (length > distance) player.addPos(Vec3(to.x / length * 6.0, 0.0, to.z / length * 6.0));
            suspend();
        }
    }

    // Runs at the foe while it stands and slashes whenever it is free within
    // reach; gives up after a minute.
    function chase(where)
    {
        for (local t = 0.0; t < 60.0; t += 1.0 / GetFrameRate()) {
            local target = where();
            if (target == null || !IsExistPlayer()) return;
            local player = GetPlayer();
            local to = Vec3(target.x - player.getPos().x, 0.0, target.z - player.getPos().z);
            local distance = sqrt(to.x * to.x + to.z * to.z);
            player.setTraceAttitudeTargetYAngle(atan2(to.x, to.z) * 57.29578);
            // Closer than the blade's reach, also where a body holds the player off.
            if (distance > 110.0) player.addPos(Vec3(to.x / distance * 9.0, 0.0, to.z / distance * 9.0));
            if (distance < 260.0 && player.getActionState() == 0) player.setButtonCacheForce(1, 0.15);
            suspend();
        }
    }
};

function setupProc(scene)
{
    BeginLoadingScreen();
    LoadStageResource("stage/demo/demo.sge", 0);
    LocateStage(0);
    print("ms027: mission " + GetMissionNo() + "\n");
    ::demo <- { autoplay = CheckCommandLine("autoplay"), step = 0 };
    ::Ms027.pullSeen = false;
    PushTaskGameCamera();
    SetAutoCameraDist(1000.0, 2800.0);
    SetEnableAutoCameraAdjust(true);
    BeginRecord(27);
    PushTaskPlayer(Vec3(0.0, 50.0, -400.0));
    EntryCharacterSpecific(0, Vec3(0.0, 0.0, 600.0), 7);
    EndLoadingScreen();
    SetFadeForce(true);
    FadeIn(0.5, 0.0);
    scene.bootThread("threadFight", -1);
    ::playerDown.watch();
}

function threadFight(scene, slot)
{
    local waitSeconds = function(seconds) {
        for (local frame = 0; frame < seconds * GetFrameRate(); ++frame) suspend();
    };
    waitSeconds(1.0);
    local ossel = function() { return IsExistCharacterSpecific(0) ? GetCharacterSpecific(0).getPos() : null; };
    if (::demo.autoplay) {
        if (IsExistPlayer()) GetPlayer().setInvincible(true);
        // Her own setup has run by now: the short fight's life replaces hers.
        if (IsExistCharacterSpecific(0)) GetCharacterSpecific(0).setLife(160);
        // Within her vacuum's reach but out of her blade's while she shows
        // her patterns, then in close.
        ::Ms027.standOff(ossel, 800.0, 12.0);
        ::Ms027.chase(ossel);
    }
    while (IsExistCharacterSpecific(0)) suspend();
    print("ms027: ossel down\n");
    EndRecord();
    if (SaveRecord()) print("ms027: record saved\n");
    waitSeconds(0.5);
    JumpMission(105);
}
