// The state cache of the draw path: what GL has bound and set is remembered,
// so a draw changes only what differs from the draw before it. Render states,
// texture units and samplers, vertex inputs and the draw framebuffer.
#include "d3d9Internal.h"

#include <algorithm>
#include <cstring>

namespace d3d9::detail {

namespace {

// Float render and sampler states are stored as raw bits in a DWORD; memcpy reinterprets the four
// bytes, so 0x3F800000 gives 1.0f.
float floatFromBits(DWORD bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// D3DCMP_ALWAYS and any unknown value give GL_ALWAYS.
GLenum compareFunc(DWORD func)
{
    switch (func) {
    case D3DCMP_NEVER: return GL_NEVER;
    case D3DCMP_LESS: return GL_LESS;
    case D3DCMP_EQUAL: return GL_EQUAL;
    case D3DCMP_LESSEQUAL: return GL_LEQUAL;
    case D3DCMP_GREATER: return GL_GREATER;
    case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
    }
}

// Unlisted factors, including unknown values, fall back to GL_ONE.
GLenum blendFactor(DWORD blend)
{
    switch (blend) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    case D3DBLEND_BLENDFACTOR: return GL_CONSTANT_COLOR;
    case D3DBLEND_INVBLENDFACTOR: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
    }
}

// D3DBLENDOP_ADD and unknown values give GL_FUNC_ADD.
GLenum blendOp(DWORD op)
{
    switch (op) {
    case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN: return GL_MIN;
    case D3DBLENDOP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
    }
}

// Direct3D's saturating INCRSAT and DECRSAT map to GL's clamping GL_INCR and GL_DECR, and the
// wrapping INCR and DECR map to the _WRAP variants; KEEP and unknown values give GL_KEEP.
GLenum stencilOp(DWORD op)
{
    switch (op) {
    case D3DSTENCILOP_ZERO: return GL_ZERO;
    case D3DSTENCILOP_REPLACE: return GL_REPLACE;
    case D3DSTENCILOP_INCRSAT: return GL_INCR;
    case D3DSTENCILOP_DECRSAT: return GL_DECR;
    case D3DSTENCILOP_INVERT: return GL_INVERT;
    case D3DSTENCILOP_INCR: return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
    }
}

// D3DTADDRESS_WRAP and unknown modes give GL_REPEAT.
GLenum addressMode(DWORD mode)
{
    switch (mode) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    case D3DTADDRESS_MIRRORONCE: return GL_MIRROR_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
    }
}

// size and type are the values glVertexAttribPointer takes; bytes is how much of the vertex one
// element occupies, used by the bounds check in bindVertexInputs.
struct AttributeFormat {
    GLint size;
    GLenum type;
    GLboolean normalized;
    UINT bytes;
};

// Returns false for declaration types with no mapping here; bindVertexInputs then skips that
// element.
bool attributeFormat(BYTE declType, AttributeFormat* out)
{
    switch (declType) {
    case D3DDECLTYPE_FLOAT1: *out = {1, GL_FLOAT, GL_FALSE, 4}; return true;
    case D3DDECLTYPE_FLOAT2: *out = {2, GL_FLOAT, GL_FALSE, 8}; return true;
    case D3DDECLTYPE_FLOAT3: *out = {3, GL_FLOAT, GL_FALSE, 12}; return true;
    case D3DDECLTYPE_FLOAT4: *out = {4, GL_FLOAT, GL_FALSE, 16}; return true;
    // GL accepts GL_BGRA as the size for four normalized unsigned bytes and swaps red and blue,
    // which matches D3DCOLOR's byte order in memory.
    case D3DDECLTYPE_D3DCOLOR: *out = {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4}; return true;
    case D3DDECLTYPE_UBYTE4: *out = {4, GL_UNSIGNED_BYTE, GL_FALSE, 4}; return true;
    case D3DDECLTYPE_SHORT2: *out = {2, GL_SHORT, GL_FALSE, 4}; return true;
    case D3DDECLTYPE_SHORT4: *out = {4, GL_SHORT, GL_FALSE, 8}; return true;
    case D3DDECLTYPE_UBYTE4N: *out = {4, GL_UNSIGNED_BYTE, GL_TRUE, 4}; return true;
    case D3DDECLTYPE_SHORT2N: *out = {2, GL_SHORT, GL_TRUE, 4}; return true;
    case D3DDECLTYPE_SHORT4N: *out = {4, GL_SHORT, GL_TRUE, 8}; return true;
    case D3DDECLTYPE_USHORT2N: *out = {2, GL_UNSIGNED_SHORT, GL_TRUE, 4}; return true;
    case D3DDECLTYPE_USHORT4N: *out = {4, GL_UNSIGNED_SHORT, GL_TRUE, 8}; return true;
    case D3DDECLTYPE_FLOAT16_2: *out = {2, GL_HALF_FLOAT, GL_FALSE, 4}; return true;
    case D3DDECLTYPE_FLOAT16_4: *out = {4, GL_HALF_FLOAT, GL_FALSE, 8}; return true;
    default: return false;
    }
}


// Formats with stencil attach at the combined point, so the stencil test has a buffer; the others
// attach depth only.
GLenum depthAttachment(IDirect3DSurface9* surface)
{
    return surface->store().info->stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
}

}  // namespace

// --- programs and texture units ---------------------------------------------

void DeviceCore::useProgram(GLuint name)
{
    // Skips redundant glUseProgram calls; clearing programValid forces the next call to be issued.
    if (programValid && currentProgram == name) return;
    glUseProgram(name);
    currentProgram = name;
    programValid = true;
}

void DeviceCore::setActiveUnit(GLenum unit)
{
    // activeUnit holds the zero-based unit last passed to glActiveTexture.
    if (activeUnit == unit) return;
    glActiveTexture(GL_TEXTURE0 + unit);
    activeUnit = unit;
}

// The bind goes through kScratchUnit and leaves boundTextures alone; the active unit change is
// recorded through setActiveUnit.
void DeviceCore::bindScratchTexture(GLenum target, GLuint name)
{
    setActiveUnit(kScratchUnit);
    glBindTexture(target, name);
}

// --- framebuffer ------------------------------------------------------------

// The device's depth-stencil texture bound for sampling on some stage.
bool DeviceCore::depthTextureSampled() const
{
    // Only a depth-stencil that is a level of a depth-stencil texture can be sampled; a plain
    // surface never can.
    if (!depthStencil) return false;
    const Store* depth = &depthStencil->store();
    if (!(depth->usage & D3DUSAGE_DEPTHSTENCIL) || depth->type != D3DRTYPE_TEXTURE) return false;
    // Stores are compared by address, so any level or face of the same texture on any stage
    // counts.
    for (IDirect3DBaseTexture9* texture : state.textures) {
        if (texture && &texture->store() == depth) return true;
    }
    return false;
}

// Copies the depth-stencil's pixels into the texture the draw samples in its
// place, unless the copy already holds them. False when it cannot be made.
bool DeviceCore::copyDepthForSampling()
{
    // Relies on depthStencil being non-null, which bindFramebuffer ensures by calling this only
    // after depthTextureSampled returned true.
    Store& depth = depthStencil->store();
    const UINT level = depthStencil->level();
    const UINT width = depth.levelWidth(level), height = depth.levelHeight(level);
    // The copy is reused when it was made from the same store, level and depthWrites value, has
    // the same size, and the source is not marked dirty.
    if (depthCopySource == &depth && depthCopyLevel == level && depthCopyWrites == depthWrites && depthCopy &&
        depthCopy->width == width && depthCopy->height == height && !depth.dirty.load())
        return true;
    // A copy of the wrong format or size is replaced: its GL texture is queued for deletion, and a
    // single-level texture with no owner is made in its place.
    if (!depthCopy || depthCopy->format != depth.format || depthCopy->width != width || depthCopy->height != height) {
        if (depthCopy && depthCopy->gl) queueDeleteTexture(depthCopy->gl);
        depthCopy = makeStore(nullptr, D3DRTYPE_TEXTURE, width, height, 1, 1, D3DUSAGE_DEPTHSTENCIL, depth.format,
                              D3DPOOL_DEFAULT, false);
        // On failure the caller falls back to detaching the depth buffer.
        if (!depthCopy) return false;
    }
    const GLuint source = realise(depth);
    const GLuint copy = realise(*depthCopy);
    const GLenum attachment = depthAttachment(depthStencil);
    // The blit rebinds the framebuffers and turns off the scissor test, so these flags make the
    // next bindFramebuffer rebind drawFbo and the next applyRenderStates restore the scissor.
    drawFboBound = false;
    rasterStateValid = false;  // the blit needs the scissor test off
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo);
    // The read side takes the source's level and, through faceTarget, its cube face when there is
    // one; the copy always has a single 2D level.
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, attachment, faceTarget(depth, depthStencil->face()), source,
                           GLint(level));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, blitFbo);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, attachment, GL_TEXTURE_2D, copy, 0);
    glDisable(GL_SCISSOR_TEST);
    // Stencil is copied too when the format has it. GL only allows GL_NEAREST filtering for depth
    // and stencil blits.
    const GLbitfield mask = GL_DEPTH_BUFFER_BIT | (depth.info->stencil ? GL_STENCIL_BUFFER_BIT : 0);
    glBlitFramebuffer(0, 0, GLint(width), GLint(height), 0, 0, GLint(width), GLint(height), mask, GL_NEAREST);
    // Both helper framebuffers are emptied afterwards, so neither the copy nor the source stays
    // attached to them.
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, attachment, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, attachment, GL_TEXTURE_2D, 0, 0);
    // These are the keys the reuse check compares. The source's dirty flag is read but not cleared
    // here.
    depthCopySource = &depth;
    depthCopyLevel = level;
    depthCopyWrites = depthWrites;
    return true;
}

// Attachments, draw buffers and completeness change only when the bound
// surfaces do. A draw that samples the depth texture never reads it while it
// is attached: with neither depth nor stencil test it is taken off the
// framebuffer for that draw; otherwise the draw samples a copy of it and
// keeps its tests.
bool DeviceCore::bindFramebuffer(bool drawing)
{
    // Volume textures cannot be attached as a 2D layer; they yield an empty Attachment, which
    // leaves the slot unattached.
    const auto attachmentOf = [&](IDirect3DSurface9* surface) {
        Attachment a;
        if (!surface || surface->store().type == D3DRTYPE_VOLUMETEXTURE) return a;
        Store& store = surface->store();
        a.texture = realise(store);
        a.target = faceTarget(store, surface->face());
        a.level = GLint(surface->level());
        return a;
    };
    // Only draws check for sampling; other callers keep the depth buffer attached as usual.
    const bool sampled = drawing && depthTextureSampled();
    const DWORD* rs = state.renderStates;
    // Example: ZENABLE 0 and STENCILENABLE 0 detach the depth buffer and make no copy. With
    // ZENABLE 1 a copy is tried, and if it fails the buffer is detached anyway; applyRenderStates
    // then sees depthKind 0 and turns both tests off.
    depthDetached = sampled && !rs[D3DRS_ZENABLE] && !rs[D3DRS_STENCILENABLE];
    depthCopied = sampled && !depthDetached && copyDepthForSampling();
    if (sampled && !depthDetached && !depthCopied) depthDetached = true;
    // A rebind of drawFbo, as happens after a depth copy, counts as a change, so draw buffers and
    // completeness are checked again.
    bool changed = !drawFboBound;
    if (!drawFboBound) {
        glBindFramebuffer(GL_FRAMEBUFFER, drawFbo);
        drawFboBound = true;
    }
    for (GLenum i = 0; i < 4; ++i) {
        const Attachment wanted = attachmentOf(renderTargets[i]);
        if (wanted == attached[i]) continue;
        // Detaching passes texture name 0 with GL_TEXTURE_2D as the target.
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, wanted.texture ? wanted.target : GL_TEXTURE_2D,
                               wanted.texture, wanted.level);
        attached[i] = wanted;
        changed = true;
    }
    const Attachment wantedDepth = depthDetached ? Attachment{} : attachmentOf(depthStencil);
    if (!(wantedDepth == attached[4])) {
        // The combined point is cleared first, so switching between depth-only and depth-stencil
        // formats leaves no stale stencil attachment.
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
        if (wantedDepth.texture) {
            glFramebufferTexture2D(GL_FRAMEBUFFER, depthAttachment(depthStencil), wantedDepth.target, wantedDepth.texture,
                                   wantedDepth.level);
        }
        attached[4] = wantedDepth;
        changed = true;
    }
    if (changed) {
        GLenum buffers[4];
        // Only attached colour slots get a draw buffer; the rest get GL_NONE.
        for (GLenum i = 0; i < 4; ++i) buffers[i] = attached[i].texture ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
        glDrawBuffers(4, buffers);
        // Completeness is only queried after a change; otherwise the cached result is returned,
        // and false tells the caller the framebuffer is incomplete.
        drawFboComplete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    return drawFboComplete;
}

// --- render states ----------------------------------------------------------

void DeviceCore::applyRenderStates()
{
    const DWORD* rs = state.renderStates;
    const D3DVIEWPORT9& vp = state.viewport;
    // A depth texture taken off for this draw tests and writes nothing.
    const int depthKind = !depthStencil || depthDetached ? 0 : depthStencil->store().info->stencil ? 2 : 1;
    // Everything is skipped when the depth kind, the whole render-state array, the viewport and
    // the scissor all match what was last applied; a change to any single render state reapplies
    // the whole block.
    if (rasterStateValid && depthKind == appliedDepthKind &&
        std::memcmp(appliedRenderStates, rs, sizeof appliedRenderStates) == 0 &&
        std::memcmp(&appliedViewport, &vp, sizeof vp) == 0 &&
        std::memcmp(&appliedScissor, &state.scissor, sizeof state.scissor) == 0)
        return;
    rasterStateValid = true;
    appliedDepthKind = depthKind;
    std::memcpy(appliedRenderStates, rs, sizeof appliedRenderStates);
    appliedViewport = vp;
    appliedScissor = state.scissor;
    glViewport(GLint(vp.X), GLint(vp.Y), GLsizei(vp.Width), GLsizei(vp.Height));
    // MinZ and MaxZ go to glDepthRange unchanged.
    glDepthRange(vp.MinZ, vp.MaxZ);

    // The depth test is only turned on when a depth attachment is present.
    if (rs[D3DRS_ZENABLE] && depthKind != 0) glEnable(GL_DEPTH_TEST);
    else glDisable(GL_DEPTH_TEST);
    glDepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
    glDepthFunc(compareFunc(rs[D3DRS_ZFUNC]));

    // D3DCULL_CW culls GL front faces and D3DCULL_CCW back faces; D3DCULL_NONE and unknown values
    // turn culling off.
    switch (rs[D3DRS_CULLMODE]) {
    case D3DCULL_CW:
        glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT);
        break;
    case D3DCULL_CCW:
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        break;
    default: glDisable(GL_CULL_FACE); break;
    }
    const DWORD fill = rs[D3DRS_FILLMODE];
    glPolygonMode(GL_FRONT_AND_BACK, fill == D3DFILL_POINT ? GL_POINT : fill == D3DFILL_WIREFRAME ? GL_LINE : GL_FILL);

    // The blend functions and the constant colour are only set while blending is enabled.
    if (rs[D3DRS_ALPHABLENDENABLE]) {
        glEnable(GL_BLEND);
        if (rs[D3DRS_SEPARATEALPHABLENDENABLE]) {
            glBlendFuncSeparate(blendFactor(rs[D3DRS_SRCBLEND]), blendFactor(rs[D3DRS_DESTBLEND]),
                                blendFactor(rs[D3DRS_SRCBLENDALPHA]), blendFactor(rs[D3DRS_DESTBLENDALPHA]));
            glBlendEquationSeparate(blendOp(rs[D3DRS_BLENDOP]), blendOp(rs[D3DRS_BLENDOPALPHA]));
        } else {
            glBlendFunc(blendFactor(rs[D3DRS_SRCBLEND]), blendFactor(rs[D3DRS_DESTBLEND]));
            glBlendEquation(blendOp(rs[D3DRS_BLENDOP]));
        }
        float factor[4];
        colorToFloats(rs[D3DRS_BLENDFACTOR], factor);
        glBlendColor(factor[0], factor[1], factor[2], factor[3]);
    } else {
        glDisable(GL_BLEND);
    }
    // Each render target has its own write mask: bits 1, 2, 4 and 8 are red, green, blue and
    // alpha, so 0x7 writes colour but not alpha.
    const DWORD masks[4] = {rs[D3DRS_COLORWRITEENABLE], rs[D3DRS_COLORWRITEENABLE1], rs[D3DRS_COLORWRITEENABLE2],
                            rs[D3DRS_COLORWRITEENABLE3]};
    for (GLuint i = 0; i < 4; ++i) {
        glColorMaski(i, (masks[i] & 1) != 0, (masks[i] & 2) != 0, (masks[i] & 4) != 0, (masks[i] & 8) != 0);
    }

    // The stencil test needs an attachment that has stencil, which is depthKind 2.
    if (rs[D3DRS_STENCILENABLE] && depthKind == 2) {
        glEnable(GL_STENCIL_TEST);
        // The reference is cut to 8 bits, so a STENCILREF of 0x1FF becomes 0xFF.
        const GLint ref = GLint(rs[D3DRS_STENCILREF] & 0xFF);
        const GLuint mask = rs[D3DRS_STENCILMASK];
        glStencilFuncSeparate(GL_FRONT, compareFunc(rs[D3DRS_STENCILFUNC]), ref, mask);
        glStencilOpSeparate(GL_FRONT, stencilOp(rs[D3DRS_STENCILFAIL]), stencilOp(rs[D3DRS_STENCILZFAIL]),
                            stencilOp(rs[D3DRS_STENCILPASS]));
        // With two-sided mode, back faces use the CCW_ states; otherwise both faces share the
        // front settings.
        if (rs[D3DRS_TWOSIDEDSTENCILMODE]) {
            glStencilFuncSeparate(GL_BACK, compareFunc(rs[D3DRS_CCW_STENCILFUNC]), ref, mask);
            glStencilOpSeparate(GL_BACK, stencilOp(rs[D3DRS_CCW_STENCILFAIL]), stencilOp(rs[D3DRS_CCW_STENCILZFAIL]),
                                stencilOp(rs[D3DRS_CCW_STENCILPASS]));
        } else {
            glStencilFuncSeparate(GL_BACK, compareFunc(rs[D3DRS_STENCILFUNC]), ref, mask);
            glStencilOpSeparate(GL_BACK, stencilOp(rs[D3DRS_STENCILFAIL]), stencilOp(rs[D3DRS_STENCILZFAIL]),
                                stencilOp(rs[D3DRS_STENCILPASS]));
        }
        glStencilMask(rs[D3DRS_STENCILWRITEMASK]);
    } else {
        glDisable(GL_STENCIL_TEST);
    }

    if (rs[D3DRS_SCISSORTESTENABLE]) {
        glEnable(GL_SCISSOR_TEST);
        const RECT& r = state.scissor;
        // Width and height are clamped at 0, so an inverted rectangle gives an empty scissor
        // rather than a negative size.
        glScissor(r.left, r.top, std::max(0, r.right - r.left), std::max(0, r.bottom - r.top));
    } else {
        glDisable(GL_SCISSOR_TEST);
    }

    const float slope = floatFromBits(rs[D3DRS_SLOPESCALEDEPTHBIAS]);
    const float bias = floatFromBits(rs[D3DRS_DEPTHBIAS]);
    // Both biases are floats held as bits. The constant bias is scaled by 16777215 (2^24 − 1), so
    // a DEPTHBIAS of 0.0001 gives a units value of about 1677.7.
    if (slope != 0.0f || bias != 0.0f) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        glEnable(GL_POLYGON_OFFSET_LINE);
        glPolygonOffset(slope, bias * 16777215.0f);
    } else {
        glDisable(GL_POLYGON_OFFSET_FILL);
        glDisable(GL_POLYGON_OFFSET_LINE);
    }
    // Bit i of CLIPPLANEENABLE controls GL_CLIP_DISTANCE0 + i; for example, 0x5 turns on distances
    // 0 and 2.
    for (GLenum i = 0; i < 6; ++i) {
        if (rs[D3DRS_CLIPPLANEENABLE] & (1u << i)) glEnable(GL_CLIP_DISTANCE0 + i);
        else glDisable(GL_CLIP_DISTANCE0 + i);
    }
    // The point size is at least 1, so a state of 0.0 gives 1.0.
    glPointSize(std::max(1.0f, floatFromBits(rs[D3DRS_POINTSIZE])));
}


// --- textures and samplers --------------------------------------------------

void DeviceCore::applySamplers()
{
    for (GLuint stage = 0; stage < D3D_MAX_SAMPLERS; ++stage) {
        IDirect3DBaseTexture9* texture = state.textures[stage];
        TextureBinding& bound = boundTextures[stage];
        // A stage with no texture, or with one in the system-memory or scratch pool, gets nothing
        // bound. All three targets are cleared because the earlier texture could have been any
        // kind, and name 0 is recorded so later draws skip the stage.
        if (!texture || texture->store().pool == D3DPOOL_SYSTEMMEM || texture->store().pool == D3DPOOL_SCRATCH) {
            if (bound.valid && bound.name == 0) continue;
            setActiveUnit(stage);
            glBindTexture(GL_TEXTURE_2D, 0);
            glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
            glBindTexture(GL_TEXTURE_3D, 0);
            bound = {GL_TEXTURE_2D, 0, true};
            continue;
        }
        // While a depth copy is in use, a stage sampling the depth-stencil's texture reads the
        // copy instead.
        Store& store = depthCopied && &texture->store() == &depthStencil->store() ? *depthCopy : texture->store();
        const GLuint name = realise(store);
        // The stage is rebound when either the name or the target differs from the cache.
        if (!bound.valid || bound.name != name || bound.target != store.target()) {
            setActiveUnit(stage);
            glBindTexture(store.target(), name);
            bound = {store.target(), name, true};
        }
        // Called for every bound stage; it returns early by itself when nothing changed.
        applySamplerState(stage);
    }
}

// Each stage has a sampler object of its own, so a texture sampled on two
// stages with different states in one draw keeps them apart, and a texture
// that moves between stages changes no parameters. A stage's states go to
// its sampler only when they differ from what it last got.
void DeviceCore::applySamplerState(GLuint stage)
{
    const DWORD* ss = state.samplerStates[stage];
    if (stageSamplerValid[stage] && std::memcmp(stageSamplerStates[stage], ss, sizeof stageSamplerStates[stage]) == 0)
        return;
    stageSamplerValid[stage] = true;
    std::memcpy(stageSamplerStates[stage], ss, sizeof stageSamplerStates[stage]);
    const GLuint sampler = samplers[stage];
    // Anisotropy is only requested when either the min or the mag filter asks for it.
    const bool anisotropic = ss[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC || ss[D3DSAMP_MAGFILTER] == D3DTEXF_ANISOTROPIC;
    // LINEAR and every filter above it, such as ANISOTROPIC, count as linear. Example: MINFILTER
    // LINEAR with MIPFILTER POINT gives GL_LINEAR_MIPMAP_NEAREST; with MIPFILTER NONE it gives
    // plain GL_LINEAR, with no mipmapping.
    const bool linearMin = ss[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
    GLenum minFilter = linearMin ? GL_LINEAR : GL_NEAREST;
    if (ss[D3DSAMP_MIPFILTER] == D3DTEXF_POINT)
        minFilter = linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    else if (ss[D3DSAMP_MIPFILTER] >= D3DTEXF_LINEAR)
        minFilter = linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GLint(minFilter));
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, ss[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GLint(addressMode(ss[D3DSAMP_ADDRESSU])));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GLint(addressMode(ss[D3DSAMP_ADDRESSV])));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, GLint(addressMode(ss[D3DSAMP_ADDRESSW])));
    float border[4];
    colorToFloats(ss[D3DSAMP_BORDERCOLOR], border);
    glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
    // The LOD bias is a float stored as bits.
    glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, floatFromBits(ss[D3DSAMP_MIPMAPLODBIAS]));
    // Direct3D's MAXMIPLEVEL is the largest (most detailed) level used.
    glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, float(ss[D3DSAMP_MAXMIPLEVEL]));
    // A maxAnisotropy of 0 leaves the parameter unset. Otherwise the wanted value, at least 1 and
    // exactly 1 when not anisotropic, is capped: MAXANISOTROPY 16 with maxAnisotropy 8 gives 8.
    if (maxAnisotropy > 0.0f) {
        const float wanted = anisotropic ? float(std::max<DWORD>(1, ss[D3DSAMP_MAXANISOTROPY])) : 1.0f;
        glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY, std::min(wanted, maxAnisotropy));
    }
}

// --- vertex inputs ----------------------------------------------------------

void DeviceCore::invalidateVertexState()
{
    // Forces the next bindVertexInputs to reissue every attribute and constant; ~0u marks the
    // element buffer binding as unknown.
    vertexStateValid = false;
    boundElementBuffer = ~0u;
}

DeviceCore::ElementSpan DeviceCore::currentElements()
{
    // A vertex declaration takes precedence over the FVF.
    if (state.declaration) return {state.declaration->elements(), state.declaration->elementCount()};
    // FVF elements are converted once and cached until the FVF changes; the returned span points
    // into that cache.
    if (state.fvf != cachedFvf) {
        cachedFvfElements = elementsFromFvf(state.fvf);
        cachedFvf = state.fvf;
    }
    return {cachedFvfElements.data(), cachedFvfElements.size()};
}

// Whole vertices of the per-vertex streams' offsets that the draw can take as
// its first or base vertex: a ring of batches in one buffer, drawn at a new
// offset each time, then leaves the inputs as they were.
UINT DeviceCore::streamVertexShift(const Program& program, ElementSpan elements) const
{
    // Example: a stride of 32 with an offset of 96 gives 3 whole vertices, and the smallest such
    // count across the used streams is taken. Streams the program does not read, empty streams and
    // instance streams are ignored, and a stride of 0 gives 0.
    UINT shift = ~0u;
    for (const D3DVERTEXELEMENT9& element : elements) {
        if (element.Stream >= 8 || program.attribute(element.Usage, element.UsageIndex) < 0) continue;
        const DeviceState::Stream& stream = state.streams[element.Stream];
        if (!stream.buffer || (stream.frequency & D3DSTREAMSOURCE_INSTANCEDATA)) continue;
        shift = std::min(shift, stream.stride ? stream.offset / stream.stride : 0u);
    }
    // With no eligible stream the shift is 0; it is capped so it fits a signed 32-bit base vertex.
    return shift == ~0u ? 0 : std::min<UINT>(shift, 0x7FFFFFFF);
}

// The inputs the draw wants are worked out in full, then only those that
// differ from the last draw's are given to GL. vertexShift: whole vertices
// of the per-vertex streams' offsets that the draw adds to its first vertex.
bool DeviceCore::bindVertexInputs(const Program& program, ElementSpan elements, const void* userVertices,
                                  UINT userStride, UINT userVertexCount, size_t lastVertex, UINT instances,
                                  UINT vertexShift)
{
    // Each slot starts as a default AttributeState and is filled only when an element feeds it.
    AttributeState wanted[kMaxAttributes];
    // For user-pointer draws the whole vertex data is uploaded to streamVbo on every call, and
    // only stream 0 elements are used.
    if (userVertices) {
        glBindBuffer(GL_ARRAY_BUFFER, streamVbo);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(size_t(userStride) * userVertexCount), userVertices, GL_STREAM_DRAW);
    }
    for (const D3DVERTEXELEMENT9& element : elements) {
        const GLint location = program.attribute(element.Usage, element.UsageIndex);
        AttributeFormat format;
        // Elements are skipped when the program lacks the input, its location is at or beyond
        // attributeLimit, its type has no mapping, or its stream is out of range.
        if (location < 0 || location >= GLint(attributeLimit) || !attributeFormat(element.Type, &format) ||
            element.Stream >= 8)
            continue;
        AttributeState& input = wanted[location];
        size_t offset = element.Offset;
        if (userVertices) {
            if (element.Stream != 0) continue;
            input.buffer = streamVbo;
            input.stride = GLsizei(userStride);
        } else {
            const DeviceState::Stream& stream = state.streams[element.Stream];
            if (!stream.buffer) continue;
            offset += stream.offset;
            // For instance data the divisor is the low 30 bits of the frequency, at least 1;
            // INSTANCEDATA | 1 gives a divisor of 1.
            if (stream.frequency & D3DSTREAMSOURCE_INSTANCEDATA)
                input.divisor = std::max(1u, stream.frequency & 0x3FFFFFFF);
            // Vertex reads past the buffer's end are refused, never made.
            const size_t last = input.divisor ? (instances - 1) / input.divisor : lastVertex;
            // Example: offset 16, last index 99, stride 32 and 12 bytes end at 3196, which must
            // not exceed the buffer's size. Failing this check rejects the whole draw.
            if (offset + last * stream.stride + format.bytes > stream.buffer->store().cpu.size()) return false;
            const size_t readEnd = offset + last * stream.stride + format.bytes;
            // Per-vertex offsets drop vertexShift whole vertices, which the draw adds back as its
            // first or base vertex; offset 96 with stride 32 and shift 3 becomes 0. Because
            // streamVertexShift takes the minimum over the streams, the subtraction stays within
            // the offset.
            if (!input.divisor) offset -= size_t(vertexShift) * stream.stride;
            // realise is also given the end of the read range; a zero name fails the draw.
            input.buffer = realise(stream.buffer->store(), readEnd);
            if (input.buffer == 0) return false;
            input.stride = GLsizei(stream.stride);
        }
        input.enabled = true;
        input.size = format.size;
        input.type = format.type;
        input.normalized = format.normalized;
        input.offset = offset;
    }
    // Colour inputs the streams do not feed read white, like Direct3D's default colour.
    std::uint32_t white = 0;
    for (BYTE index = 0; index < 2; ++index) {
        const GLint location = program.attribute(D3DDECLUSAGE_COLOR, index);
        if (location >= 0 && location < GLint(attributeLimit) && !wanted[location].enabled) white |= 1u << location;
    }
    for (GLuint i = 0; i < attributeLimit; ++i) {
        const AttributeState& want = wanted[i];
        AttributeState& have = attributeStates[i];
        // Once the cache is valid, slots that match it are left untouched.
        if (vertexStateValid && want == have) continue;
        if (want.enabled) {
            // An attribute takes whichever buffer is bound to GL_ARRAY_BUFFER at the pointer call;
            // the byte offset is passed as a pointer, as GL's buffer-offset convention requires.
            glBindBuffer(GL_ARRAY_BUFFER, want.buffer);
            glVertexAttribPointer(i, want.size, want.type, want.normalized, want.stride,
                                  reinterpret_cast<const void*>(want.offset));
            // Arrays are only enabled or disabled when their state flips, or on the first call
            // after an invalidation.
            if (!vertexStateValid || !have.enabled) glEnableVertexAttribArray(i);
        } else if (!vertexStateValid || have.enabled) {
            glDisableVertexAttribArray(i);
        }
        // A divisor of 0 advances the attribute once per vertex.
        if (!vertexStateValid || want.divisor != have.divisor) glVertexAttribDivisor(i, want.divisor);
        have = want;
    }
    // Inputs without an array read their constant: white or Direct3D's 0, 0, 0, 1.
    const std::uint32_t whiteChanged = vertexStateValid ? white ^ whiteAttributes : ~0u;
    for (GLuint i = 0; i < attributeLimit; ++i) {
        if (!(whiteChanged & (1u << i))) continue;
        const float value = (white & (1u << i)) ? 1.0f : 0.0f;
        glVertexAttrib4f(i, value, value, value, 1.0f);
    }
    // Kept so the next call can tell which constants changed.
    whiteAttributes = white;
    vertexStateValid = true;
    return true;
}

}  // namespace d3d9::detail
