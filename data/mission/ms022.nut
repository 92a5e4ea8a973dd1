// Boss fight on the demo stage: Tarren, the sword-and-shield knight (the boss
// the game makes for the specific-character kind 2), guards, charges and
// throws rings at the main player; the game camera keeps him in view. The
// fight is recorded, and the record saved once he is down; then back to the
// title. With the command-line switch "autoplay" the player runs at him and
// slashes until he falls (unhurt, so the demo always ends), and he is given
// a short life; otherwise the fight is the person's at the keys.

// The mission's helpers, kept in the root table: a script's own functions
// are its hooks only.
::Ms022 <- {
    kAutoplayLife = 160,

    function tarren() { return IsExistCharacterSpecific(0) ? GetCharacterSpecific(0).getPos() : null; }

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
};

function setupProc(scene)
{
    BeginLoadingScreen();
    LoadStageResource("stage/demo/demo.sge", 0);
    LocateStage(0);
    print("ms022: mission " + GetMissionNo() + "\n");
    ::demo <- { autoplay = CheckCommandLine("autoplay"), step = 0 };
    // Before the boss: he makes himself one of the camera's targets.
    PushTaskGameCamera();
    SetAutoCameraDist(1000.0, 2800.0);
    BeginRecord(GetMissionNo());
    PushTaskPlayer(Vec3(0.0, 50.0, -400.0));
    EntryCharacterSpecific(0, Vec3(0.0, 0.0, 600.0), 2);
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
    // His script sets his life at his first frame: shortened after it.
    waitSeconds(0.5);
    if (::demo.autoplay) {
        if (IsExistCharacterSpecific(0)) GetCharacterSpecific(0).setInitialLife(::Ms022.kAutoplayLife);
        if (IsExistPlayer()) GetPlayer().setInvincible(true);
        // Out of his guard first, so that a charge and a throw come before the slashes.
        ::Ms022.standOff(::Ms022.tarren, 1000.0, 4.0);
        ::Ms022.chase(::Ms022.tarren);
    }
    while (IsExistCharacterSpecific(0)) suspend();
    print("ms022: tarren down\n");
    EndRecord();
    if (SaveRecord()) print("ms022: record saved\n");
    waitSeconds(0.5);
    JumpMission(105);
}
