// The game's tuning values and the difficulty. The game asks for a value by
// name at each use; a name that is not in the table answers 0.0.

::gameValueTable <- {
    // Heads-up display layout (logical 1280 x 720 screen).
    uiScoreX = 1000,
    uiScroeY = 16,
    uiScoreDigitCount = 8,
    uiScoreLabelX = 872,
    uiScoreLabelY = -24,
    uiDiffX = 16,
    uiDiffY = 16,
    uiDiffWidth = 128,
    uiDiffHeight = 32,
    uiHitSignX = 900,  // the digits and the label after them stay inside the 1280 screen
    uiHitSignY = 120,
    uiScoreBonusX = 1056,
    uiScoreBonusY = 200,
    uiScoreBonusWidth = 192,
    uiSkillBonusX = 1056,
    uiSkillBonusY = 260,
    uiSkillBonusWidth = 192,

    // Hit counter: seconds it stays up, and what a hit on the player leaves of it.
    hitCounterHold = 3.0,
    hitCounterDamage = 1.0,

    // Score and skill bonus thresholds (hit counts).
    scoreBonus2x = 10,
    scoreBonus3x = 30,
    scoreBonus4x = 50,
    scoreBonus5x = 100,
    skillBonus2x = 10,
    skillBonus3x = 30,
    skillBonus4x = 50,
    skillBonus5x = 100,

    // Level borders (score).
    levelUpBorder1 = 300000,
    levelUpBorder2 = 1000000,

    // Players.
    playerSkillRegen = 2.0,
    playerReigeki = 30,
    dovaSkillPointMax = 5,
    dovaSkillRegen = 2.0,
    spellRegenZakoHit = 50,
    spellRegenBossHit = 30,
    spellRegenZakoDead = 200,
    spellRegenBossDead = 1000,

    // Items.
    healSmall = 25,
    healLarge = 100,

    // Fairies.
    yoseiLife = 30,
    yoseiShot = 5,
    yoseiTackle = 8,
    yoseiWLife = 60,
    yoseiWShot = 8,
    yoseiWTackle = 12,

    // Bosses.
    vobbiLife = 3000,
    vobbiScore = 50000,
    vobbiBullet = 10,
    vobbiIcicleFall = 20,
    vobbiBulletBig = 20,
    vobbiIceBall = 25,
    vobbiTackle = 30,
    galdorArmLife = 800,
    galdorEmbers = 8,
    galdorEmbersTime = 1.5
};

// 0 easy, 1 normal, 2 hard.
::gameDifficulty <- 1;

function getValue(name)
{
    if (name in ::gameValueTable) return ::gameValueTable[name].tofloat();
    return 0.0;
}

function getDifficulty()
{
    return ::gameDifficulty;
}

function setDifficulty(difficulty)
{
    ::gameDifficulty = difficulty;
}
