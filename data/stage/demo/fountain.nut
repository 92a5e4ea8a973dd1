// The particle fountain of the demo stage's effect locator. It starts still;
// the locator draws it once the effect locator's particle calls are there.

function setupProc(self)
{
}
