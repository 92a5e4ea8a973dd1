// Small enemies: one of every kind waits on a ring round the demo stage (the
// frogs, the tsuchinoko, the mushrooms, the sunflowers, the crows on foot and
// on the wing, the vine), and the player stands in the middle. Each enemy
// notices the player when it comes near, closes in and attacks in its own
// way; a pot stands in the player's first steps. With the command-line switch
// "autoplay" the player walks the ring by itself and cuts every enemy down;
// otherwise the person at the keys does. The demo goes on once all have
// fallen.

function setupProc(scene)
{
    BeginLoadingScreen();
    LoadStageResource("stage/demo/demo.sge", 0);
    LocateStage(0);
    PushTaskPlayer(Vec3(0.0, 50.0, 0.0));
    PushTaskGameCamera();  // follows the player
    print("ms015: player " + (IsExistPlayer() ? "ready" : "missing") + "\n");
    ::zakoRoster <- {};
    local placed = LoadCharacterLocation(1, "stage/demo/zako.clt") ? LocateCharacter(1) : 0;
    print("ms015: placed " + placed + "\n");
    EndLoadingScreen();
    SetFadeForce(true);
    FadeIn(0.5, 0.0);
    scene.bootThread("threadGauntlet", -1);
    ::playerDown.watch();
}

function threadGauntlet(scene, slot)
{
    local waitSeconds = function(seconds) {
        for (local frame = 0; frame < seconds * GetFrameRate(); ++frame) suspend();
    };
    // The id of the live enemy nearest to the player.
    local nearestEnemy = function() {
        local from = GetPlayer().getPos();
        local best = null;
        local bestDistance = 0.0;
        foreach (id, entry in ::zakoRoster) {
            local pos = entry.enemy.getPos();
            local distance = (pos.x - from.x) * (pos.x - from.x) + (pos.z - from.z) * (pos.z - from.z);
            if (best == null || distance < bestDistance) {
                best = id;
                bestDistance = distance;
            }
        }
        return best;
    };
    // The player stands just in front of the enemy, facing it, and slashes
    // (with a jump for one that flies) until it falls or six seconds pass.
    local fightEnemy = function(id) {
        for (local frame = 0; frame < 6 * GetFrameRate() && (id in ::zakoRoster); ++frame) {
            if (frame % 30 == 0) {
                local pos = ::zakoRoster[id].enemy.getPos();
                local length = sqrt(pos.x * pos.x + pos.z * pos.z);
                local ux = length > 1.0 ? pos.x / length : 0.0;
                local uz = length > 1.0 ? pos.z / length : 1.0;
                SetPlayerPos(Vec3(pos.x - ux * 90.0, 0.0, pos.z - uz * 90.0));
                SetPlayerAngleY(atan2(ux, uz) * 57.29578);
                if (pos.y > 60.0) GetPlayer().setButtonCacheForce(0, 0.1);
            }
            if (frame % 15 == 5) GetPlayer().setButtonCacheForce(1, 0.2);
            suspend();
        }
    };
    waitSeconds(0.5);  // every enemy has run its setup
    print("ms015: enemies " + ::zakoRoster.len() + "\n");
    if (CheckCommandLine("autoplay")) {
        SetPlayerInvincible(true);
        for (local fought = 0; ::zakoRoster.len() > 0 && fought < 12; ++fought) {
            local id = nearestEnemy();
            print("ms015: fighting " + ::zakoRoster[id].name + "\n");
            fightEnemy(id);
        }
        // Whatever the player could not cut down is ended here, and said so.
        if (::zakoRoster.len() > 0) print("ms015: left over " + ::zakoRoster.len() + ", killed " + KillZako() + "\n");
    } else {
        // The person at the keys walks the ring; the demo goes on once the
        // last enemy has fallen.
        while (::zakoRoster.len() > 0) suspend();
    }
    waitSeconds(2.5);  // the last ones fade out and are removed
    print("ms015: cleared\n");
    JumpMission(2);
}
