// Player and stage: the demo stage is loaded and placed, deferred shading and
// point-light shadows are switched on, the stage music plays. The player and
// the walk through the stage come with the player's own work; for now the
// stage is shown for a few seconds before the demo goes on.

function setupProc(scene)
{
    BeginLoadingScreen();
    local loaded = LoadStageResource("stage/demo/demo.sge", 0);
    local elements = LocateStage(0);
    print("ms010: stage " + (loaded ? "placed" : "missing") + ", " + elements + " elements\n");
    SetEnableDeferred(true);
    SetEnableShadowPoint(true);
    print("ms010: deferred " + IsEnableDeferred() + ", point shadows " + IsEnableShadowPoint() + "\n");
    EndLoadingScreen();
    SetFadeForce(true);
    FadeIn(0.5, 0.0);
    PlayBGM(1);
    PlaySE(7);
    scene.bootThread("threadShowStage", -1);
}

function threadShowStage(scene, slot)
{
    for (local frame = 0; frame < 3 * GetFrameRate(); ++frame) suspend();
    print("ms010: stage shown\n");
    FadeOutBGM(0.5);
    JumpMission(2);
}
