// Boss fight on the demo stage: Tavila, the star sorceress (the boss the
// game makes for the specific-character kind 3), glides about a ring of
// waypoints and attacks with beams and stars; the game camera keeps her in
// view. When she has fallen the stage's record is kept and saved, and the
// game goes back to the title. With the command-line switch "autoplay" the
// player (unhurt, so the demo always ends) keeps its distance while she shows
// her patterns, then runs at her and slashes until she falls, and her life is
// cut short so the fight does not drag.

// The mission's helpers, kept in the root table: a script's own functions
// are its hooks only.
::Ms023 <- {
    // Runs to the distance from the foe and waits there for the seconds.
    function standOff(where, distance, seconds)
    {
        for (local t = 0.0; t < seconds; t += 1.0 / GetFrameRate()) {
            local target = where();
            if (target == null || !IsExistPlayer()) return;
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
    print("ms023: mission " + GetMissionNo() + "\n");
    ::demo <- { autoplay = CheckCommandLine("autoplay"), step = 0 };
    PushTaskGameCamera();
    SetAutoCameraDist(1000.0, 2800.0);
    SetEnableAutoCameraAdjust(true);
    BeginRecord(23);
    PushTaskPlayer(Vec3(0.0, 50.0, -400.0));
    EntryCharacterSpecific(0, Vec3(0.0, 0.0, 600.0), 3);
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
    local tavila = function() { return IsExistCharacterSpecific(0) ? GetCharacterSpecific(0).getPos() : null; };
    if (::demo.autoplay) {
        if (IsExistPlayer()) GetPlayer().setInvincible(true);
        // Her own setup has run by now: the short fight's life replaces hers.
        if (IsExistCharacterSpecific(0)) GetCharacterSpecific(0).setLife(160);
        // Out of her reach first, while she shows her patterns, then in close.
        ::Ms023.standOff(tavila, 800.0, 9.0);
        ::Ms023.chase(tavila);
    }
    while (IsExistCharacterSpecific(0)) suspend();
    print("ms023: tavila down\n");
    EndRecord();
    if (SaveRecord()) print("ms023: record saved\n");
    waitSeconds(0.5);
    JumpMission(105);
}
