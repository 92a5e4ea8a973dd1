// The player's skill points under the life gauge: one orb per skill unit
// (1000 points) of the maximum, lit for each whole unit of the value. Cells
// of the lower half of
// "HUD/A_indicator.dds": 0 a lit orb, 1 an empty orb, 3 a glow ring.
// "threadExtendSignal" rings the newest orb when the maximum grows.

// Frames left of each counter's extend signal, by task id.
if (!("hudSkillExtend" in getroottable())) ::hudSkillExtend <- {};

function setupProc(self)
{
    self.makeGraphHandle(0, "HUD/A_indicator.dds", false);
    self.makeGraphHandle(1, "HUD/A_indicator.dds", true);
}

function renderProc(self)
{
    local shown = (self.getValueMax() / 1000.0).tointeger();
    if (shown > 10) shown = 10;
    local lit = (self.getValue() / 1000.0).tointeger();
    local orb = GraphParam();
    orb.size.w = 30;
    orb.size.h = 30;
    orb.uvSize.x = 0.25;
    orb.uvSize.y = 0.25;
    orb.uvOffset.y = 0.5;
    for (local i = 0; i < shown; ++i) {
        orb.pos.x = 24 + i * 34;
        orb.pos.y = 110;
        orb.uvOffset.x = i < lit ? 0.0 : 0.25;
        self.drawGraph(0, 2, orb);
    }

    local id = self.getID();
    if (!(id in ::hudSkillExtend) || shown < 1) return;
    // The ring grows out of the newest orb and fades.
    local t = 1.0 - ::hudSkillExtend[id] / 40.0;
    local size = (30 + 40 * t).tointeger();
    local ring = GraphParam();
    ring.size.w = size;
    ring.size.h = size;
    ring.pos.x = 24 + (shown - 1) * 34 + 15 - size / 2;
    ring.pos.y = 110 + 15 - size / 2;
    ring.uvOffset.x = 0.75;
    ring.uvOffset.y = 0.5;
    ring.uvSize.x = 0.25;
    ring.uvSize.y = 0.25;
    ring.color.a = 1.0 - t;
    self.drawGraph(1, 3, ring);
}

function threadExtendSignal(self, slot)
{
    local id = self.getID();
    for (local left = 40; left > 0; --left) {
        ::hudSkillExtend[id] <- left;
        suspend();
    }
    delete ::hudSkillExtend[id];
}
