// The busiest fight the game shows, kept for measuring the frame (not on the
// title's list): the demo stage, the game camera, the player in the middle
// and Tavila, the star sorceress, gliding about her ring of waypoints and
// running her attack patterns at the player. The small enemies and beasts
// that crowd round the player are placed by whoever runs the mission. The
// player cannot be hurt and slashes every quarter second, so hit sparks and
// hit plays keep coming; the sorceress's life is kept far from the end, so
// the fight never stops by itself.

function setupProc(scene)
{
    BeginLoadingScreen();
    LoadStageResource("stage/demo/demo.sge", 0);
    LocateStage(0);
    PushTaskGameCamera();
    SetAutoCameraDist(1000.0, 2800.0);
    SetEnableAutoCameraAdjust(true);
    PushTaskPlayer(Vec3(0.0, 50.0, -200.0));
    EntryCharacterSpecific(0, Vec3(0.0, 0.0, 600.0), 3);
    EndLoadingScreen();
    SetFadeForce(true);
    FadeIn(0.5, 0.0);
    scene.bootThread("threadCrowd", -1);
    print("ms091: ready\n");
}

function threadCrowd(scene, slot)
{
    suspend();  // the sorceress's own setup runs first
    SetPlayerInvincible(true);
    if (IsExistCharacterSpecific(0)) GetCharacterSpecific(0).setInitialLife(1000000);
    for (local frame = 0; ; ++frame) {
        if (IsExistCharacterSpecific(0)) {
            local boss = GetCharacterSpecific(0);
            // Never down: her life comes back before it runs out.
            if (boss.getLife() < 500000) boss.resetLife();
        }
        if (IsExistPlayer() && frame % 15 == 5) GetPlayer().setButtonCacheForce(1, 0.2);
        suspend();
    }
}
