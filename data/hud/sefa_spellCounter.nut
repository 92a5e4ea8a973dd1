// The player's spell points under the skill orbs: one diamond per spell
// (1000 points) of the maximum, bright for each whole spell of the value, and
// the value in tenths (the percent of one spell) as digits after them.
// Cell 2 of the lower half of "HUD/A_indicator.dds" is the diamond; the
// digits are cells of "HUD/Number_font.dds" (4 x 4).

function setupProc(self)
{
    self.makeGraphHandle(0, "HUD/A_indicator.dds", false);
    self.makeGraphHandle(1, "HUD/Number_font.dds", false);
}

function renderProc(self)
{
    local shown = (self.getValueMax() / 1000.0).tointeger();
    if (shown > 10) shown = 10;
    local lit = (self.getValue() / 1000.0).tointeger();
    local diamond = GraphParam();
    diamond.size.w = 26;
    diamond.size.h = 26;
    diamond.uvOffset.x = 0.5;
    diamond.uvOffset.y = 0.5;
    diamond.uvSize.x = 0.25;
    diamond.uvSize.y = 0.25;
    for (local i = 0; i < shown; ++i) {
        diamond.pos.x = 26 + i * 28;
        diamond.pos.y = 146;
        diamond.color.a = i < lit ? 1.0 : 0.3;
        self.drawGraph(0, 2, diamond);
    }

    local value = (self.getValue() / 10.0).tointeger();
    if (value < 0) value = 0;
    local digits = value.tostring();
    local digit = GraphParam();
    digit.size.w = 24;
    digit.size.h = 24;
    digit.uvSize.x = 0.25;
    digit.uvSize.y = 0.25;
    for (local i = 0; i < digits.len() && i < 3; ++i) {
        local d = digits[i] - '0';
        digit.pos.x = 32 + shown * 28 + i * 18;
        digit.pos.y = 147;
        digit.uvOffset.x = (d % 4) * 0.25;
        digit.uvOffset.y = (d / 4) * 0.25;
        self.drawGraph(1, 2, digit);
    }
}
