// D3DX 9 on the Direct3D 9 layer: effects, textures from DDS in memory and
// texture saving, meshes from text X files, lines and debug fonts.
//
// Effect container ".bfx" (text, UTF-8). Lines starting with '@' are
// directives; every other line inside a code block is GLSL 3.30:
//
//   bfx 1                                   first line: format and version
//   @param <type> <Name>[<count>] [= v ...] a parameter, uniform of the same name.
//                                           types: float float2 float3 float4
//                                           float4x4 int bool texture2D
//                                           textureCube texture3D; defaults are
//                                           numbers (true/false for bool)
//          texture options after the name: MinFilter=, MagFilter=, MipFilter=
//          (None Point Linear Anisotropic), AddressU=, AddressV=, AddressW=
//          (Wrap Mirror Clamp Border), MipLODBias=<float>, BorderColor=<0xAARRGGBB>,
//          MaxMipLevel=<n>, MaxAnisotropy=<n>, and Unit=<0..15>: the texture
//          unit (Direct3D sampler stage) the parameter is bound to. Textures
//          without a unit take the lowest units no other texture names.
//   @common ... @end                        GLSL shared by every stage
//   @technique <Name>                       starts a technique
//   @pass <Name>                            starts a pass of that technique
//   @state <RenderState> = <value>          a render state the pass sets
//                                           (Direct3D names without D3DRS_:
//                                           CullMode = None, ZEnable = False,
//                                           SrcBlend = SrcAlpha, AlphaRef = 128;
//                                           SRGBWriteEnable is refused: gamma
//                                           is the shaders' own work)
//   @vertex ... @end                        vertex stage of the pass
//   @fragment ... @end                      fragment stage of the pass
//
// Stages see every parameter as a uniform, read vertex inputs by semantic
// (in vec3 POSITION; in vec2 TEXCOORD0; in vec4 COLOR0 ...) and write
// gl_Position and COLOR0..COLOR3. Matrices keep Direct3D's row-vector layout:
// write "pos * WorldViewProj" as in Direct3D. The source form (data/shader/
// *.fx) may also hold '@include "file"' lines, expanded by tools/bfxc.
#pragma once

#include "d3d9.h"
#include "d3dxmath.h"

#include <string>
#include <vector>

namespace d3dx {

using d3d9::BOOL;
using d3d9::BYTE;
using d3d9::D3DCOLOR;
using d3d9::D3DFORMAT;
using d3d9::D3DPOOL;
using d3d9::DWORD;
using d3d9::INT;
using d3d9::UINT;
using d3d9::WORD;

constexpr HRESULT D3DXERR_INVALIDDATA = static_cast<HRESULT>(0x88760B59u);
using d3d9::E_FAIL;
using d3d9::E_OUTOFMEMORY;

constexpr UINT D3DX_DEFAULT = UINT(-1);
constexpr UINT D3DX_DEFAULT_NONPOW2 = UINT(-2);
constexpr UINT D3DX_FROM_FILE = UINT(-3);
constexpr DWORD D3DX_FILTER_NONE = 1;
constexpr DWORD D3DX_FILTER_POINT = 2;
constexpr DWORD D3DX_FILTER_LINEAR = 3;
constexpr DWORD D3DX_FILTER_TRIANGLE = 4;
constexpr DWORD D3DX_FILTER_BOX = 5;

class ID3DXBuffer : public d3d9::IUnknown {
public:
    explicit ID3DXBuffer(size_t size) : data_(size) {}
    void* GetBufferPointer() { return data_.data(); }
    DWORD GetBufferSize() const { return DWORD(data_.size()); }

private:
    std::vector<BYTE> data_;
};
HRESULT D3DXCreateBuffer(DWORD size, ID3DXBuffer** buffer);

// --- effects ---------------------------------------------------------------

using D3DXHANDLE = const char*;

constexpr DWORD D3DXSHADER_DEBUG = 1u << 0;
constexpr DWORD D3DXSHADER_SKIPVALIDATION = 1u << 1;
constexpr DWORD D3DXSHADER_SKIPOPTIMIZATION = 1u << 2;
constexpr DWORD D3DXFX_DONOTSAVESTATE = 1u << 0;
constexpr DWORD D3DXFX_DONOTSAVESHADERSTATE = 1u << 1;
constexpr DWORD D3DXFX_DONOTSAVESAMPLERSTATE = 1u << 2;

enum D3DXPARAMETER_CLASS : DWORD {
    D3DXPC_SCALAR = 0,
    D3DXPC_VECTOR = 1,
    D3DXPC_MATRIX_ROWS = 2,
    D3DXPC_MATRIX_COLUMNS = 3,
    D3DXPC_OBJECT = 4,
    D3DXPC_STRUCT = 5,
};
enum D3DXPARAMETER_TYPE : DWORD {
    D3DXPT_VOID = 0,
    D3DXPT_BOOL = 1,
    D3DXPT_INT = 2,
    D3DXPT_FLOAT = 3,
    D3DXPT_STRING = 4,
    D3DXPT_TEXTURE = 5,
    D3DXPT_TEXTURE1D = 6,
    D3DXPT_TEXTURE2D = 7,
    D3DXPT_TEXTURE3D = 8,
    D3DXPT_TEXTURECUBE = 9,
};

struct D3DXMACRO {
    const char* Name;
    const char* Definition;
};

struct D3DXEFFECT_DESC {
    const char* Creator;
    UINT Parameters;
    UINT Techniques;
    UINT Functions;
};
struct D3DXPARAMETER_DESC {
    const char* Name;
    const char* Semantic;
    D3DXPARAMETER_CLASS Class;
    D3DXPARAMETER_TYPE Type;
    UINT Rows;
    UINT Columns;
    UINT Elements;
    UINT Annotations;
    UINT StructMembers;
    DWORD Flags;
    UINT Bytes;
};
struct D3DXTECHNIQUE_DESC {
    const char* Name;
    UINT Passes;
    UINT Annotations;
};
struct D3DXPASS_DESC {
    const char* Name;
    UINT Annotations;
    const DWORD* pVertexShaderFunction;
    const DWORD* pPixelShaderFunction;
};

// The parsed form of a ".bfx" container (shared with tools/bfxc).
struct EffectSource {
    struct Parameter {
        std::string name;
        std::string type;  // as written: float4, texture2D ...
        UINT count = 0;    // array length, 0 when not an array
        std::vector<float> defaults;
        std::vector<std::pair<std::string, std::string>> samplerStates;
        int unit = -1;  // a texture's unit as named with "Unit=N"; -1: the next free one
    };
    struct Pass {
        std::string name;
        std::vector<std::pair<std::string, std::string>> states;
        std::string vertex;
        std::string fragment;
    };
    struct Technique {
        std::string name;
        std::vector<Pass> passes;
    };
    std::vector<Parameter> parameters;
    std::string common;
    std::vector<Technique> techniques;
};
// Parses a container; false with a message ("line 12: ...") on bad input.
bool parseEffectSource(const std::string& text, EffectSource* out, std::string* error);
// The render state and value of a "@state" line; false when either is unknown.
bool parseEffectState(const std::string& name, const std::string& value, d3d9::D3DRENDERSTATETYPE* state,
                      DWORD* stateValue);
// The sampler state and value of a texture parameter's "Name=Value"; false when either is unknown.
bool parseSamplerState(const std::string& name, const std::string& value, d3d9::D3DSAMPLERSTATETYPE* state,
                       DWORD* stateValue);

class EffectImpl;

class ID3DXEffect : public d3d9::IUnknown {
public:
    HRESULT GetDesc(D3DXEFFECT_DESC* desc);
    HRESULT GetParameterDesc(D3DXHANDLE parameter, D3DXPARAMETER_DESC* desc);
    HRESULT GetTechniqueDesc(D3DXHANDLE technique, D3DXTECHNIQUE_DESC* desc);
    HRESULT GetPassDesc(D3DXHANDLE pass, D3DXPASS_DESC* desc);
    D3DXHANDLE GetParameter(D3DXHANDLE parent, UINT index);
    D3DXHANDLE GetParameterByName(D3DXHANDLE parent, const char* name);
    D3DXHANDLE GetParameterBySemantic(D3DXHANDLE parent, const char* semantic);
    D3DXHANDLE GetTechnique(UINT index);
    D3DXHANDLE GetTechniqueByName(const char* name);
    D3DXHANDLE GetPass(D3DXHANDLE technique, UINT index);
    D3DXHANDLE GetPassByName(D3DXHANDLE technique, const char* name);
    D3DXHANDLE GetCurrentTechnique();
    HRESULT SetTechnique(D3DXHANDLE technique);
    HRESULT ValidateTechnique(D3DXHANDLE technique);
    HRESULT FindNextValidTechnique(D3DXHANDLE technique, D3DXHANDLE* next);

    HRESULT SetValue(D3DXHANDLE parameter, const void* data, UINT bytes);
    HRESULT GetValue(D3DXHANDLE parameter, void* data, UINT bytes);
    HRESULT SetBool(D3DXHANDLE parameter, BOOL value);
    HRESULT GetBool(D3DXHANDLE parameter, BOOL* value);
    HRESULT SetBoolArray(D3DXHANDLE parameter, const BOOL* values, UINT count);
    HRESULT SetInt(D3DXHANDLE parameter, INT value);
    HRESULT GetInt(D3DXHANDLE parameter, INT* value);
    HRESULT SetIntArray(D3DXHANDLE parameter, const INT* values, UINT count);
    HRESULT SetFloat(D3DXHANDLE parameter, float value);
    HRESULT GetFloat(D3DXHANDLE parameter, float* value);
    HRESULT SetFloatArray(D3DXHANDLE parameter, const float* values, UINT count);
    HRESULT GetFloatArray(D3DXHANDLE parameter, float* values, UINT count);
    HRESULT SetVector(D3DXHANDLE parameter, const D3DXVECTOR4* vector);
    HRESULT GetVector(D3DXHANDLE parameter, D3DXVECTOR4* vector);
    HRESULT SetVectorArray(D3DXHANDLE parameter, const D3DXVECTOR4* vectors, UINT count);
    HRESULT SetMatrix(D3DXHANDLE parameter, const D3DXMATRIX* matrix);
    HRESULT GetMatrix(D3DXHANDLE parameter, D3DXMATRIX* matrix);
    HRESULT SetMatrixArray(D3DXHANDLE parameter, const D3DXMATRIX* matrices, UINT count);
    HRESULT SetMatrixTranspose(D3DXHANDLE parameter, const D3DXMATRIX* matrix);
    HRESULT SetTexture(D3DXHANDLE parameter, d3d9::IDirect3DBaseTexture9* texture);
    HRESULT GetTexture(D3DXHANDLE parameter, d3d9::IDirect3DBaseTexture9** texture);

    HRESULT Begin(UINT* passes, DWORD flags);
    HRESULT BeginPass(UINT pass);
    HRESULT CommitChanges();
    HRESULT EndPass();
    HRESULT End();

    HRESULT OnLostDevice() { return d3d9::D3D_OK; }
    HRESULT OnResetDevice() { return d3d9::D3D_OK; }
    HRESULT GetDevice(d3d9::IDirect3DDevice9** device);

    explicit ID3DXEffect(std::unique_ptr<EffectImpl> impl);

protected:
    ~ID3DXEffect() override;

private:
    std::unique_ptr<EffectImpl> impl_;
};

HRESULT D3DXCreateEffect(d3d9::IDirect3DDevice9* device, const void* data, UINT length, const D3DXMACRO* defines,
                         void* include, DWORD flags, void* pool, ID3DXEffect** effect, ID3DXBuffer** errors);

// --- textures --------------------------------------------------------------

enum D3DXIMAGE_FILEFORMAT : DWORD {
    D3DXIFF_BMP = 0,
    D3DXIFF_JPG = 1,
    D3DXIFF_TGA = 2,
    D3DXIFF_PNG = 3,
    D3DXIFF_DDS = 4,
    D3DXIFF_PPM = 5,
    D3DXIFF_DIB = 6,
    D3DXIFF_HDR = 7,
    D3DXIFF_PFM = 8,
};

struct D3DXIMAGE_INFO {
    UINT Width;
    UINT Height;
    UINT Depth;
    UINT MipLevels;
    D3DFORMAT Format;
    d3d9::D3DRESOURCETYPE ResourceType;
    D3DXIMAGE_FILEFORMAT ImageFileFormat;
};

struct PALETTEENTRY {
    BYTE peRed, peGreen, peBlue, peFlags;
};

HRESULT D3DXGetImageInfoFromFileInMemory(const void* data, UINT size, D3DXIMAGE_INFO* info);
HRESULT D3DXCreateTextureFromFileInMemory(d3d9::IDirect3DDevice9* device, const void* data, UINT size,
                                          d3d9::IDirect3DTexture9** texture);
HRESULT D3DXCreateTextureFromFileInMemoryEx(d3d9::IDirect3DDevice9* device, const void* data, UINT size, UINT width,
                                            UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                            D3DXIMAGE_INFO* info, PALETTEENTRY* palette,
                                            d3d9::IDirect3DTexture9** texture);
HRESULT D3DXCreateCubeTextureFromFileInMemory(d3d9::IDirect3DDevice9* device, const void* data, UINT size,
                                              d3d9::IDirect3DCubeTexture9** texture);
HRESULT D3DXCreateVolumeTextureFromFileInMemory(d3d9::IDirect3DDevice9* device, const void* data, UINT size,
                                                d3d9::IDirect3DVolumeTexture9** texture);
HRESULT D3DXSaveTextureToFile(const char* path, D3DXIMAGE_FILEFORMAT format, d3d9::IDirect3DBaseTexture9* texture,
                              const PALETTEENTRY* palette);
HRESULT D3DXSaveTextureToFileInMemory(ID3DXBuffer** out, D3DXIMAGE_FILEFORMAT format,
                                      d3d9::IDirect3DBaseTexture9* texture, const PALETTEENTRY* palette);

// --- meshes ----------------------------------------------------------------

constexpr DWORD D3DXMESH_32BIT = 0x001;
constexpr DWORD D3DXMESH_DONOTCLIP = 0x002;
constexpr DWORD D3DXMESH_SYSTEMMEM = 0x110;
constexpr DWORD D3DXMESH_MANAGED = 0x220;
constexpr DWORD D3DXMESH_WRITEONLY = 0x088;
constexpr DWORD D3DXMESH_DYNAMIC = 0x600;

struct D3DXATTRIBUTERANGE {
    DWORD AttribId;
    DWORD FaceStart;
    DWORD FaceCount;
    DWORD VertexStart;
    DWORD VertexCount;
};

struct D3DXMATERIAL {
    d3d9::D3DMATERIAL9 MatD3D;
    char* pTextureFilename;
};

struct D3DXINTERSECTINFO {
    DWORD FaceIndex;
    float U;
    float V;
    float Dist;
};

class ID3DXMesh : public d3d9::IUnknown {
public:
    DWORD GetNumFaces() const { return faces_; }
    DWORD GetNumVertices() const { return vertices_; }
    DWORD GetFVF() const { return fvf_; }
    HRESULT GetDeclaration(d3d9::D3DVERTEXELEMENT9* declaration);
    DWORD GetNumBytesPerVertex() const { return stride_; }
    DWORD GetOptions() const { return options_; }
    HRESULT GetDevice(d3d9::IDirect3DDevice9** device);
    HRESULT GetVertexBuffer(d3d9::IDirect3DVertexBuffer9** buffer);
    HRESULT GetIndexBuffer(d3d9::IDirect3DIndexBuffer9** buffer);
    HRESULT LockVertexBuffer(DWORD flags, void** data);
    HRESULT UnlockVertexBuffer();
    HRESULT LockIndexBuffer(DWORD flags, void** data);
    HRESULT UnlockIndexBuffer();
    HRESULT LockAttributeBuffer(DWORD flags, DWORD** data);
    HRESULT UnlockAttributeBuffer();
    HRESULT GetAttributeTable(D3DXATTRIBUTERANGE* table, DWORD* size);
    HRESULT SetAttributeTable(const D3DXATTRIBUTERANGE* table, DWORD size);
    HRESULT DrawSubset(DWORD attributeId);

    ID3DXMesh(d3d9::IDirect3DDevice9* device, DWORD faces, DWORD vertices, DWORD options,
              const d3d9::D3DVERTEXELEMENT9* declaration, DWORD fvf, d3d9::IDirect3DVertexBuffer9* vertexBuffer,
              d3d9::IDirect3DIndexBuffer9* indexBuffer, d3d9::IDirect3DVertexDeclaration9* vertexDeclaration);

protected:
    ~ID3DXMesh() override;

private:
    d3d9::IDirect3DDevice9* device_;
    DWORD faces_, vertices_, options_, fvf_, stride_;
    std::vector<d3d9::D3DVERTEXELEMENT9> declaration_;
    d3d9::IDirect3DVertexBuffer9* vertexBuffer_;
    d3d9::IDirect3DIndexBuffer9* indexBuffer_;
    d3d9::IDirect3DVertexDeclaration9* vertexDeclaration_;
    std::vector<DWORD> attributes_;
    std::vector<D3DXATTRIBUTERANGE> table_;
};

HRESULT D3DXCreateMesh(DWORD faces, DWORD vertices, DWORD options, const d3d9::D3DVERTEXELEMENT9* declaration,
                       d3d9::IDirect3DDevice9* device, ID3DXMesh** mesh);
HRESULT D3DXCreateMeshFVF(DWORD faces, DWORD vertices, DWORD options, DWORD fvf, d3d9::IDirect3DDevice9* device,
                          ID3DXMesh** mesh);
// Text X files ("xof 0303txt 0032"): the first Mesh with its normals,
// texture coordinates and material list.
HRESULT D3DXLoadMeshFromXInMemory(const void* data, DWORD size, DWORD options, d3d9::IDirect3DDevice9* device,
                                  ID3DXBuffer** adjacency, ID3DXBuffer** materials, ID3DXBuffer** effectInstances,
                                  DWORD* materialCount, ID3DXMesh** mesh);
HRESULT D3DXIntersect(ID3DXMesh* mesh, const D3DXVECTOR3* rayPosition, const D3DXVECTOR3* rayDirection, BOOL* hit,
                      DWORD* faceIndex, float* u, float* v, float* distance, ID3DXBuffer** allHits,
                      DWORD* hitCount);

// --- lines and fonts -------------------------------------------------------

class ID3DXLine : public d3d9::IUnknown {
public:
    HRESULT Begin();
    HRESULT Draw(const D3DXVECTOR2* vertices, DWORD count, D3DCOLOR color);
    HRESULT DrawTransform(const D3DXVECTOR3* vertices, DWORD count, const D3DXMATRIX* transform, D3DCOLOR color);
    HRESULT End();
    HRESULT SetWidth(float width);
    float GetWidth() const { return width_; }
    HRESULT SetAntialias(BOOL) { return d3d9::D3D_OK; }
    HRESULT SetPattern(DWORD) { return d3d9::D3D_OK; }
    HRESULT OnLostDevice() { return d3d9::D3D_OK; }
    HRESULT OnResetDevice() { return d3d9::D3D_OK; }

    explicit ID3DXLine(d3d9::IDirect3DDevice9* device);

protected:
    ~ID3DXLine() override;

private:
    d3d9::IDirect3DDevice9* device_;
    d3d9::IDirect3DStateBlock9* saved_ = nullptr;
    float width_ = 1.0f;
};
HRESULT D3DXCreateLine(d3d9::IDirect3DDevice9* device, ID3DXLine** line);

constexpr DWORD DT_TOP = 0x0;
constexpr DWORD DT_LEFT = 0x0;
constexpr DWORD DT_CENTER = 0x1;
constexpr DWORD DT_RIGHT = 0x2;
constexpr DWORD DT_VCENTER = 0x4;
constexpr DWORD DT_BOTTOM = 0x8;
constexpr DWORD DT_WORDBREAK = 0x10;
constexpr DWORD DT_SINGLELINE = 0x20;
constexpr DWORD DT_NOCLIP = 0x100;
constexpr DWORD DT_CALCRECT = 0x400;
constexpr UINT FW_NORMAL = 400;
constexpr UINT FW_BOLD = 700;
constexpr DWORD DEFAULT_CHARSET = 1;
constexpr DWORD SHIFTJIS_CHARSET = 128;
constexpr DWORD OUT_DEFAULT_PRECIS = 0;
constexpr DWORD DEFAULT_QUALITY = 0;
constexpr DWORD ANTIALIASED_QUALITY = 4;
constexpr DWORD DEFAULT_PITCH = 0;
constexpr DWORD FF_DONTCARE = 0;

class FontImpl;
class ID3DXFont : public d3d9::IUnknown {
public:
    // UTF-8 text; count -1 for NUL-terminated. Answers the text height.
    INT DrawTextA(void* sprite, const char* text, INT count, d3d9::RECT* rect, DWORD format, D3DCOLOR color);
    INT DrawText(void* sprite, const char* text, INT count, d3d9::RECT* rect, DWORD format, D3DCOLOR color)
    {
        return DrawTextA(sprite, text, count, rect, format, color);
    }
    HRESULT OnLostDevice() { return d3d9::D3D_OK; }
    HRESULT OnResetDevice() { return d3d9::D3D_OK; }

    explicit ID3DXFont(std::unique_ptr<FontImpl> impl);

protected:
    ~ID3DXFont() override;

private:
    std::unique_ptr<FontImpl> impl_;
};
// Every face name resolves to IPAGothic through fontconfig.
HRESULT D3DXCreateFont(d3d9::IDirect3DDevice9* device, INT height, UINT width, UINT weight, UINT mipLevels,
                       BOOL italic, DWORD charSet, DWORD outputPrecision, DWORD quality, DWORD pitchAndFamily,
                       const char* faceName, ID3DXFont** font);

}  // namespace d3dx
