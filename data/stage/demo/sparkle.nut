// The demo stage's spark fountain: an effect locator that sprays warm sparks
// up from a short line and lets them fall back, drawn while it is in view.

function setupProc(self)
{
    self.initDriverDir(0, 256);
    self.setCullingSphere(Vec3(0.0, 150.0, 0.0), 400.0);
    self.setEnableCulling(true);
}

function updateProc(self)
{
    local spark = ParamRandumParticle();
    spark.color0 = ColorFloat(1.0, 0.8, 0.3, 0.9);
    spark.color1 = ColorFloat(1.0, 0.4, 0.1, 0.5);
    spark.radius = 0.35;
    spark.atten = 0.985;
    spark.life0 = 0.8;
    spark.life1 = 1.4;
    spark.speed0 = 6.0;
    spark.speed1 = 9.0;
    spark.size0 = 12.0;
    spark.size1 = 28.0;
    self.launchRandomDirLine(0, 3, Vec3(60.0, 0.0, 0.0), spark, 0.18);
}

function renderProc(self)
{
    if (self.isVisible()) self.drawDirParticle(0, 0);
}
