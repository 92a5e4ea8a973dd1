#include "sysScriptMaterial.h"

#include "SquirrelBindClass.h"
#include "qeModel.h"
#include "qeWaterParam.h"
#include "sysScriptError.h"
#include "sysScriptRecord.h"

using qe::module::Material;
using qe::module::TexSet;
using qe::render::ParamWater;

namespace {

// Shader kind of water materials: their shader block's parameter bytes hold
// the water record.
constexpr qe::u32 kWaterShader = 1;
static_assert(sizeof(ParamWater) <= sizeof(qe::render::ShaderBlock::params));

// The water parameters of a water material as a view into the material
// itself (weak link and offset), null for any other material.
SQInteger getParamWater(HSQUIRRELVM vm)
{
    const char* error = nullptr;
    Material* material = instanceTarget<Material>(vm, 1, error);
    if (!material) return sq_throwerror(vm, error);
    if (material->shader.kind != kWaterShader) {
        sq_pushnull(vm);
        return 1;
    }
    const auto* base = reinterpret_cast<const unsigned char*>(static_cast<qe::Object*>(material));
    const auto offset = static_cast<std::size_t>(material->shader.params - base);
    if (!pushValueSlot(vm, ClassType<ParamWater>::scriptClass, ValueSlot::viewIntoObject(material, offset))) {
        return sq_throwerror(vm, "Push(): could not create INSTANCE (check registration name)");
    }
    return 1;
}

// True when the slot now holds a texture; a slot outside the set is the
// script's error and loads nothing.
bool loadTexture(TexSet& set, qe::s32 slot, const SQChar* path, bool fullPath)
{
    const auto index = static_cast<qe::u32>(slot);
    if (!checkScriptArgument(index < TexSet::kSlotCount, "テクスチャインデックスオーバー")) return false;
    set.loadTexture(index, path, fullPath);
    return set.get(index * 2) != nullptr;
}

}  // namespace

void registerScriptMaterial(HSQUIRRELVM)
{
    SQClassDef<Material> def("Material");
    // No argument check: extra arguments are ignored, `this` is checked by the call.
    SquirrelVM::CreateFunction(def.newClass, &getParamWater, "getParamWater", "*");
    def.var(&Material::param, "param").var(&Material::texSet, "texSet");
}

void registerScriptTexSet(HSQUIRRELVM)
{
    SQClassDef<TexSet> def("TexSet");
    def.func(&loadTexture, "loadTexture");
}
