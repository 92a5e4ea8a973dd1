// ID3DXEffect over the ".bfx" container: named parameters, techniques and
// passes; a pass sets its render states, textures and program on the device.
#include "d3d9Internal.h"
#include "d3d9Trace.h"
#include "d3dx9.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace d3dx {

using namespace d3d9;

namespace {

// Handles are small numbers, never valid addresses, so a handle and a name
// can be told apart and a handle fits 32 bits.
constexpr uintptr_t kParameterBase = 0x1000;
// Parameter handles run from 0x1000 to 0x4FFF and technique handles start here, so kMaxParameters
// comes to 0x4000, which is 16384 parameters.
constexpr uintptr_t kTechniqueBase = 0x5000;
// Pass handles are kPassBase + technique * kPassesPerTechnique + pass. For example, technique 2,
// pass 3 gives 0x6000 + 128 + 3 = 0x6083.
constexpr uintptr_t kPassBase = 0x6000;
// parameter() and technique() read any handle value at or above this as a pointer to a
// NUL-terminated name.
constexpr uintptr_t kHandleEnd = 0x10000;
constexpr uintptr_t kPassesPerTechnique = 64;  // passes past these have no handle
// More items than their range holds would give handles of two kinds the same
// number, or numbers at kHandleEnd and above, which are taken for names.
constexpr size_t kMaxParameters = kTechniqueBase - kParameterBase;
// (0x10000 - 0x6000) / 64 = 640 techniques, each with room for 64 pass handles below kHandleEnd.
constexpr size_t kMaxTechniques = (kHandleEnd - kPassBase) / kPassesPerTechnique;

// The class, type and shape of a container type, plus the GLSL type its uniform is declared with.
struct ParameterInfo {
    D3DXPARAMETER_CLASS cls;
    D3DXPARAMETER_TYPE type;
    UINT rows, columns;
    const char* glsl;
};

// Any type text not matched below becomes a 2D texture, "texture2D" included. Texture types have
// zero rows and columns, so their valueCount() is 0.
ParameterInfo infoOf(const std::string& type)
{
    if (type == "float") return {D3DXPC_SCALAR, D3DXPT_FLOAT, 1, 1, "float"};
    if (type == "float2") return {D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 2, "vec2"};
    if (type == "float3") return {D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 3, "vec3"};
    if (type == "float4") return {D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 4, "vec4"};
    if (type == "float4x4") return {D3DXPC_MATRIX_ROWS, D3DXPT_FLOAT, 4, 4, "mat4"};
    if (type == "int") return {D3DXPC_SCALAR, D3DXPT_INT, 1, 1, "int"};
    if (type == "bool") return {D3DXPC_SCALAR, D3DXPT_BOOL, 1, 1, "bool"};
    if (type == "textureCube") return {D3DXPC_OBJECT, D3DXPT_TEXTURECUBE, 0, 0, "samplerCube"};
    if (type == "texture3D") return {D3DXPC_OBJECT, D3DXPT_TEXTURE3D, 0, 0, "sampler3D"};
    return {D3DXPC_OBJECT, D3DXPT_TEXTURE2D, 0, 0, "sampler2D"};
}

}  // namespace

// The state behind an ID3DXEffect: parameters with their pending values, compiled passes, the
// shared uniform table and the Begin/BeginPass bookkeeping.
class EffectImpl {
public:
    struct Parameter {
        std::string name;
        ParameterInfo info;
        UINT elements = 0;  // 0 when not an array
        std::vector<float> floats;
        std::vector<int> ints;
        IDirect3DBaseTexture9* texture = nullptr;
        // The texture unit picked in D3DXCreateEffect; it stays -1 for numeric parameters.
        int unit = -1;
        bool dirty = false;         // value newer than the committed one
        bool textureDirty = false;  // texture not yet given to the device
        // Parsed from the texture options of "@param" and sent to the device only when a pass
        // starts.
        std::vector<std::pair<D3DSAMPLERSTATETYPE, DWORD>> samplerStates;

        // Number of 4-byte values the parameter holds. A float4x4[3] gives 4 * 4 * 3 = 48, a
        // float3 gives 1 * 3 * 1 = 3, and a texture gives 0.
        UINT valueCount() const { return info.rows * info.columns * std::max(1u, elements); }
        bool isTexture() const { return info.cls == D3DXPC_OBJECT; }
        bool isFloat() const { return info.type == D3DXPT_FLOAT; }
    };
    struct Pass {
        std::string name;
        std::vector<std::pair<D3DRENDERSTATETYPE, DWORD>> states;
        // Compiled once in D3DXCreateEffect and made the device's current program by commit(true).
        std::shared_ptr<detail::Program> program;
    };
    struct Technique {
        std::string name;
        std::vector<Pass> passes;
    };

    // D3DXCreateEffect AddRefs the device and the destructor releases it.
    IDirect3DDevice9* device = nullptr;
    std::vector<Parameter> parameters;
    // The committed values the passes' programs read, slot i for parameter i.
    std::shared_ptr<detail::UniformTable> table = std::make_shared<detail::UniformTable>();
    std::vector<Technique> techniques;
    // Index of the technique Begin and BeginPass use. It starts at 0 even when there are no
    // techniques, so Begin refuses an empty effect.
    int current = 0;
    // Index of the pass inside BeginPass/EndPass, -1 otherwise; SetTechnique and CommitChanges
    // check it.
    int activePass = -1;
    bool begun = false;
    // State block made by Begin unless D3DXFX_DONOTSAVESTATE is given; End applies and releases
    // it.
    IDirect3DStateBlock9* saved = nullptr;

    // Releases each texture still set on a parameter, a state block left behind when End was never
    // called, and the device reference.
    ~EffectImpl()
    {
        for (Parameter& p : parameters)
            if (p.texture) p.texture->Release();
        if (saved) saved->Release();
        if (device) device->Release();
    }

    // A value inside the parameter handle range is an index, for example 0x1002 gives
    // parameters[2]. A value at or above kHandleEnd is matched by name. Null, technique and pass
    // handles give nullptr.
    Parameter* parameter(D3DXHANDLE handle)
    {
        const auto value = reinterpret_cast<uintptr_t>(handle);
        if (value >= kParameterBase && value < kParameterBase + parameters.size()) return &parameters[value - kParameterBase];
        if (value >= kHandleEnd) {
            for (Parameter& p : parameters)
                if (p.name == handle) return &p;
        }
        return nullptr;
    }

    // Same decoding as parameter(), over the technique range; gives -1 when nothing matches.
    int technique(D3DXHANDLE handle) const
    {
        const auto value = reinterpret_cast<uintptr_t>(handle);
        if (value >= kTechniqueBase && value < kTechniqueBase + techniques.size()) return int(value - kTechniqueBase);
        if (value >= kHandleEnd) {
            for (size_t i = 0; i < techniques.size(); ++i)
                if (techniques[i].name == handle) return int(i);
        }
        return -1;
    }

    // The table's slots in parameter order, filled with the defaults.
    void buildTable()
    {
        // Runs once, after every parameter is pushed, so table slot i stays parameter i; commit()
        // indexes slots by that.
        for (const Parameter& p : parameters) {
            detail::UniformSlot slot;
            slot.name = p.name;
            slot.count = int(std::max(1u, p.elements));
            if (p.isTexture()) {
                slot.kind = detail::UniformSlot::Kind::Sampler;
                // A sampler slot holds a single int, the unit number, whatever the parameter's
                // array count.
                slot.count = 1;
                slot.offset = table->ints.size();
                table->ints.push_back(p.unit);
            } else if (p.isFloat()) {
                slot.kind = p.info.cls == D3DXPC_MATRIX_ROWS ? detail::UniformSlot::Kind::Matrix
                                                              : detail::UniformSlot::Kind::Float;
                // 16 floats per matrix, otherwise the column count: 1 for float, 4 for float4.
                slot.components = p.info.cls == D3DXPC_MATRIX_ROWS ? 16 : int(p.info.columns);
                slot.offset = table->floats.size();
                // Slots sit back to back in one float array. A float4 followed by a float4x4 gets
                // offsets 0 and 4.
                table->floats.insert(table->floats.end(), p.floats.begin(), p.floats.end());
            } else {
                // Int and bool parameters both live in the int array as whole numbers.
                slot.kind = detail::UniformSlot::Kind::Int;
                slot.offset = table->ints.size();
                table->ints.insert(table->ints.end(), p.ints.begin(), p.ints.end());
            }
            table->slots.push_back(std::move(slot));
        }
    }

    // A pass start gives the device every texture and sampler state; a commit
    // only the textures that changed since.
    void bindTextures(bool all)
    {
        // With all false, only textures changed since the last bind are sent. With all true, every
        // texture and its sampler states are sent.
        for (Parameter& p : parameters) {
            if (!p.isTexture() || p.unit < 0 || (!all && !p.textureDirty)) continue;
            // Cleared on a full bind too, so a CommitChanges right after BeginPass does not bind
            // the same texture again.
            p.textureDirty = false;
            device->SetTexture(DWORD(p.unit), p.texture);
            if (!all) continue;
            for (const auto& [state, value] : p.samplerStates) device->SetSamplerState(DWORD(p.unit), state, value);
        }
    }

    // Changed values go to the table; the programs upload what they have not seen.
    void commit(bool passStart)
    {
        // Textures go to the device before core.mutex is taken.
        bindTextures(passStart);
        detail::DeviceCore& core = device->core();
        std::lock_guard lock(core.mutex);
        // At a pass start the pass's program becomes the device's current program, under the same
        // lock as the table writes.
        if (passStart) core.state.program = techniques[current].passes[activePass].program;
        for (size_t i = 0; i < parameters.size(); ++i) {
            Parameter& p = parameters[i];
            // Only parameters written since the last commit are copied. Texture parameters are
            // never marked dirty here, so their slots keep the unit number.
            if (!p.dirty) continue;
            p.dirty = false;
            detail::UniformSlot& slot = table->slots[i];
            // Copies the whole value array of the parameter into its slot at the offset buildTable
            // gave it.
            if (p.isFloat()) std::memcpy(table->floats.data() + slot.offset, p.floats.data(), p.floats.size() * 4);
            else std::memcpy(table->ints.data() + slot.offset, p.ints.data(), p.ints.size() * sizeof(int));
            // The raised version tells each program sharing the table that this slot must be
            // uploaded again.
            ++slot.version;
        }
    }

    // Writes at most valueCount() values; extra input is ignored and a shorter input leaves the
    // later values unchanged. The parameter is marked dirty before the copy.
    template <class T>
    HRESULT setNumbers(D3DXHANDLE handle, const T* values, UINT count)
    {
        Parameter* p = parameter(handle);
        if (!p || p->isTexture() || !values) return D3DERR_INVALIDCALL;
        // SetMatrix (16 values) on a float4 parameter copies only the first 4 floats, the matrix's
        // first row.
        const UINT n = std::min(count, p->valueCount());
        p->dirty = true;
        // if constexpr keeps the raw copy to float sources; int and BOOL sources take the
        // converting loop below.
        if constexpr (std::is_same_v<T, float>) {
            if (p->isFloat()) {  // matrices and palettes: one copy
                std::memcpy(p->floats.data(), values, n * sizeof(float));
                return D3D_OK;
            }
        }
        for (UINT i = 0; i < n; ++i) {
            // A float source into an int parameter truncates: SetFloat(2.7) on an int stores 2.
            // Any nonzero value into a bool stores 1.
            if (p->isFloat()) p->floats[i] = float(values[i]);
            else if (p->info.type == D3DXPT_BOOL) p->ints[i] = values[i] != 0 ? 1 : 0;
            else p->ints[i] = int(values[i]);
        }
        return D3D_OK;
    }

    // Reads min(count, valueCount()) values, converted to the caller's type; GetFloat on a bool
    // holding 1 answers 1.0.
    template <class T>
    HRESULT getNumbers(D3DXHANDLE handle, T* values, UINT count)
    {
        Parameter* p = parameter(handle);
        if (!p || p->isTexture() || !values) return D3DERR_INVALIDCALL;
        const UINT n = std::min(count, p->valueCount());
        for (UINT i = 0; i < n; ++i) values[i] = p->isFloat() ? T(p->floats[i]) : T(p->ints[i]);
        return D3D_OK;
    }
};

// The buffer starts zero-filled, since the vector value-initializes its bytes.
HRESULT D3DXCreateBuffer(DWORD size, ID3DXBuffer** buffer)
{
    if (!buffer) return D3DERR_INVALIDCALL;
    *buffer = new ID3DXBuffer(size);
    return D3D_OK;
}

namespace {
// Copies the message with its NUL so the buffer reads as a C string. Without an errors pointer it
// does nothing.
void reportError(ID3DXBuffer** errors, const std::string& message)
{
    if (!errors) return;
    *errors = new ID3DXBuffer(message.size() + 1);
    std::memcpy((*errors)->GetBufferPointer(), message.c_str(), message.size() + 1);
}
}  // namespace

HRESULT D3DXCreateEffect(IDirect3DDevice9* device, const void* data, UINT length, const D3DXMACRO* defines, void*,
                         DWORD flags, void*, ID3DXEffect** effect, ID3DXBuffer** errors)
{
    trace::record("D3DXCreateEffect(%u, 0x%x)", length, flags);
    // Cleared first so callers see null on success and on argument failures.
    if (errors) *errors = nullptr;
    if (!device || !data || !effect) return D3DERR_INVALIDCALL;
    *effect = nullptr;
    EffectSource source;
    std::string message;
    // Callers often count the terminating NUL; the text ends there.
    const char* text = static_cast<const char*>(data);
    // The text stops at the first NUL inside length. A length of 101 with the NUL at offset 100
    // parses 100 characters.
    const size_t textLength = std::find(text, text + length, '\0') - text;
    if (!parseEffectSource(std::string(text, textLength), &source, &message)) {
        reportError(errors, message);
        return D3DXERR_INVALIDDATA;
    }
    // Limits are checked before any handle exists, so every index maps to a distinct handle below
    // kHandleEnd.
    if (source.parameters.size() > kMaxParameters || source.techniques.size() > kMaxTechniques) {
        reportError(errors, source.parameters.size() > kMaxParameters ? "too many parameters" : "too many techniques");
        return D3DXERR_INVALIDDATA;
    }

    auto impl = std::make_unique<EffectImpl>();
    impl->device = device;
    device->AddRef();
    std::string declarations;
    // The macro list ends at the first entry with a null Name. Each macro becomes a "#define" line
    // ahead of the uniforms, so the uniforms, the common code and every stage see it; a null
    // Definition gives an empty body.
    for (const D3DXMACRO* macro = defines; macro && macro->Name; ++macro) {
        declarations += std::string("#define ") + macro->Name + " " + (macro->Definition ? macro->Definition : "") + "\n";
    }
    // Units named in the container are kept; the other textures take the
    // lowest units left, in the order they are declared.
    bool taken[D3D_MAX_SAMPLERS] = {};
    // Explicit units are marked first so automatic ones skip them. With A (no unit), B Unit=0 and
    // C (no unit), B gets 0, A gets 1 and C gets 2.
    for (const EffectSource::Parameter& p : source.parameters)
        if (p.unit >= 0 && p.unit < int(D3D_MAX_SAMPLERS)) taken[p.unit] = true;
    int nextUnit = 0;
    for (const EffectSource::Parameter& p : source.parameters) {
        EffectImpl::Parameter parameter;
        parameter.name = p.name;
        parameter.info = infoOf(p.type);
        parameter.elements = p.count;
        if (parameter.isTexture()) {
            if (p.unit >= 0) {
                parameter.unit = p.unit;
            } else {
                while (nextUnit < int(D3D_MAX_SAMPLERS) && taken[nextUnit]) ++nextUnit;
                if (nextUnit >= int(D3D_MAX_SAMPLERS)) {
                    reportError(errors, "too many texture parameters");
                    return D3DXERR_INVALIDDATA;
                }
                parameter.unit = nextUnit++;
            }
            for (const auto& [name, value] : p.samplerStates) {
                D3DSAMPLERSTATETYPE state;
                DWORD number;
                // Each option becomes a state/value pair, applied in declared order at every pass
                // start.
                parseSamplerState(name, value, &state, &number);
                parameter.samplerStates.emplace_back(state, number);
            }
        } else {
            // Storage is zero-filled to full size, then defaults fill it from the start. A float4
            // with "= 1 2" becomes (1, 2, 0, 0); extra defaults are ignored.
            const UINT count = parameter.valueCount();
            if (parameter.isFloat()) parameter.floats.assign(count, 0.0f);
            else parameter.ints.assign(count, 0);
            for (UINT i = 0; i < std::min<UINT>(count, UINT(p.defaults.size())); ++i) {
                if (parameter.isFloat()) parameter.floats[i] = p.defaults[i];
                else parameter.ints[i] = int(p.defaults[i]);
            }
        }
        // For example, "float4x4 Bones[32]" is declared as "uniform mat4 Bones[32];".
        declarations += std::string("uniform ") + parameter.info.glsl + " " + p.name;
        if (p.count) declarations += "[" + std::to_string(p.count) + "]";
        declarations += ";\n";
        impl->parameters.push_back(std::move(parameter));
    }
    // The common code follows the uniforms, so it can read any parameter.
    declarations += source.common;
    // The table must be filled before the programs are built, since each program takes it.
    impl->buildTable();

    detail::DeviceCore& core = device->core();
    for (const EffectSource::Technique& t : source.techniques) {
        EffectImpl::Technique technique;
        technique.name = t.name;
        for (const EffectSource::Pass& p : t.passes) {
            EffectImpl::Pass pass;
            pass.name = p.name;
            for (const auto& [name, value] : p.states) {
                D3DRENDERSTATETYPE state;
                DWORD number;
                // Render states keep their declared order; BeginPass sets them in that order.
                parseEffectState(name, value, &state, &number);
                pass.states.emplace_back(state, number);
            }
            // Every pass program gets the same declaration prefix and the same table, so one
            // commit updates the values every pass reads.
            pass.program = std::make_shared<detail::Program>(&core, detail::wrapVertexSource(declarations, p.vertex),
                                                             detail::wrapFragmentSource(declarations, p.fragment),
                                                             impl->table);
            technique.passes.push_back(std::move(pass));
        }
        impl->techniques.push_back(std::move(technique));
    }

    // Compile now (on the drawing thread when another thread draws); when no
    // thread can, the first draw compiles and reports.
    std::string failure;
    // Builds pass by pass and stops at the first failure, recording "technique/pass: log".
    core.runWithGl([&] {
        for (const EffectImpl::Technique& technique : impl->techniques) {
            for (const EffectImpl::Pass& pass : technique.passes) {
                if (!pass.program->build()) {
                    failure = technique.name + "/" + pass.name + ": " + pass.program->log();
                    return;
                }
            }
        }
    });
    // On failure impl is destroyed, which releases the device, and *effect stays null.
    if (!failure.empty()) {
        reportError(errors, failure);
        return E_FAIL;
    }
    *effect = new ID3DXEffect(std::move(impl));
    return D3D_OK;
}

ID3DXEffect::ID3DXEffect(std::unique_ptr<EffectImpl> impl) : impl_(std::move(impl)) {}
ID3DXEffect::~ID3DXEffect() = default;

// The device gets an added reference that the caller must release.
HRESULT ID3DXEffect::GetDevice(IDirect3DDevice9** device)
{
    if (!device) return D3DERR_INVALIDCALL;
    *device = impl_->device;
    (*device)->AddRef();
    return D3D_OK;
}

HRESULT ID3DXEffect::GetDesc(D3DXEFFECT_DESC* desc)
{
    if (!desc) return D3DERR_INVALIDCALL;
    // Creator is a fixed name; Functions stays 0 because the container has no separate functions.
    desc->Creator = "bfx";
    desc->Parameters = UINT(impl_->parameters.size());
    desc->Techniques = UINT(impl_->techniques.size());
    desc->Functions = 0;
    return D3D_OK;
}

HRESULT ID3DXEffect::GetParameterDesc(D3DXHANDLE handle, D3DXPARAMETER_DESC* desc)
{
    const EffectImpl::Parameter* p = impl_->parameter(handle);
    if (!p || !desc) return D3DERR_INVALIDCALL;
    // Zeroing leaves Semantic null and Annotations, StructMembers and Flags at 0.
    std::memset(desc, 0, sizeof *desc);
    desc->Name = p->name.c_str();
    desc->Class = p->info.cls;
    desc->Type = p->info.type;
    desc->Rows = p->info.rows;
    desc->Columns = p->info.columns;
    desc->Elements = p->elements;
    // Four bytes per value, so a float4x4 gives 64 bytes and a texture gives 0.
    desc->Bytes = p->isTexture() ? 0 : p->valueCount() * 4;
    return D3D_OK;
}

HRESULT ID3DXEffect::GetTechniqueDesc(D3DXHANDLE handle, D3DXTECHNIQUE_DESC* desc)
{
    const int index = impl_->technique(handle);
    if (index < 0 || !desc) return D3DERR_INVALIDCALL;
    desc->Name = impl_->techniques[index].name.c_str();
    desc->Passes = UINT(impl_->techniques[index].passes.size());
    desc->Annotations = 0;
    return D3D_OK;
}

HRESULT ID3DXEffect::GetPassDesc(D3DXHANDLE handle, D3DXPASS_DESC* desc)
{
    // Pass handles are decoded here directly; names are not accepted. 0x6083 gives technique 2,
    // pass 3.
    const auto value = reinterpret_cast<uintptr_t>(handle);
    if (!desc || value < kPassBase || value >= kHandleEnd) return D3DERR_INVALIDCALL;
    const size_t technique = (value - kPassBase) / kPassesPerTechnique;
    const size_t pass = (value - kPassBase) % kPassesPerTechnique;
    if (technique >= impl_->techniques.size() || pass >= impl_->techniques[technique].passes.size())
        return D3DERR_INVALIDCALL;
    desc->Name = impl_->techniques[technique].passes[pass].name.c_str();
    desc->Annotations = 0;
    // Passes carry GLSL programs, so there is no Direct3D shader bytecode to hand out.
    desc->pVertexShaderFunction = nullptr;
    desc->pPixelShaderFunction = nullptr;
    return D3D_OK;
}

D3DXHANDLE ID3DXEffect::GetParameter(D3DXHANDLE parent, UINT index)
{
    // Only top-level parameters exist, so any non-null parent gives null.
    if (parent || index >= impl_->parameters.size()) return nullptr;
    return reinterpret_cast<D3DXHANDLE>(kParameterBase + index);
}

D3DXHANDLE ID3DXEffect::GetParameterByName(D3DXHANDLE parent, const char* name)
{
    if (parent || !name) return nullptr;
    for (size_t i = 0; i < impl_->parameters.size(); ++i) {
        if (impl_->parameters[i].name == name) return reinterpret_cast<D3DXHANDLE>(kParameterBase + i);
    }
    return nullptr;
}

// Parameters carry no semantics, so this always answers null.
D3DXHANDLE ID3DXEffect::GetParameterBySemantic(D3DXHANDLE, const char*) { return nullptr; }

D3DXHANDLE ID3DXEffect::GetTechnique(UINT index)
{
    if (index >= impl_->techniques.size()) return nullptr;
    return reinterpret_cast<D3DXHANDLE>(kTechniqueBase + index);
}

D3DXHANDLE ID3DXEffect::GetTechniqueByName(const char* name)
{
    if (!name) return nullptr;
    for (size_t i = 0; i < impl_->techniques.size(); ++i) {
        if (impl_->techniques[i].name == name) return reinterpret_cast<D3DXHANDLE>(kTechniqueBase + i);
    }
    return nullptr;
}

D3DXHANDLE ID3DXEffect::GetPass(D3DXHANDLE technique, UINT index)
{
    const int t = impl_->technique(technique);
    // Passes at index 64 or above get no handle, since theirs would reach the next technique's
    // range.
    if (t < 0 || index >= impl_->techniques[t].passes.size() || index >= kPassesPerTechnique) return nullptr;
    return reinterpret_cast<D3DXHANDLE>(kPassBase + size_t(t) * kPassesPerTechnique + index);
}

D3DXHANDLE ID3DXEffect::GetPassByName(D3DXHANDLE technique, const char* name)
{
    const int t = impl_->technique(technique);
    if (t < 0 || !name) return nullptr;
    const auto& passes = impl_->techniques[t].passes;
    for (size_t i = 0; i < passes.size() && i < kPassesPerTechnique; ++i) {
        if (passes[i].name == name) return reinterpret_cast<D3DXHANDLE>(kPassBase + size_t(t) * kPassesPerTechnique + i);
    }
    return nullptr;
}

D3DXHANDLE ID3DXEffect::GetCurrentTechnique()
{
    if (impl_->techniques.empty()) return nullptr;
    // The current index turned into a technique handle.
    return reinterpret_cast<D3DXHANDLE>(kTechniqueBase + impl_->current);
}

HRESULT ID3DXEffect::SetTechnique(D3DXHANDLE technique)
{
    const int index = impl_->technique(technique);
    // The active pass belongs to the current technique; CommitChanges reads it there.
    if (index < 0 || impl_->activePass >= 0) return D3DERR_INVALIDCALL;
    impl_->current = index;
    return D3D_OK;
}

HRESULT ID3DXEffect::ValidateTechnique(D3DXHANDLE technique)
{
    return impl_->technique(technique) < 0 ? D3DERR_INVALIDCALL : D3D_OK;
}

HRESULT ID3DXEffect::FindNextValidTechnique(D3DXHANDLE technique, D3DXHANDLE* next)
{
    if (!next) return D3DERR_INVALIDCALL;
    // A null handle starts at the first technique, otherwise at the one after it. An unknown
    // handle gives -1 + 1 = 0, the first technique. Past the last one, *next is null and the call
    // still succeeds.
    const int start = technique ? impl_->technique(technique) + 1 : 0;
    *next = (start >= 0 && size_t(start) < impl_->techniques.size())
                ? reinterpret_cast<D3DXHANDLE>(kTechniqueBase + start)
                : nullptr;
    return D3D_OK;
}

HRESULT ID3DXEffect::SetValue(D3DXHANDLE handle, const void* data, UINT bytes)
{
    EffectImpl::Parameter* p = impl_->parameter(handle);
    if (!p || !data) return D3DERR_INVALIDCALL;
    if (p->isTexture()) {
        // For a texture parameter, data holds the pointer value itself, so bytes must cover one
        // pointer.
        if (bytes < sizeof(void*)) return D3DERR_INVALIDCALL;
        IDirect3DBaseTexture9* texture;
        std::memcpy(&texture, data, sizeof texture);
        return SetTexture(handle, texture);
    }
    // Whole 4-byte values only: 10 bytes into a float4 copy 2 floats. Ints and bools are copied
    // raw, without the 0/1 normalizing setNumbers does.
    const UINT n = std::min<UINT>(bytes / 4, p->valueCount());
    if (p->isFloat()) std::memcpy(p->floats.data(), data, n * 4);
    else std::memcpy(p->ints.data(), data, n * 4);
    p->dirty = true;
    return D3D_OK;
}

HRESULT ID3DXEffect::GetValue(D3DXHANDLE handle, void* data, UINT bytes)
{
    EffectImpl::Parameter* p = impl_->parameter(handle);
    if (!p || !data || p->isTexture()) return D3DERR_INVALIDCALL;
    const UINT n = std::min<UINT>(bytes / 4, p->valueCount());
    if (p->isFloat()) std::memcpy(data, p->floats.data(), n * 4);
    else std::memcpy(data, p->ints.data(), n * 4);
    return D3D_OK;
}

// BOOL goes through the converting path, so a bool parameter stores 0 or 1.
HRESULT ID3DXEffect::SetBool(D3DXHANDLE h, BOOL value) { return impl_->setNumbers(h, &value, 1); }
HRESULT ID3DXEffect::GetBool(D3DXHANDLE h, BOOL* value) { return impl_->getNumbers(h, value, 1); }
HRESULT ID3DXEffect::SetBoolArray(D3DXHANDLE h, const BOOL* values, UINT count)
{
    return impl_->setNumbers(h, values, count);
}
HRESULT ID3DXEffect::SetInt(D3DXHANDLE h, INT value) { return impl_->setNumbers(h, &value, 1); }
HRESULT ID3DXEffect::GetInt(D3DXHANDLE h, INT* value) { return impl_->getNumbers(h, value, 1); }
HRESULT ID3DXEffect::SetIntArray(D3DXHANDLE h, const INT* values, UINT count)
{
    return impl_->setNumbers(h, values, count);
}
HRESULT ID3DXEffect::SetFloat(D3DXHANDLE h, float value) { return impl_->setNumbers(h, &value, 1); }
HRESULT ID3DXEffect::GetFloat(D3DXHANDLE h, float* value) { return impl_->getNumbers(h, value, 1); }
HRESULT ID3DXEffect::SetFloatArray(D3DXHANDLE h, const float* values, UINT count)
{
    return impl_->setNumbers(h, values, count);
}
HRESULT ID3DXEffect::GetFloatArray(D3DXHANDLE h, float* values, UINT count)
{
    return impl_->getNumbers(h, values, count);
}
HRESULT ID3DXEffect::SetVector(D3DXHANDLE h, const D3DXVECTOR4* vector)
{
    if (!vector) return D3DERR_INVALIDCALL;
    return impl_->setNumbers(h, &vector->x, 4);
}
HRESULT ID3DXEffect::GetVector(D3DXHANDLE h, D3DXVECTOR4* vector)
{
    if (!vector) return D3DERR_INVALIDCALL;
    *vector = D3DXVECTOR4(0, 0, 0, 0);
    return impl_->getNumbers(h, &vector->x, 4);
}
HRESULT ID3DXEffect::SetVectorArray(D3DXHANDLE h, const D3DXVECTOR4* vectors, UINT count)
{
    if (!vectors) return D3DERR_INVALIDCALL;
    // count * 4 floats, cut to the parameter's size by setNumbers.
    return impl_->setNumbers(h, &vectors->x, count * 4);
}
HRESULT ID3DXEffect::SetMatrix(D3DXHANDLE h, const D3DXMATRIX* matrix)
{
    if (!matrix) return D3DERR_INVALIDCALL;
    // Rows are stored as given, in the row-vector layout the shaders expect.
    return impl_->setNumbers(h, &matrix->_11, 16);
}
HRESULT ID3DXEffect::GetMatrix(D3DXHANDLE h, D3DXMATRIX* matrix)
{
    if (!matrix) return D3DERR_INVALIDCALL;
    return impl_->getNumbers(h, &matrix->_11, 16);
}
HRESULT ID3DXEffect::SetMatrixArray(D3DXHANDLE h, const D3DXMATRIX* matrices, UINT count)
{
    if (!matrices) return D3DERR_INVALIDCALL;
    return impl_->setNumbers(h, &matrices->_11, count * 16);
}
HRESULT ID3DXEffect::SetMatrixTranspose(D3DXHANDLE h, const D3DXMATRIX* matrix)
{
    if (!matrix) return D3DERR_INVALIDCALL;
    // transposed[r*4+c] = m[c][r], so stored row r is the caller's column r.
    float transposed[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) transposed[r * 4 + c] = matrix->m[c][r];
    return impl_->setNumbers(h, transposed, 16);
}

HRESULT ID3DXEffect::SetTexture(D3DXHANDLE h, IDirect3DBaseTexture9* texture)
{
    EffectImpl::Parameter* p = impl_->parameter(h);
    if (!p || !p->isTexture()) return D3DERR_INVALIDCALL;
    // AddRef before Release keeps a texture alive when it is set again on the same parameter.
    if (texture) texture->AddRef();
    if (p->texture) p->texture->Release();
    p->texture = texture;
    // The texture reaches the device at the next CommitChanges or BeginPass.
    p->textureDirty = true;
    return D3D_OK;
}

HRESULT ID3DXEffect::GetTexture(D3DXHANDLE h, IDirect3DBaseTexture9** texture)
{
    EffectImpl::Parameter* p = impl_->parameter(h);
    if (!p || !p->isTexture() || !texture) return D3DERR_INVALIDCALL;
    *texture = p->texture;
    if (*texture) (*texture)->AddRef();
    return D3D_OK;
}

HRESULT ID3DXEffect::Begin(UINT* passes, DWORD flags)
{
    if (impl_->techniques.empty() || impl_->begun) return D3DERR_INVALIDCALL;
    trace::record("Effect::Begin(%s)", impl_->techniques[impl_->current].name.c_str());
    // The state block captures all device state so End can restore what the passes changed.
    if (!(flags & D3DXFX_DONOTSAVESTATE)) impl_->device->CreateStateBlock(D3DSBT_ALL, &impl_->saved);
    impl_->begun = true;
    // The pass count comes from the technique current at Begin.
    if (passes) *passes = UINT(impl_->techniques[impl_->current].passes.size());
    return D3D_OK;
}

HRESULT ID3DXEffect::BeginPass(UINT pass)
{
    // Needs Begin, no active pass, and an index inside the current technique.
    if (!impl_->begun || impl_->activePass >= 0 || pass >= impl_->techniques[impl_->current].passes.size())
        return D3DERR_INVALIDCALL;
    trace::record("Effect::BeginPass(%u)", pass);
    impl_->activePass = int(pass);
    // Render states go out before commit(true) binds the textures, sampler states, program and
    // dirty values.
    for (const auto& [state, value] : impl_->techniques[impl_->current].passes[pass].states)
        impl_->device->SetRenderState(state, value);
    impl_->commit(true);
    return D3D_OK;
}

HRESULT ID3DXEffect::CommitChanges()
{
    // Only valid between BeginPass and EndPass, since commit() reads the active pass.
    if (impl_->activePass < 0) return D3DERR_INVALIDCALL;
    impl_->commit(false);
    return D3D_OK;
}

HRESULT ID3DXEffect::EndPass()
{
    if (impl_->activePass < 0) return D3DERR_INVALIDCALL;
    trace::record("Effect::EndPass()");
    // The program and the states stay on the device; End clears the program.
    impl_->activePass = -1;
    return D3D_OK;
}

HRESULT ID3DXEffect::End()
{
    if (!impl_->begun) return D3DERR_INVALIDCALL;
    trace::record("Effect::End()");
    // End also closes a pass left open without EndPass.
    impl_->begun = false;
    impl_->activePass = -1;
    {
        detail::DeviceCore& core = impl_->device->core();
        std::lock_guard lock(core.mutex);
        // Cleared under the device mutex, so draws after End no longer use this effect's program.
        core.state.program.reset();
    }
    if (impl_->saved) {
        // Restores the state captured in Begin, undoing the render states, textures and sampler
        // states the passes set.
        impl_->saved->Apply();
        impl_->saved->Release();
        impl_->saved = nullptr;
    }
    return D3D_OK;
}

}  // namespace d3dx
