// A boss's life gauge along the bottom of the screen: a TaskValueIndicator
// drawn with the rows of "HUD/A_boss_hp.dds" (0 frame and crown, 1 fill,
// 2 backing), each a quarter of the texture high.

function setupProc(self)
{
    self.setPos(0.3, 0.885);
    self.setSize(0.66, 0.07);
    self.setUVParamY(0.0, 0.25);
    self.setValueLeftRight(0.2, 0.8);
    self.setTraceSpeed(0.006);
}
