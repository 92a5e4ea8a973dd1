// Boss fight on the demo stage: Pirra, the charm priestess (the boss the
// game makes for the specific-character kind 6), throws charms, stars,
// lasers and wind columns, and guards while she casts; the game camera keeps
// her in view. When she has fallen the stage's record is kept and saved, and
// the game goes back to the title. With the command-line switch "autoplay"
// the player (unhurt, so the demo always ends) keeps its distance while she
// shows her patterns, steps into her wind to be thrown, then runs at her and
// slashes until she falls; her life is cut short so the fight does not drag.

// The mission's helpers, kept in the root table: a script's own functions
// are its hooks only.
::Ms026 <- {
    // Runs to the distance from the foe and waits there for the seconds, or
    // until done() says so.
    function standOff(where, distance, seconds, done)
    {
        for (local t = 0.0; t < seconds && !done(); t += 1.0 / GetFrameRate()) {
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
            if (distance > 170.0) player.addPos(Vec3(to.x / distance * 9.0, 0.0, to.z / distance * 9.0));
            if (distance < 260.0 && player.getActionState() == 0) player.setButtonCacheForce(1, 0.15);
            suspend();
        }
    }

    // Stands the player in the first wind column, 300 along its axis, and
    // watches for the push; the column stands 120 from the centre at 128
    // degrees and blows towards +z.
    function rideTheWind(centre)
    {
        if (!IsExistPlayer()) return;
        local around = 128.0 * 0.017453292;
        local column = Vec3(centre.x + 120.0 * sin(around), centre.y - 70.0, centre.z + 120.0 * cos(around));
        SetPlayerPos(Vec3(column.x, column.y, column.z + 300.0));
        for (local frame = 0; frame < 90; ++frame) {
            suspend();
            if (!IsExistPlayer()) return;
            local v = GetPlayer().getVelocity();
            if (fabs(v.x) + fabs(v.z) > 1.0) {
                print("ms026: senpu lifted the player\n");
                return;
            }
        }
        print("ms026: the wind missed the player\n");
    }
};

function setupProc(scene)
{
    BeginLoadingScreen();
    LoadStageResource("stage/demo/demo.sge", 0);
    LocateStage(0);
    print("ms026: mission " + GetMissionNo() + "\n");
    ::demo <- { autoplay = CheckCommandLine("autoplay"), step = 0 };
    if ("pirraWindAt" in getroottable()) delete ::pirraWindAt;
    PushTaskGameCamera();
    SetAutoCameraDist(1000.0, 2800.0);
    SetEnableAutoCameraAdjust(true);
    BeginRecord(26);
    PushTaskPlayer(Vec3(0.0, 50.0, -400.0));
    EntryCharacterSpecific(0, Vec3(0.0, 0.0, 600.0), 6);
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
    local pirra = function() { return IsExistCharacterSpecific(0) ? GetCharacterSpecific(0).getPos() : null; };
    if (::demo.autoplay) {
        if (IsExistPlayer()) GetPlayer().setInvincible(true);
        // Her own setup has run by now: the short fight's life replaces hers.
        if (IsExistCharacterSpecific(0)) GetCharacterSpecific(0).setLife(200);
        // Out of her reach while she shows her ranged patterns, until her wind blows.
        ::Ms026.standOff(pirra, 800.0, 20.0, function() { return "pirraWindAt" in getroottable(); });
        if ("pirraWindAt" in getroottable()) ::Ms026.rideTheWind(::pirraWindAt);
        ::Ms026.chase(pirra);
    }
    while (IsExistCharacterSpecific(0)) suspend();
    print("ms026: pirra down\n");
    EndRecord();
    if (SaveRecord()) print("ms026: record saved\n");
    waitSeconds(0.5);
    JumpMission(105);
}
