// The small enemies' shared behaviour, loaded by each of their scripts with
// loadExtScript: one step of the AI per frame over the action states
//   0 idle, 1 notice, 2 approach, 3 attack, 4 recover, 5 death
// (and -1 for one frame after a body attack, which ends the enemy's tackles).
// Each enemy's script leaves a plan in ::zakoPlans: its name, life, the
// distances at which it notices and attacks the player, the times its states
// last, and what it does while idle, approaching, attacking and recovering.
// A mission that keeps a table ::zakoRoster finds every live small enemy in
// it by id: its class name and the enemy itself.

::zakoAI <- {
    IDLE = 0,
    NOTICE = 1,
    APPROACH = 2,
    ATTACK = 3,
    RECOVER = 4,
    DEATH = 5,
    ATTACK_END = -1,
    // Motions of the packs: 0 idle, 1 move, 2 attack, 3 death.
    motionOfState = [0, 0, 1, 2, 0, 3],
    // How long a fallen enemy fades before it is removed.
    fadeTime = 1.8,

    function setup(self, plan)
    {
        self.setInitialLife(plan.life);
        for (local number = 0; number < 4; ++number) self.addMotionInfo(number, 0.2, number == 3);
        self.setSearchInRange(plan.notice);
        if ("setupBody" in plan) plan.setupBody(self);
        enter(self, plan, IDLE);
        if ("zakoRoster" in getroottable()) ::zakoRoster[self.getID()] <- {name = plan.name, enemy = self};
        print("zako: spawned " + plan.name + " " + self.getID() + "\n");
    }

    function enter(self, plan, state)
    {
        self.setActionState(state);
        self.setGaze(state != IDLE && state != DEATH);
        if (state == ATTACK) plan.attack(self);
        if (state == RECOVER && "recover" in plan) plan.recover(self);
    }

    function step(self, plan)
    {
        local state = self.getActionState();
        if (state == DEATH) {
            if (self.getActionTime() > fadeTime) self.kill();
            return;
        }
        if (!self.isAlive()) {
            self.setGoingToTarget(false);
            self.endEffectLine();
            enter(self, plan, DEATH);
            if (("zakoRoster" in getroottable()) && (self.getID() in ::zakoRoster)) delete ::zakoRoster[self.getID()];
            print("zako: killed " + plan.name + " " + self.getID() + "\n");
            return;
        }
        local distance = self.getTargetDist();
        local time = self.getActionTime();
        switch (state) {
        case IDLE:
            if (distance < plan.notice) {
                self.setGoingToTarget(false);
                enter(self, plan, NOTICE);
            } else if ("idle" in plan) {
                plan.idle(self, time);
            }
            break;
        case NOTICE:
            if (time > plan.noticeTime) enter(self, plan, distance <= plan.reach ? ATTACK : APPROACH);
            break;
        case APPROACH:
            if (distance <= plan.reach) {
                self.setGoingToTarget(false);
                enter(self, plan, ATTACK);
            } else if (distance > plan.notice * 1.5) {
                self.setGoingToTarget(false);
                enter(self, plan, IDLE);
            } else if ("approach" in plan) {
                plan.approach(self, time);
            }
            break;
        case ATTACK:
            if (time > plan.attackTime) enter(self, plan, "tackle" in plan ? ATTACK_END : RECOVER);
            break;
        case ATTACK_END:
            enter(self, plan, RECOVER);
            break;
        case RECOVER:
            if (time > plan.recoverTime) enter(self, plan, distance < plan.notice ? NOTICE : IDLE);
            break;
        }
    }

    function motion(self)
    {
        local state = self.getActionState();
        local number = state >= 0 && state < motionOfState.len() ? motionOfState[state] : 0;
        self.setMotionState(number, false);
    }
};
