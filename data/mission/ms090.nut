// The results: the records of the missions played add up to one total,
// which enters the ranking; the total with its deaths and falls and the best
// lines of the ranking are shown, and the ranking and records are saved. A
// button (or, with the command-line switch "autoplay", five seconds) goes on.

::results <- {
    shownLines = 0,      // ranking lines shown below the total
    logged = false,      // the lines were reported once

    // At most this many of the best ranking lines.
    maxLines = 5,

    // The total's deaths and falls, as the line under it says them.
    function lossText(total)
    {
        return "Deaths " + total.deadCount + "   Falls " + total.fallCount;
    }

    function anyButtonPressed()
    {
        for (local button = 0; button < 10; ++button) {
            if (IsButtonTrg(button)) return true;
        }
        return false;
    }
};

function setupProc(scene)
{
    SetFadeForce(true);
    FadeIn(0.5, 0.0);
    local before = GetRankingCount();
    local place = PushRankingCurrent();
    SaveRecord();
    SaveRanking();
    ::results.shownLines = GetRankingCount() < ::results.maxLines ? GetRankingCount() : ::results.maxLines;
    print("ms090: results, ranking " + before + " -> " + GetRankingCount() + ", place " + place + "\n");
    print("ms090: " + ::results.lossText(GetTotalRecord()) + "\n");
    scene.bootThread("threadResults", -1);
}

function renderProc(scene)
{
    DrawFullScreenSprite(37, ColorFloat(0.6, 0.6, 0.7, 1.0), 1.0);
    local heading = GraphString();
    heading.pos = Point(500, 80);
    heading.fontBaseSize = 64;
    heading.color = ColorFloat(1.0, 0.9, 0.6, 1.0);
    heading.pass = 5;
    DrawString("Results", 1, heading);

    local total = GetTotalRecord();
    _drawScoreLine("TOTAL", true, total, Point(160, 200), 2, 1.0, -1, S64());
    local losses = GraphString();
    losses.pos = Point(200, 245);
    losses.fontBaseSize = 26;
    losses.pass = 5;
    DrawString(::results.lossText(total), 2, losses);
    for (local i = 0; i < ::results.shownLines; ++i) {
        local entry = GetRanking(i);
        if (entry == null) break;
        _drawScoreLine(format("%d", i + 1), true, entry, Point(160, 300 + i * 70), 2, 1.0, -1, S64());
    }
    if (::results.logged) return;
    ::results.logged = true;
    print("ms090: total and " + ::results.shownLines + " ranking lines drawn\n");
}

function threadResults(scene, slot)
{
    local autoplay = CheckCommandLine("autoplay");
    if (autoplay) {
        for (local frame = 0; frame < 5 * GetFrameRate(); ++frame) suspend();
    } else {
        for (local frame = 0; frame < GetFrameRate(); ++frame) suspend();
        while (!::results.anyButtonPressed()) suspend();
    }
    print("ms090: done\n");
    JumpMission(2);
}
