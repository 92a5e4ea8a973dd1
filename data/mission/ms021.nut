// Boss arena: Ruk, the storm bird (the boss the game makes for the
// specific-character kind 1), on the demo stage. The game camera keeps the
// boss in view. The fight is recorded; once the boss is gone the record is
// saved and the game goes back to the title.
// With the command-line switch "autoplay" the player keeps out of reach
// until Ruk has shown each of its attack patterns, then runs at it and
// slashes until it falls (unhurt, so the demo always ends); otherwise the
// fight is the person's at the keys.

// The mission's helpers, kept in the root table: a script's own functions
// are its hooks only.
::Ms021 <- {
    kAutoplayLife = 90,

    function ruk() { return IsExistCharacterSpecific(0) ? GetCharacterSpecific(0).getPos() : null; }

    function waitSeconds(seconds)
    {
        for (local frame = 0; frame < seconds * GetFrameRate(); ++frame) suspend();
    }

    // Keeps the distance from the foe until done() says so.
    function standOff(where, distance, done)
    {
        while (!done()) {
            local target = where();
            if (target == null || !IsExistPlayer()) return;
            local player = GetPlayer();
            local to = Vec3(target.x - player.getPos().x, 0.0, target.z - player.getPos().z);
            local length = sqrt(to.x * to.x + to.z * to.z);
            player.setTraceAttitudeTargetYAngle(atan2(to.x, to.z) * 57.29578);
            if (length > distance + 60.0) player.addPos(Vec3(to.x / length * 6.0, 0.0, to.z / length * 6.0));
            if (length < distance - 60.0 && length > 1.0) {
                player.addPos(Vec3(-to.x / length * 6.0, 0.0, -to.z / length * 6.0));
            }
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
            if (distance > 170.0) player.addPos(Vec3(to.x / distance * 9.0, 0.0, to.z / distance * 9.0));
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
    print("ms021: mission " + GetMissionNo() + "\n");
    ::demo <- { autoplay = CheckCommandLine("autoplay"), shown = false };
    PushTaskGameCamera();
    SetAutoCameraDist(1000.0, 2800.0);
    SetEnableAutoCameraAdjust(true);
    BeginRecord(GetMissionNo());
    PushTaskPlayer(Vec3(0.0, 50.0, -400.0));
    EntryCharacterSpecific(0, Vec3(0.0, 0.0, 600.0), 1);
    EndLoadingScreen();
    SetFadeForce(true);
    FadeIn(0.5, 0.0);
    scene.bootThread("threadFight", -1);
    ::playerDown.watch();
}

function threadFight(scene, slot)
{
    ::Ms021.waitSeconds(0.1);
    if (::demo.autoplay) {
        if (IsExistPlayer()) GetPlayer().setInvincible(true);
        // A short fight: the boss's life from its script's full value down.
        if (IsExistCharacterSpecific(0)) GetCharacterSpecific(0).setLife(::Ms021.kAutoplayLife);
        ::Ms021.standOff(::Ms021.ruk, 650.0, function() { return ::demo.shown; });
        ::Ms021.chase(::Ms021.ruk);
    }
    while (IsExistCharacterSpecific(0)) suspend();
    print("ms021: ruk down\n");
    EndRecord();
    if (SaveRecord()) print("ms021: record saved\n");
    ::Ms021.waitSeconds(0.5);
    JumpMission(105);
}
