// The player's life gauge, top left under the difficulty: a TaskValueIndicator drawn with the rows
// of "HUD/A_sefra_hp.dds" (0 frame and heart, 1 fill, 2 backing), each a
// quarter of the texture high. The fill drains toward the heart.

function setupProc(self)
{
    self.setPos(0.0125, 0.075);
    self.setSize(0.34, 0.07);
    self.setUVParamY(0.0, 0.25);
    self.setValueLeftRight(0.2, 0.8);
    // The dark part catches up with the life in about a second.
    self.setTraceSpeed(0.012);
}
