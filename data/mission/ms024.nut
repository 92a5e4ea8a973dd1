// Boss fight on the demo stage: Gama, the giant toad (the boss the game makes
// for the specific-character kind 4). It punches and lashes its tongue close
// in, sprays a sweeping water jet at middle range and leaps to land with a
// shock wave; a blow on its back makes it leap. The game camera keeps it in
// view. The fight is recorded, and its record saved when the toad is down.
// With the command-line switch "autoplay" the player (unhurt, so the demo
// always ends) waits in the jet's range, climbs onto the toad's back and
// strikes there, then runs at it and slashes until it falls.

::Ms024 <- {
    function toad()
    {
        return IsExistCharacterSpecific(0) ? GetCharacterSpecific(0).getPos() : null;
    }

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
            if (length > distance) {
                player.addPos(Vec3(to.x / length * 6.0, 0.0, to.z / length * 6.0));
                t = 0.0;  // the wait starts there
            }
            suspend();
        }
    }

    // Stands on the toad's back and slashes there for the seconds.
    function strikeTheBack(seconds)
    {
        for (local t = 0.0; t < seconds; t += 1.0 / GetFrameRate()) {
            local target = toad();
            if (target == null || !IsExistPlayer()) return;
            local player = GetPlayer();
            if (player.getPos().y < target.y + 300.0) SetPlayerPos(Vec3(target.x, target.y + 520.0, target.z - 60.0));
            if (player.getActionState() == 0) player.setButtonCacheForce(1, 0.15);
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
            // Up against the toad's wide body.
            if (distance > 260.0) player.addPos(Vec3(to.x / distance * 9.0, 0.0, to.z / distance * 9.0));
            if (distance < 360.0 && player.getActionState() == 0) player.setButtonCacheForce(1, 0.15);
            suspend();
        }
    }
};

function setupProc(scene)
{
    BeginLoadingScreen();
    LoadStageResource("stage/demo/demo.sge", 0);
    LocateStage(0);
    print("ms024: mission " + GetMissionNo() + "\n");
    ::demo <- { autoplay = CheckCommandLine("autoplay"), step = 0 };
    PushTaskGameCamera();
    SetAutoCameraDist(1400.0, 3200.0);
    SetEnableAutoCameraAdjust(true);
    BeginRecord(GetMissionNo());
    PushTaskPlayer(Vec3(0.0, 50.0, -600.0));
    EntryCharacterSpecific(0, Vec3(0.0, 0.0, 600.0), 4);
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
    if (::demo.autoplay) {
        if (IsExistPlayer()) GetPlayer().setInvincible(true);
        // A short fight for the demo, once the toad has set itself up.
        if (IsExistCharacterSpecific(0)) {
            local gama = GetCharacterSpecific(0);
            gama.setLife(400);
            print("ms024: gama life " + gama.getLife() + "\n");
        }
        ::Ms024.standOff(::Ms024.toad, 900.0, 2.5);
        print("ms024: onto the back\n");
        ::Ms024.strikeTheBack(2.0);
        ::Ms024.chase(::Ms024.toad);
    }
    while (IsExistCharacterSpecific(0)) suspend();
    print("ms024: gama down\n");
    EndRecord();
    if (SaveRecord()) print("ms024: record saved\n");
    waitSeconds(0.5);
    JumpMission(105);
}
