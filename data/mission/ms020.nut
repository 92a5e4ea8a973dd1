// Boss fight on the demo stage: Vobbi, the ice boss (specific-character kind
// 0). It walks among its waypoints, fires fans of shots, icicle barrages and
// thrown ice blocks at a distant player, answers a pile of damage with a
// tackle when the player is close, and below half life rolls rings of big
// bullets. Its defeat starts "threadVobbiFinish" here, which waits for the
// death sequence and removes the boss; the mission then saves the record and
// goes back to the title.
// With the command-line switch "autoplay" the player (unhurt) stands off at
// 700 units, presses in and slashes, backs away and comes back, so every
// action of the boss shows.

::Ms020 <- {
    seen = {},

    function boss()
    {
        return IsExistCharacterSpecific(0) ? GetCharacterSpecific(0) : null;
    }

    function waitSeconds(seconds)
    {
        for (local frame = 0; frame < seconds * GetFrameRate(); ++frame) suspend();
    }

    function noteState()
    {
        local vobbi = ::Ms020.boss();
        if (vobbi != null) ::Ms020.seen[vobbi.getActionState()] <- true;
    }

    function allSeen(states)
    {
        foreach (state in states) {
            if (!(state in ::Ms020.seen)) return false;
        }
        return true;
    }

    // Keeps the player `distance` from the boss (not so close that it shoves
    // the boss about), running at `speed` a frame, slashing when `slash`, until
    // every state of the list has been seen, the boss is down or the time is up.
    function engage(distance, slash, states, seconds, speed = 9.0)
    {
        for (local t = 0.0; t < seconds; t += 1.0 / GetFrameRate()) {
            ::Ms020.noteState();
            local vobbi = ::Ms020.boss();
            if (vobbi == null || !vobbi.isAlive() || !IsExistPlayer()) return;
            if (::Ms020.allSeen(states)) return;
            local player = GetPlayer();
            local to = Vec3(vobbi.getPos().x - player.getPos().x, 0.0, vobbi.getPos().z - player.getPos().z);
            local length = sqrt(to.x * to.x + to.z * to.z);
            if (length > 1.0) {
                player.setTraceAttitudeTargetYAngle(atan2(to.x, to.z) * 57.29578);
                local step = length - distance;
                if (step > speed) step = speed;
                if (step < -speed) step = -speed;
                player.addPos(Vec3(to.x / length * step, 0.0, to.z / length * step));
            }
            // Slashes in bursts: between them the boss gets over its flinch and decides.
            local burst = t - floor(t / 2.0) * 2.0 < 1.2;
            if (slash && burst && length < 260.0 && player.getActionState() == 0) player.setButtonCacheForce(1, 0.15);
            suspend();
        }
    }

    // The defeat's burst dies out on the stage before the record ends.
    function finish()
    {
        ::Ms020.waitSeconds(1.0);
        EndRecord();
        if (SaveRecord()) print("ms020: record saved\n");
        JumpMission(105);
    }
};

function setupProc(scene)
{
    BeginLoadingScreen();
    LoadStageResource("stage/demo/demo.sge", 0);
    LocateStage(0);
    print("ms020: mission " + GetMissionNo() + "\n");
    PushTaskGameCamera();
    SetAutoCameraDist(1000.0, 2800.0);
    SetEnableAutoCameraAdjust(true);
    BeginRecord(GetMissionNo());
    PushTaskPlayer(Vec3(0.0, 50.0, -100.0));
    SetPlayerAngleY(0.0);
    EntryCharacterSpecific(0, Vec3(0.0, 0.0, 600.0), 0);
    EndLoadingScreen();
    SetFadeForce(true);
    FadeIn(0.5, 0.0);
    scene.bootThread(CheckCommandLine("autoplay") ? "threadAutoplay" : "threadPlay", -1);
    ::playerDown.watch();
}

// The fight at the keys: the mission ends once the boss has been removed.
function threadPlay(scene, slot)
{
    ::Ms020.waitSeconds(1.0);
    while (IsExistCharacterSpecific(0)) suspend();
    ::Ms020.finish();
}

function threadAutoplay(scene, slot)
{
    ::Ms020.waitSeconds(0.5);
    if (IsExistPlayer()) GetPlayer().setInvincible(true);
    // Far off: walks, fans and barrages.
    ::Ms020.engage(700.0, false, [2, 3, 6], 25.0);
    // Close in, slashing: the damage piles up and is answered with a tackle.
    ::Ms020.engage(180.0, true, [4], 20.0);
    // Once the tackle is over, one more burst of slashes, then a dash away
    // before the boss is over its flinch: far off, the pile is answered with
    // an ice block.
    ::Ms020.engage(180.0, true, [99], 3.2);
    ::Ms020.engage(700.0, false, [5], 15.0, 20.0);
    // Below half life the big bullets come; the fight goes on to the end.
    local vobbi = ::Ms020.boss();
    if (vobbi != null) vobbi.setLife(300);
    ::Ms020.engage(180.0, true, [7], 20.0);
    ::Ms020.engage(180.0, true, [99], 40.0);
    // Removed by "threadVobbiFinish" when its death sequence is over.
    for (local t = 0.0; t < 15.0 && IsExistCharacterSpecific(0); t += 1.0 / GetFrameRate()) suspend();
    ::Ms020.finish();
}

// Started by the boss at its defeat: once the death sequence has given it its
// one point of life back, it is taken off the stage.
function threadVobbiFinish(scene, slot)
{
    print("ms020: threadVobbiFinish\n");
    for (local t = 0.0; t < 10.0; t += 1.0 / GetFrameRate()) {
        local vobbi = ::Ms020.boss();
        if (vobbi == null || vobbi.isAlive()) break;
        suspend();
    }
    ClearCharacterSpecific(0);
    print("ms020: vobbi removed\n");
}
