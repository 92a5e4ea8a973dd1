// Parsing of the ".bfx" effect container (see d3dx9.h).
#include "d3dx9.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <strings.h>
#include <unordered_set>

namespace d3dx {

namespace {

// Strips leading and trailing spaces, tabs and carriage returns, so lines from files with CRLF
// endings compare equal to their plain form. A line made only of these characters yields an empty
// string rather than reaching substr with npos.
std::string trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Accepts C-style identifiers: a letter or underscore first, then letters, digits or underscores.
// For example "_pass2" passes, while "2pass" and the empty string fail. The cast to unsigned char
// keeps bytes above 127 valid for the ctype calls.
bool isIdentifier(const std::string& name)
{
    if (name.empty() || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_')) return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    return true;
}

// The match is exact and case-sensitive, so "Float4" is rejected while "float4" is accepted. The
// texture types also enable the state=value tokens in parseParameter.
bool knownType(const std::string& type)
{
    static const char* const types[] = {"float",    "float2", "float3",    "float4",      "float4x4",
                                        "int",      "bool",   "texture2D", "textureCube", "texture3D"};
    for (const char* t : types)
        if (type == t) return true;
    return false;
}

// "true" and "false" in any letter case become 1 and 0. Any other text must be consumed entirely
// by strtof, so "0.5" passes but "0.5f" and the empty string fail.
bool parseNumber(const std::string& text, float* out)
{
    if (strcasecmp(text.c_str(), "true") == 0) {
        *out = 1.0f;
        return true;
    }
    if (strcasecmp(text.c_str(), "false") == 0) {
        *out = 0.0f;
        return true;
    }
    char* end = nullptr;
    *out = std::strtof(text.c_str(), &end);
    return end != text.c_str() && *end == '\0';
}

// Reads the text after "@param" as whitespace-separated tokens: a type, a name with an optional
// "[N]" suffix, then either sampler tokens or "=" followed by default numbers. For example "float4
// tint = 1 0 0 1" gives type float4, name tint and defaults {1, 0, 0, 1}. "texture2D albedo Unit=0
// MinFilter=Linear" gives unit 0 and one sampler state.
bool parseParameter(const std::string& rest, EffectSource::Parameter* out, std::string* error)
{
    std::istringstream in(rest);
    std::string type, name;
    in >> type >> name;
    if (!knownType(type)) {
        *error = "unknown parameter type \"" + type + "\"";
        return false;
    }
    // An array suffix sets count and is cut from the name, so "bones[64]" becomes name "bones"
    // with count 64. Lengths outside 1 to 4096 are rejected.
    const size_t bracket = name.find('[');
    if (bracket != std::string::npos) {
        const size_t close = name.find(']', bracket);
        const long count = std::strtol(name.c_str() + bracket + 1, nullptr, 10);
        if (close == std::string::npos || count <= 0 || count > 4096) {
            *error = "bad array length in \"" + name + "\"";
            return false;
        }
        out->count = UINT(count);
        name = name.substr(0, bracket);
    }
    if (!isIdentifier(name)) {
        *error = "bad parameter name \"" + name + "\"";
        return false;
    }
    out->name = name;
    out->type = type;
    std::string word;
    bool defaults = false;
    // The "=" must be its own token, separated by whitespace. After it, every remaining token is
    // treated as a default number, so sampler tokens must come before it.
    while (in >> word) {
        if (word == "=") {
            defaults = true;
            continue;
        }
        if (defaults) {
            float value;
            if (!parseNumber(word, &value)) {
                *error = "bad default value \"" + word + "\"";
                return false;
            }
            out->defaults.push_back(value);
            continue;
        }
        const size_t equals = word.find('=');
        // Before the "=", only texture parameters may carry extra tokens, and each token must be
        // written as state=value with no spaces around the equals sign.
        if (type.rfind("texture", 0) != 0 || equals == std::string::npos) {
            *error = "unexpected \"" + word + "\"";
            return false;
        }
        const std::string state = word.substr(0, equals), value = word.substr(equals + 1);
        if (strcasecmp(state.c_str(), "Unit") == 0) {
            // The texture unit the sampler is bound to, fixed by the effect's author.
            char* end = nullptr;
            const long unit = std::strtol(value.c_str(), &end, 10);
            // The unit must be a whole decimal number below D3D_MAX_SAMPLERS. The parse also fails
            // when unit already holds a non-negative value, so giving Unit twice on one parameter
            // is an error.
            if (end == value.c_str() || *end != '\0' || unit < 0 || unit >= long(d3d9::D3D_MAX_SAMPLERS) ||
                out->unit >= 0) {
                *error = "bad texture unit \"" + word + "\" of \"" + name + "\"";
                return false;
            }
            out->unit = int(unit);
            continue;
        }
        d3d9::D3DSAMPLERSTATETYPE parsedState;
        DWORD parsedValue;
        // The parsed enum and value only validate the token and are then discarded. The parameter
        // keeps the original state and value text.
        if (!parseSamplerState(state, value, &parsedState, &parsedValue)) {
            *error = "unknown sampler state \"" + word + "\" of \"" + name + "\"";
            return false;
        }
        out->samplerStates.emplace_back(state, value);
    }
    return true;
}

}  // namespace

// Reads the container line by line, keeping a small state machine. block points at the string that
// is collecting code until "@end", and pass points at the pass that receives @state, @vertex and
// @fragment. Each failure inside the loop is reported with its line number through fail. After the
// loop, the whole result is checked: every technique must have at least one pass, and every pass
// must have both stages.
bool parseEffectSource(const std::string& text, EffectSource* out, std::string* error)
{
    *out = EffectSource();
    std::istringstream in(text);
    std::string line;
    int number = 0;
    std::string* block = nullptr;  // code block being read
    EffectSource::Pass* pass = nullptr;
    std::unordered_set<std::string> parameterNames;
    const auto fail = [&](const std::string& message) {
        *error = "line " + std::to_string(number) + ": " + message;
        return false;
    };
    while (std::getline(in, line)) {
        ++number;
        // The first line must be exactly "bfx 1" after trimming. This header line is never treated
        // as a directive.
        if (number == 1) {
            if (trim(line) != "bfx 1") return fail("not an effect container (\"bfx 1\" expected)");
            continue;
        }
        const std::string stripped = trim(line);
        // Inside a code block, lines are kept untrimmed with their indentation and gain a newline.
        // Only a line that trims to "@end" closes the block, so "//" lines and directives are
        // copied as code.
        if (block) {
            if (stripped == "@end") {
                block = nullptr;
                continue;
            }
            *block += line;
            *block += '\n';
            continue;
        }
        // Blank lines and lines starting with "//" are skipped only outside code blocks.
        if (stripped.empty() || stripped.rfind("//", 0) == 0) continue;
        if (stripped[0] != '@') return fail("text outside a code block");
        const size_t space = stripped.find_first_of(" \t");
        const std::string directive = stripped.substr(0, space);
        // The directive ends at the first space or tab. For example "@pass   main" gives directive
        // "@pass" and rest "main".
        const std::string rest = space == std::string::npos ? std::string() : trim(stripped.substr(space));
        if (directive == "@param") {
            EffectSource::Parameter parameter;
            std::string message;
            if (!parseParameter(rest, &parameter, &message)) return fail(message);
            // Names must be unique across all parameters. The set gives the check in constant
            // time, while the loop below compares texture units only against the parameters
            // already accepted.
            if (!parameterNames.insert(parameter.name).second)
                return fail("parameter \"" + parameter.name + "\" twice");
            for (const EffectSource::Parameter& other : out->parameters) {
                // Parameters without a Unit never conflict, because the comparison runs only when
                // the new parameter's unit is non-negative.
                if (parameter.unit >= 0 && other.unit == parameter.unit)
                    return fail("texture unit " + std::to_string(parameter.unit) + " of \"" + parameter.name +
                                "\" is taken by \"" + other.name + "\"");
            }
            out->parameters.push_back(std::move(parameter));
        } else if (directive == "@common") {
            // Repeated @common directives append to the same string, so their code is joined in
            // file order. Repeated @vertex or @fragment blocks in one pass join the same way.
            block = &out->common;
        } else if (directive == "@technique") {
            if (!isIdentifier(rest)) return fail("bad technique name \"" + rest + "\"");
            out->techniques.push_back({rest, {}});
            // Resetting pass makes a @state or stage directive that comes before the new
            // technique's first @pass fail. Without the reset, it would attach to the previous
            // technique's pass.
            pass = nullptr;
        } else if (directive == "@pass") {
            if (out->techniques.empty()) return fail("pass outside a technique");
            if (!isIdentifier(rest)) return fail("bad pass name \"" + rest + "\"");
            out->techniques.back().passes.push_back({rest, {}, {}, {}});
            // The pointer targets the last element of the passes vector. It is replaced on each
            // @pass, and it is reset on @technique before another technique can be pushed.
            pass = &out->techniques.back().passes.back();
        } else if (directive == "@state") {
            if (!pass) return fail("state outside a pass");
            const size_t equals = rest.find('=');
            if (equals == std::string::npos) return fail("state without a value");
            const std::string name = trim(rest.substr(0, equals));
            const std::string value = trim(rest.substr(equals + 1));
            d3d9::D3DRENDERSTATETYPE state;
            DWORD stateValue;
            // The pair is only validated here. The pass stores the state name and value as text,
            // without surrounding whitespace.
            if (!parseEffectState(name, value, &state, &stateValue))
                return fail("unknown state \"" + name + " = " + value + "\"");
            pass->states.emplace_back(name, value);
        } else if (directive == "@vertex" || directive == "@fragment") {
            if (!pass) return fail("stage outside a pass");
            block = directive == "@vertex" ? &pass->vertex : &pass->fragment;
        } else {
            return fail("unknown directive \"" + directive + "\"");
        }
    }
    // A file that ends inside a block fails, and the line number reported is the total line count.
    if (block) return fail("code block without @end");
    // Only text with no lines at all reaches this branch. A file holding just the header line
    // passes, with no techniques.
    if (number == 0) {
        *error = "empty effect";
        return false;
    }
    for (const auto& technique : out->techniques) {
        if (technique.passes.empty()) {
            *error = "technique \"" + technique.name + "\" has no pass";
            return false;
        }
        for (const auto& p : technique.passes) {
            if (p.vertex.empty() || p.fragment.empty()) {
                *error = "pass \"" + p.name + "\" of \"" + technique.name + "\" lacks a stage";
                return false;
            }
        }
    }
    return true;
}

namespace {

// Selects which names in kValues a state accepts and how a numeric fallback is read: Float as IEEE
// bits, and all others through strtoul.
enum class ValueKind { Number, Bool, Float, Cull, Blend, BlendOp, Compare, StencilOp, Fill };

struct StateName {
    const char* name;
    d3d9::D3DRENDERSTATETYPE state;
    ValueKind kind;
};

// Maps state names, compared case-insensitively, to render states and to the kind of value each
// state takes. Lookup stops at the first matching name.
const StateName kStates[] = {
    {"ZEnable", d3d9::D3DRS_ZENABLE, ValueKind::Bool},
    {"FillMode", d3d9::D3DRS_FILLMODE, ValueKind::Fill},
    {"ZWriteEnable", d3d9::D3DRS_ZWRITEENABLE, ValueKind::Bool},
    {"AlphaTestEnable", d3d9::D3DRS_ALPHATESTENABLE, ValueKind::Bool},
    {"SrcBlend", d3d9::D3DRS_SRCBLEND, ValueKind::Blend},
    {"DestBlend", d3d9::D3DRS_DESTBLEND, ValueKind::Blend},
    {"CullMode", d3d9::D3DRS_CULLMODE, ValueKind::Cull},
    {"ZFunc", d3d9::D3DRS_ZFUNC, ValueKind::Compare},
    {"AlphaRef", d3d9::D3DRS_ALPHAREF, ValueKind::Number},
    {"AlphaFunc", d3d9::D3DRS_ALPHAFUNC, ValueKind::Compare},
    {"AlphaBlendEnable", d3d9::D3DRS_ALPHABLENDENABLE, ValueKind::Bool},
    {"StencilEnable", d3d9::D3DRS_STENCILENABLE, ValueKind::Bool},
    {"StencilFail", d3d9::D3DRS_STENCILFAIL, ValueKind::StencilOp},
    {"StencilZFail", d3d9::D3DRS_STENCILZFAIL, ValueKind::StencilOp},
    {"StencilPass", d3d9::D3DRS_STENCILPASS, ValueKind::StencilOp},
    {"StencilFunc", d3d9::D3DRS_STENCILFUNC, ValueKind::Compare},
    {"StencilRef", d3d9::D3DRS_STENCILREF, ValueKind::Number},
    {"StencilMask", d3d9::D3DRS_STENCILMASK, ValueKind::Number},
    {"StencilWriteMask", d3d9::D3DRS_STENCILWRITEMASK, ValueKind::Number},
    {"ColorWriteEnable", d3d9::D3DRS_COLORWRITEENABLE, ValueKind::Number},
    {"ColorWriteEnable1", d3d9::D3DRS_COLORWRITEENABLE1, ValueKind::Number},
    {"ColorWriteEnable2", d3d9::D3DRS_COLORWRITEENABLE2, ValueKind::Number},
    {"ColorWriteEnable3", d3d9::D3DRS_COLORWRITEENABLE3, ValueKind::Number},
    {"BlendOp", d3d9::D3DRS_BLENDOP, ValueKind::BlendOp},
    {"ScissorTestEnable", d3d9::D3DRS_SCISSORTESTENABLE, ValueKind::Bool},
    {"SlopeScaleDepthBias", d3d9::D3DRS_SLOPESCALEDEPTHBIAS, ValueKind::Float},
    {"DepthBias", d3d9::D3DRS_DEPTHBIAS, ValueKind::Float},
    {"SeparateAlphaBlendEnable", d3d9::D3DRS_SEPARATEALPHABLENDENABLE, ValueKind::Bool},
    {"SrcBlendAlpha", d3d9::D3DRS_SRCBLENDALPHA, ValueKind::Blend},
    {"DestBlendAlpha", d3d9::D3DRS_DESTBLENDALPHA, ValueKind::Blend},
    {"BlendOpAlpha", d3d9::D3DRS_BLENDOPALPHA, ValueKind::BlendOp},
    {"TwoSidedStencilMode", d3d9::D3DRS_TWOSIDEDSTENCILMODE, ValueKind::Bool},
    {"CCW_StencilFail", d3d9::D3DRS_CCW_STENCILFAIL, ValueKind::StencilOp},
    {"CCW_StencilZFail", d3d9::D3DRS_CCW_STENCILZFAIL, ValueKind::StencilOp},
    {"CCW_StencilPass", d3d9::D3DRS_CCW_STENCILPASS, ValueKind::StencilOp},
    {"CCW_StencilFunc", d3d9::D3DRS_CCW_STENCILFUNC, ValueKind::Compare},
    {"Lighting", d3d9::D3DRS_LIGHTING, ValueKind::Bool},
    {"ClipPlaneEnable", d3d9::D3DRS_CLIPPLANEENABLE, ValueKind::Number},
    {"PointSize", d3d9::D3DRS_POINTSIZE, ValueKind::Float},
};

struct ValueName {
    ValueKind kind;
    const char* name;
    DWORD value;
};

// Symbolic values grouped by kind. The same word can appear under several kinds with different
// values, for example "Zero" under Blend and under StencilOp, so a lookup must match the kind as
// well as the name.
const ValueName kValues[] = {
    {ValueKind::Cull, "None", d3d9::D3DCULL_NONE},
    {ValueKind::Cull, "CW", d3d9::D3DCULL_CW},
    {ValueKind::Cull, "CCW", d3d9::D3DCULL_CCW},
    {ValueKind::Blend, "Zero", d3d9::D3DBLEND_ZERO},
    {ValueKind::Blend, "One", d3d9::D3DBLEND_ONE},
    {ValueKind::Blend, "SrcColor", d3d9::D3DBLEND_SRCCOLOR},
    {ValueKind::Blend, "InvSrcColor", d3d9::D3DBLEND_INVSRCCOLOR},
    {ValueKind::Blend, "SrcAlpha", d3d9::D3DBLEND_SRCALPHA},
    {ValueKind::Blend, "InvSrcAlpha", d3d9::D3DBLEND_INVSRCALPHA},
    {ValueKind::Blend, "DestAlpha", d3d9::D3DBLEND_DESTALPHA},
    {ValueKind::Blend, "InvDestAlpha", d3d9::D3DBLEND_INVDESTALPHA},
    {ValueKind::Blend, "DestColor", d3d9::D3DBLEND_DESTCOLOR},
    {ValueKind::Blend, "InvDestColor", d3d9::D3DBLEND_INVDESTCOLOR},
    {ValueKind::Blend, "SrcAlphaSat", d3d9::D3DBLEND_SRCALPHASAT},
    {ValueKind::Blend, "BlendFactor", d3d9::D3DBLEND_BLENDFACTOR},
    {ValueKind::Blend, "InvBlendFactor", d3d9::D3DBLEND_INVBLENDFACTOR},
    {ValueKind::BlendOp, "Add", d3d9::D3DBLENDOP_ADD},
    {ValueKind::BlendOp, "Subtract", d3d9::D3DBLENDOP_SUBTRACT},
    {ValueKind::BlendOp, "RevSubtract", d3d9::D3DBLENDOP_REVSUBTRACT},
    {ValueKind::BlendOp, "Min", d3d9::D3DBLENDOP_MIN},
    {ValueKind::BlendOp, "Max", d3d9::D3DBLENDOP_MAX},
    {ValueKind::Compare, "Never", d3d9::D3DCMP_NEVER},
    {ValueKind::Compare, "Less", d3d9::D3DCMP_LESS},
    {ValueKind::Compare, "Equal", d3d9::D3DCMP_EQUAL},
    {ValueKind::Compare, "LessEqual", d3d9::D3DCMP_LESSEQUAL},
    {ValueKind::Compare, "Greater", d3d9::D3DCMP_GREATER},
    {ValueKind::Compare, "NotEqual", d3d9::D3DCMP_NOTEQUAL},
    {ValueKind::Compare, "GreaterEqual", d3d9::D3DCMP_GREATEREQUAL},
    {ValueKind::Compare, "Always", d3d9::D3DCMP_ALWAYS},
    {ValueKind::StencilOp, "Keep", d3d9::D3DSTENCILOP_KEEP},
    {ValueKind::StencilOp, "Zero", d3d9::D3DSTENCILOP_ZERO},
    {ValueKind::StencilOp, "Replace", d3d9::D3DSTENCILOP_REPLACE},
    {ValueKind::StencilOp, "IncrSat", d3d9::D3DSTENCILOP_INCRSAT},
    {ValueKind::StencilOp, "DecrSat", d3d9::D3DSTENCILOP_DECRSAT},
    {ValueKind::StencilOp, "Invert", d3d9::D3DSTENCILOP_INVERT},
    {ValueKind::StencilOp, "Incr", d3d9::D3DSTENCILOP_INCR},
    {ValueKind::StencilOp, "Decr", d3d9::D3DSTENCILOP_DECR},
    {ValueKind::Fill, "Point", d3d9::D3DFILL_POINT},
    {ValueKind::Fill, "Wireframe", d3d9::D3DFILL_WIREFRAME},
    {ValueKind::Fill, "Solid", d3d9::D3DFILL_SOLID},
    {ValueKind::Bool, "True", 1},
    {ValueKind::Bool, "False", 0},
};

}  // namespace

// Finds the state by name, then tries symbolic values of that state's kind, then a number. For
// example "ZFunc" with "lessequal" yields D3DCMP_LESSEQUAL. A name missing from kStates returns
// false without writing either output.
bool parseEffectState(const std::string& name, const std::string& value, d3d9::D3DRENDERSTATETYPE* state,
                      DWORD* stateValue)
{
    for (const StateName& entry : kStates) {
        if (strcasecmp(entry.name, name.c_str()) != 0) continue;
        *state = entry.state;
        for (const ValueName& v : kValues) {
            if (v.kind == entry.kind && strcasecmp(v.name, value.c_str()) == 0) {
                *stateValue = v.value;
                return true;
            }
        }
        char* end = nullptr;
        if (entry.kind == ValueKind::Float) {
            const float f = std::strtof(value.c_str(), &end);
            if (end == value.c_str() || *end != '\0') return false;
            // Float states store the raw IEEE bit pattern of the float in the DWORD. For example
            // "1.5" becomes 0x3FC00000, not the integer 1.
            std::memcpy(stateValue, &f, 4);
            return true;
        }
        // Base 0 accepts decimal, 0x hex and leading-zero octal. For example "ColorWriteEnable =
        // 0xF" gives 15. Bool states also take digits this way, so "1" works like "True".
        const unsigned long number = std::strtoul(value.c_str(), &end, 0);
        if (end == value.c_str() || *end != '\0') return false;
        *stateValue = DWORD(number);
        return true;
    }
    return false;
}

// Works like parseEffectState, but for sampler states. MipLODBias is read as float bits, and every
// other state takes a symbolic name or a number.
bool parseSamplerState(const std::string& name, const std::string& value, d3d9::D3DSAMPLERSTATETYPE* state,
                       DWORD* stateValue)
{
    static const std::pair<const char*, d3d9::D3DSAMPLERSTATETYPE> states[] = {
        {"MinFilter", d3d9::D3DSAMP_MINFILTER}, {"MagFilter", d3d9::D3DSAMP_MAGFILTER},
        {"MipFilter", d3d9::D3DSAMP_MIPFILTER}, {"AddressU", d3d9::D3DSAMP_ADDRESSU},
        {"AddressV", d3d9::D3DSAMP_ADDRESSV},   {"AddressW", d3d9::D3DSAMP_ADDRESSW},
        {"MipLODBias", d3d9::D3DSAMP_MIPMAPLODBIAS}, {"BorderColor", d3d9::D3DSAMP_BORDERCOLOR},
        {"MaxMipLevel", d3d9::D3DSAMP_MAXMIPLEVEL}, {"MaxAnisotropy", d3d9::D3DSAMP_MAXANISOTROPY},
    };
    // Filter and address names share one table and are searched for every state regardless of
    // which state was matched. Case is ignored, so "linear" and "LINEAR" both match.
    static const std::pair<const char*, DWORD> values[] = {
        {"None", d3d9::D3DTEXF_NONE},        {"Point", d3d9::D3DTEXF_POINT},
        {"Linear", d3d9::D3DTEXF_LINEAR},    {"Anisotropic", d3d9::D3DTEXF_ANISOTROPIC},
        {"Wrap", d3d9::D3DTADDRESS_WRAP},    {"Mirror", d3d9::D3DTADDRESS_MIRROR},
        {"Clamp", d3d9::D3DTADDRESS_CLAMP},  {"Border", d3d9::D3DTADDRESS_BORDER},
        {"MirrorOnce", d3d9::D3DTADDRESS_MIRRORONCE},
    };
    const auto found = std::find_if(std::begin(states), std::end(states),
                                    [&](const auto& entry) { return strcasecmp(entry.first, name.c_str()) == 0; });
    if (found == std::end(states)) return false;
    *state = found->second;
    char* end = nullptr;
    // The bias is the only float-valued sampler state here. Its bits are copied into the DWORD
    // just as Float render states are.
    if (*state == d3d9::D3DSAMP_MIPMAPLODBIAS) {
        const float bias = std::strtof(value.c_str(), &end);
        if (end == value.c_str() || *end != '\0') return false;
        std::memcpy(stateValue, &bias, 4);
        return true;
    }
    for (const auto& [text, number] : values) {
        if (strcasecmp(text, value.c_str()) == 0) {
            *stateValue = number;
            return true;
        }
    }
    // Values without a symbolic name, such as MaxAnisotropy 8 or a hex BorderColor, fall back to
    // strtoul with automatic base detection. The value must be consumed entirely, or the call
    // returns false.
    const unsigned long number = std::strtoul(value.c_str(), &end, 0);
    if (end == value.c_str() || *end != '\0') return false;
    *stateValue = DWORD(number);
    return true;
}

}  // namespace d3dx
