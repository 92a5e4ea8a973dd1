// Boss arena: Galdor, the giant robot (the boss the game makes for the
// specific-character kind 5), stands in the middle of the demo stage and the
// player comes at it from the front; the game camera keeps the boss in view.
// Its fists have lives of their own; with both torn off it kneels and its
// body can be struck. Once it is down the record is ended and saved and the
// game goes back to the title.
// With the command-line switch "autoplay" the player is driven: unhurt, it
// runs at the place the boss names in "::demo.target" (its armour, a fist,
// the other fist, then the body) and slashes until the boss falls, so the
// demo always ends.

::Ms025 <- {
    waitSeconds = function(seconds)
    {
        for (local frame = 0; frame < seconds * GetFrameRate(); ++frame) suspend();
    },

    // Runs to the distance from the place and waits there for the seconds.
    standOff = function(where, distance, seconds)
    {
        for (local t = 0.0; t < seconds; t += 1.0 / GetFrameRate()) {
            local target = where();
            if (target == null || !IsExistPlayer()) return;
            local player = GetPlayer();
            local to = Vec3(target.x - player.getPos().x, 0.0, target.z - player.getPos().z);
            local length = sqrt(to.x * to.x + to.z * to.z);
            player.setTraceAttitudeTargetYAngle(atan2(to.x, to.z) * 57.29578);
            if (length > distance) {
                player.addPos(Vec3(to.x / length * 6.0, 0.0, to.z / length * 6.0));
                t = 0.0;  // the wait starts there
            }
            suspend();
        }
    },

    // A player the blows threw off the stage comes back in front of the boss.
    keepOnStage = function(player)
    {
        local p = player.getPos();
        if (p.y > -300.0 && fabs(p.x) < 1900.0 && fabs(p.z) < 1900.0) return;
        SetPlayerPos(Vec3(0.0, 50.0, 1200.0));
        print("ms025: player back on the stage\n");
    },

    // Runs at the place while the boss stands and slashes whenever it is
    // free within reach; gives up after a minute.
    chase = function(where)
    {
        for (local t = 0.0; t < 60.0; t += 1.0 / GetFrameRate()) {
            local target = where();
            if (target == null || !IsExistPlayer()) return;
            local player = GetPlayer();
            ::Ms025.keepOnStage(player);
            local to = Vec3(target.x - player.getPos().x, 0.0, target.z - player.getPos().z);
            local distance = sqrt(to.x * to.x + to.z * to.z);
            player.setTraceAttitudeTargetYAngle(atan2(to.x, to.z) * 57.29578);
            // Closer than the blade's reach, also where a fist holds the player off.
            if (distance > 170.0) player.addPos(Vec3(to.x / distance * 9.0, 0.0, to.z / distance * 9.0));
            if (distance < 300.0 && player.getActionState() == 0) player.setButtonCacheForce(1, 0.15);
            suspend();
        }
    },

    // The place the boss names; null once it is gone.
    strikePoint = function()
    {
        if (!IsExistCharacterSpecific(0)) return null;
        return ("target" in ::demo) ? ::demo.target : GetCharacterSpecific(0).getPos();
    }
};

function setupProc(scene)
{
    BeginLoadingScreen();
    LoadStageResource("stage/demo/demo.sge", 0);
    LocateStage(0);
    print("ms025: mission " + GetMissionNo() + "\n");
    ::demo <- { autoplay = CheckCommandLine("autoplay"), step = 0 };
    PushTaskGameCamera();
    SetAutoCameraDist(1600.0, 3600.0);
    SetEnableAutoCameraAdjust(true);
    BeginRecord(GetMissionNo());
    PushTaskPlayer(Vec3(0.0, 50.0, 1400.0));
    SetPlayerAngleY(180.0);
    ::galdor <- EntryCharacterSpecific(0, Vec3(0.0, 0.0, 0.0), 5);
    EndLoadingScreen();
    SetFadeForce(true);
    FadeIn(0.5, 0.0);
    scene.bootThread("threadFight", -1);
    ::playerDown.watch();
}

function threadFight(scene, slot)
{
    ::Ms025.waitSeconds(1.0);
    if (::demo.autoplay) {
        if (IsExistPlayer()) GetPlayer().setInvincible(true);
        // A short fight: the boss's set-up has run by now.
        if (IsExistCharacterSpecific(0)) GetCharacterSpecific(0).setLife(60);
        // Within reach of the flash first, then at the fists and the body.
        ::Ms025.standOff(::Ms025.strikePoint, 1400.0, 1.0);
        ::Ms025.chase(::Ms025.strikePoint);
    }
    while (IsExistCharacterSpecific(0)) suspend();
    print("ms025: galdor down\n");
    EndRecord();
    if (SaveRecord()) print("ms025: record saved\n");
    ::Ms025.waitSeconds(0.5);
    JumpMission(105);
}
