// The attacks demo: three fighters stand still while the mission throws
// every attack kind it can issue without an owner at them: a blast on the
// left one, a slash at the origin and a shot flying at the right one, round
// after round. The attacks hit enemies and gimmicks only, so the plain
// fighters placed here come through unhurt, while the props set among them
// (two pots and a lantern in the shot's path) take the hits and the pots
// break. Then the props are cleared, the fighters leave and the mission goes
// on to the next one while a last blast still burns.

function setupProc(scene)
{
    print("ms012: mission " + GetMissionNo() + "\n");
    ::fightersLeave <- false;
    ::fighters <- {};
    local placed = 0;
    foreach (pos in [Vec3(-150.0, 0.0, 300.0), Vec3(0.0, 0.0, 0.0), Vec3(150.0, 0.0, 300.0)]) {
        if (EntryCharacter(pos, "stage/demo/fighter/fighter.bnt")) ++placed;
    }
    print("ms012: fighters placed " + placed + "\n");
    // The props stand on the demo stage's ground.
    LoadStageResource("stage/demo/demo.sge", 0);
    LocateStage(0);
    LoadCharacterLocation(1, "stage/demo/arenaProps.clt");
    print("ms012: props placed " + LocateCharacter(1) + "\n");
    scene.bootThread("threadAttacks", -1);
}

function threadAttacks(scene, slot)
{
    local waitSeconds = function(seconds) {
        for (local frame = 0; frame < seconds * GetFrameRate(); ++frame) suspend();
    };
    // The head every kind shares: no owner, enemies and gimmicks hit.
    local ownerless = function(record) {
        record.needOwner = false;
        record.groupTarget = 8 | 32;
        record.damage = 10;
        record.hitLimit = true;
        return record;
    };
    waitSeconds(0.2);  // the fighters take their place in the next frames
    local shape = AttackCollision();
    shape.size = Vec3(60.0, 60.0, 60.0);
    for (local round = 1; round <= 3 && ::fighters.len() > 0; ++round) {
        local blast = ownerless(AttackPlain());
        blast.pos = Vec3(-150.0, 70.0, 300.0);
        blast.lifeTime = 0.2;
        IssuePlain(blast, shape);

        local slash = ownerless(AttackSlash());
        slash.lifeTime = 0.2;
        IssueSlash(slash, shape);

        local shot = ownerless(AttackForward());
        shot.center = Vec3(150.0, 70.0, 0.0);
        shot.speed = 15.0;
        shot.lifeTime = 0.6;
        IssueForward(shot, shape);

        print("ms012: round " + round + "\n");
        waitSeconds(0.7);
    }
    print("ms012: fighters left " + ::fighters.len() + "\n");
    print("ms012: props cleared " + KillGimmick() + "\n");
    ReleaseCharacterLocation(1);
    // Plain characters stay through a mission change: they are sent away first.
    ::fightersLeave = true;
    while (::fighters.len() > 0) suspend();
    // A long blast still burns when the mission ends: the change must end it.
    local last = ownerless(AttackPlain());
    last.lifeTime = 30.0;
    IssuePlain(last, shape);
    JumpMission(2);
}
