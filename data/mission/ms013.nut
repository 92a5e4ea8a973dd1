// Fairies: a fairy and a weak fairy hover side by side on the demo stage.
// The player is held at three distances from them in turn: far (700), where
// they stroll and rest by turns; middle (400), where they fire their volleys
// and back away; near (200), where they charge with a tackle that leaves a
// trail. Then the player is brought before each fairy in turn and cuts it
// down: the swings come from the pad, or with the command-line switch
// "autoplay" from the mission. The log lists every change of a fairy's
// action state (0 deciding, 2 resting, 3 strolling, 4 shooting, 5 tackling).

function setupProc(scene)
{
    BeginLoadingScreen();
    LoadStageResource("stage/demo/demo.sge", 0);
    LocateStage(0);
    PushTaskGameCamera();  // follows the player
    SetCameraRotY(0.0, 1.0);  // from behind the player, toward the fairies
    print("ms013: mission " + GetMissionNo() + "\n");
    BeginRecord(GetMissionNo());
    PushTaskPlayer(Vec3(0.0, 0.0, -700.0));
    SetPlayerAngleY(0.0);
    // The fairies' shots and tackles are shown, not survived.
    SetPlayerInvincible(true);
    // The fairies' placement scripts list each fairy as it comes and goes.
    ::fairyArrivals <- [];
    ::fairyDepartures <- [];
    // The live fairies by id: their class, the fairy itself, the state last
    // seen and whether it has fallen.
    ::fairies <- {};
    local placed = LoadCharacterLocation(0, "stage/demo/fairies.clt") ? LocateCharacter(0) : 0;
    print("ms013: placed " + placed + "\n");
    EndLoadingScreen();
    SetFadeForce(true);
    FadeIn(0.5, 0.0);
    scene.bootThread("threadFairyStates", -1);
    scene.bootThread("threadDistances", -1);
    ::playerDown.watch();
}

::ms013 <- {};

::ms013.waitSeconds <- function(seconds)
{
    for (local frame = 0; frame < seconds * GetFrameRate(); ++frame) suspend();
};

// The middle of the live fairies on the ground, or null when none lives.
::ms013.centre <- function()
{
    local x = 0.0;
    local z = 0.0;
    local count = 0;
    foreach (id, entry in ::fairies) {
        if (!entry.enemy.isAlive()) continue;
        local pos = entry.enemy.getPos();
        x += pos.x;
        z += pos.z;
        count += 1;
    }
    return count > 0 ? Vec3(x / count, 0.0, z / count) : null;
};

// The live fairy nearest to the player, or null.
::ms013.nearest <- function()
{
    local from = GetPlayerPos();
    local best = null;
    local bestDistance = 0.0;
    foreach (id, entry in ::fairies) {
        if (!entry.enemy.isAlive()) continue;
        local pos = entry.enemy.getPos();
        local distance = (pos.x - from.x) * (pos.x - from.x) + (pos.z - from.z) * (pos.z - from.z);
        if (best == null || distance < bestDistance) {
            best = entry;
            bestDistance = distance;
        }
    }
    return best;
};

// Keeps the player the distance in front of the fairies (on their -z side,
// facing them) for the seconds, however they move.
::ms013.holdAt <- function(distance, seconds)
{
    print("ms013: player at " + distance + "\n");
    for (local frame = 0; frame < seconds * GetFrameRate(); ++frame) {
        local centre = ::ms013.centre();
        if (centre != null) {
            SetPlayerPos(Vec3(centre.x, 0.0, centre.z - distance));
            SetPlayerAngleY(0.0);
        }
        suspend();
    }
};

// Brings the player before the fairy, facing it, again and again until it
// falls or the seconds pass.
::ms013.fight <- function(entry, seconds)
{
    print("ms013: fighting " + entry.name + "\n");
    for (local frame = 0; frame < seconds * GetFrameRate() && entry.enemy.isAlive(); ++frame) {
        if (frame % 20 == 0) {
            local at = entry.enemy.getPos();
            local from = GetPlayerPos();
            local dx = at.x - from.x;
            local dz = at.z - from.z;
            local length = sqrt(dx * dx + dz * dz);
            local ux = length > 1.0 ? dx / length : 0.0;
            local uz = length > 1.0 ? dz / length : 1.0;
            SetPlayerPos(Vec3(at.x - ux * 90.0, 0.0, at.z - uz * 90.0));
            SetPlayerAngleY(atan2(ux, uz) * 57.29578);
        }
        if (CheckCommandLine("autoplay") && frame % 15 == 5 && IsExistPlayer()) GetPlayer().setButtonCacheForce(1, 0.2);
        suspend();
    }
};

// Takes in the fairies that came and went, and says each change of a
// fairy's action state, and each fall, as it happens.
function threadFairyStates(scene, slot)
{
    while (true) {
        foreach (arrival in ::fairyArrivals) {
            local id = arrival.enemy.getID();
            ::fairies[id] <- {name = arrival.name, enemy = arrival.enemy, state = arrival.enemy.getActionState(), down = false};
            print("ms013: spawned " + arrival.name + " " + id + "\n");
        }
        ::fairyArrivals.clear();
        foreach (id in ::fairyDepartures) {
            if (!(id in ::fairies)) continue;
            print("ms013: removed " + ::fairies[id].name + " " + id + "\n");
            delete ::fairies[id];
        }
        ::fairyDepartures.clear();
        foreach (id, entry in ::fairies) {
            local state = entry.enemy.getActionState();
            if (state != entry.state) {
                entry.state = state;
                print("ms013: " + entry.name + " state " + state + "\n");
            }
            if (!entry.down && !entry.enemy.isAlive()) {
                entry.down = true;
                print("ms013: killed " + entry.name + " " + id + "\n");
            }
        }
        suspend();
    }
}

function threadDistances(scene, slot)
{
    while (::fairies.len() < 2) suspend();
    ::ms013.holdAt(700.0, 5.0);
    ::ms013.holdAt(400.0, 3.5);
    ::ms013.holdAt(200.0, 4.5);
    for (local fought = 0; fought < 4 && ::ms013.nearest() != null; ++fought) ::ms013.fight(::ms013.nearest(), 15.0);
    // Whatever the player could not cut down is ended here, and said so.
    local left = ::ms013.nearest() != null;
    if (left) print("ms013: left over, killed " + KillZako() + "\n");
    // The fallen fade out and leave.
    for (local frame = 0; frame < 5 * GetFrameRate() && ::fairies.len() > 0; ++frame) suspend();
    print("ms013: fairies " + (::fairies.len() == 0 ? "cleared" : "still here") + "\n");
    ::ms013.finish();
}

::ms013.finish <- function()
{
    EndRecord();
    SaveRecord();
    print("ms013: kills " + GetTotalRecord().killCount + ", record " + (GetRecordCount() > 0 ? "kept" : "missing") + "\n");
    ::ms013.waitSeconds(0.5);
    JumpMission(2);
};
