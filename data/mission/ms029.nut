// Boss fight on the demo stage: Wendle (the boss the game makes for the
// specific-character kind 9) comes for the main player, and once she is down
// a centipede from a location file takes her place; the game camera keeps the
// boss in view. A boss the mission makes by script with sub-collisions on the
// centipede's model shows the boss classes' own methods; it runs no frames.
// With the command-line switch "autoplay" the player runs at each foe in turn
// and slashes until it falls (unhurt, so the demo always ends); otherwise the
// fight is the person's at the keys.

// The mission's helpers, kept in the root table: a script's own functions
// are its hooks only.
::Ms029 <- {
    function showScriptMadeBoss()
    {
        local shell = TaskBossMultiCollision();
        shell.loadModel("chara/mukade/mukade.mdl");
        local made = 0;
        for (local joint = 1; joint <= 6; ++joint) {
            if (shell.makeSubCollisionBox(joint, Vec3(40.0, 30.0, 45.0), joint, Vec3(), Vec3(), true)) ++made;
        }
        local again = shell.makeSubCollisionBox(1, Vec3(40.0, 30.0, 45.0), 1, Vec3(), Vec3(), true);
        shell.releaseSubCollision(6);
        print("ms029: script-made boss: " + made + " volumes, same id again " + again + ", group "
              + shell.getCharaGroup() + ", damage stack " + shell.getDamageStack() + ", volume 6 "
              + shell.isExistSubCollision(6) + "\n");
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
    print("ms029: mission " + GetMissionNo() + "\n");
    PushTaskGameCamera();
    SetAutoCameraDist(1000.0, 2800.0);
    SetEnableAutoCameraAdjust(true);
    BeginRecord(GetMissionNo());
    PushTaskPlayer(Vec3(0.0, 50.0, -400.0));
    ::centipedes <- {};
    ::wendle <- EntryCharacterSpecific(0, Vec3(0.0, 0.0, 500.0), 9);
    ::Ms029.showScriptMadeBoss();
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
    local autoplay = CheckCommandLine("autoplay");
    if (autoplay && IsExistPlayer()) GetPlayer().setInvincible(true);
    local wendle = function() { return IsExistCharacterSpecific(0) ? GetCharacterSpecific(0).getPos() : null; };
    if (autoplay) {
        // Within her bolts' range first, then in close.
        ::Ms029.standOff(wendle, 500.0, 2.0);
        ::Ms029.chase(wendle);
    }
    while (IsExistCharacterSpecific(0)) suspend();
    print("ms029: wendle down\n");
    LoadCharacterLocation(0, "stage/mukade/mukade.clt");
    print("ms029: centipedes " + LocateCharacter(0) + "\n");
    if (!autoplay) return;
    waitSeconds(0.2);  // the centipede lists itself at its first thought
    ::Ms029.chase(function() {
        foreach (id, pos in ::centipedes) return pos;
        return null;
    });
    print("ms029: centipede down\n");
    waitSeconds(0.5);
    EndRecord();
    if (SaveRecord()) print("ms029: record saved\n");
    JumpMission(105);
}
