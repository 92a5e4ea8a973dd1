// Dovarina, the second player. The game moves her by the stick and calls
// three functions of this script every frame: "action" while she can act
// (reads the buttons: X jumps, Z tackles, C spends a skill unit on a
// whirling charge), "motion" to pick the motion state and "dead" once when
// her life runs out.
//
// Action states: 0 free, 1 dead, 2 tackle, 3 whirl.
// Motion states are the rows of the table built in setupProc.

enum Act { Free = 0, Dead = 1, Tackle = 2, Whirl = 3 }
enum Mot { Stand = 0, Run = 1, Rise = 2, Fall = 3, Land = 4, Tackle = 5, Whirl = 6, Damage = 7, Death = 8, Lying = 9 }
enum Button { Jump = 0, Tackle = 1, Skill = 2 }

const kTackleTime = 0.4;
const kWhirlTime = 0.7;

function setupProc(self)
{
    self.loadModel("chara/Dovarina/dova.mdl");
    self.loadMotionPack("chara/Dovarina/motPack.mot");
    // One row per motion state: motion number, blend seconds, held, from the
    // first frame, the state that follows (its own number: stays at the end).
    local rows = [
        [0, 0.15, true, false, Mot.Stand],
        [1, 0.1, true, false, Mot.Run],
        [2, 0.08, false, false, Mot.Rise],
        [4, 0.08, false, false, Mot.Fall],
        [5, 0.05, false, true, Mot.Stand],
        [10, 0.03, false, true, Mot.Tackle],
        [11, 0.05, false, true, Mot.Whirl],
        [20, 0.03, false, true, Mot.Stand],
        [29, 0.2, false, true, Mot.Lying],
        [25, 0.1, true, false, Mot.Lying]
    ];
    foreach (row in rows) self.addMotionInfoEx(row[0], row[1], row[2], row[3], row[4]);
    self.setMotionState(Mot.Stand, true);
    self.setMoveSpeed(2.6);
    self.setJumpPower(44.0);
    self.setInitialLife(120);
}

// A script's own functions are not global: "action" keeps its steps as
// local functions.
function action(self)
{
    // A shoulder charge: a burst forward and a hit that throws what it meets.
    local startTackle = function() {
        self.setActionState(Act.Tackle);
        local push = Vec3();
        Vec3.Scale(push, self.calcBulletVec(0.0, 0.0), 22.0);
        self.addVelocity(push);
        self.makeTackle(Vec3(0.0, 70.0, 60.0), 70.0, 5050, 20.0, 0.3, true, 25.0, 12.0);
        PlaySE(12);
    };
    // One skill unit: a whirl that hops and sweeps all round her, slow to steer.
    local startWhirl = function() {
        self.setActionState(Act.Whirl);
        self.setMoveRatio(0.3);
        self.addVelocity(Vec3(0.0, 20.0, 0.0));
        self.makeTackle(Vec3(0.0, 60.0, 0.0), 150.0, 2, 35.0, 0.5, true, 40.0, 25.0);
        PlaySE(11);
    };

    local state = self.getActionState();
    if (state == Act.Tackle || state == Act.Whirl) {
        if (self.getActionTime() < (state == Act.Tackle ? kTackleTime : kWhirlTime)) return;
        self.setMoveRatio(1.0);
        self.setActionState(Act.Free);
    } else if (state != Act.Free) {
        return;
    }
    if (self.getButtonCache(Button.Jump) && self.isLand()) {
        self.clearButtonCache(Button.Jump);
        self.jump();
        PlaySE(10);
    }
    if (self.getButtonCache(Button.Skill)) {
        // A press without a whole unit is lost, not kept for later.
        self.clearButtonCache(Button.Skill);
        if (self.useSkillPoint(1)) {
            startWhirl();
            return;
        }
    }
    if (self.getButtonCache(Button.Tackle)) {
        self.clearButtonCache(Button.Tackle);
        startTackle();
    }
}

function motion(self)
{
    switch (self.getActionState()) {
    case Act.Dead:
        return;  // the death runs into lying by the table
    case Act.Tackle:
        self.setMotionState(Mot.Tackle, false);
        return;
    case Act.Whirl:
        self.setMotionState(Mot.Whirl, false);
        return;
    }
    local current = self.getMotionState();
    if (!self.isLand()) {
        self.setMotionState(self.getVelocity().y > 0.0 ? Mot.Rise : Mot.Fall, false);
    } else if (current == Mot.Rise || current == Mot.Fall) {
        self.setMotionState(self.getMoveSpeed() >= 1.0 ? Mot.Run : Mot.Land, false);
    } else if (self.isDamaged()) {
        self.setMotionState(Mot.Damage, false);
    } else if (current != Mot.Land && current != Mot.Damage) {
        self.setMotionState(self.getMoveSpeed() >= 0.1 ? Mot.Run : Mot.Stand, false);
    }
}

function dead(self)
{
    self.setMoveRatio(1.0);
    self.setActionState(Act.Dead);
    self.setMotionState(Mot.Death, true);
    PlaySE(13);
    print("dova: down\n");
}
