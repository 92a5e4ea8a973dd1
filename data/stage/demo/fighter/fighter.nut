// A fighter of the attacks demo: a box that stands its ground, says when an
// attack hurts it, and leaves when its life is gone or when the mission says
// so ("::fightersLeave"). A mission may keep a table in which each fighter
// is listed while it lives.

if (!("fighterLives" in getroottable())) ::fighterLives <- {};

function setupProc(self)
{
    self.loadModel("model/box.mdl");
    self.setEnableGravity(false);
    self.setInitialLife(30);
    ::fighterLives[self.getID()] <- self.getLife();
    if ("fighters" in getroottable()) ::fighters[self.getID()] <- true;
}

function updateProc(self)
{
    local id = self.getID();
    local life = self.getLife();
    if (id in ::fighterLives && life < ::fighterLives[id]) print("fighter " + id + ": hit, life " + life + "\n");
    ::fighterLives[id] <- life;
    if (!self.isAlive()) {
        print("fighter " + id + ": down\n");
        self.kill();
    } else if (("fightersLeave" in getroottable()) && ::fightersLeave) {
        self.kill();
    }
}

function termProc(self)
{
    if (("fighters" in getroottable()) && (self.getID() in ::fighters)) delete ::fighters[self.getID()];
}
