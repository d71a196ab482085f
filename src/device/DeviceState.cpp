// The software Device's fixed-function state: render and texture-stage states, textures,
// state blocks, and the kernels' view of them (resolved once after each change).
#include <algorithm>

#include "device/SoftwareDeviceImpl.h"

namespace zel {

namespace {

// Reduces one stage operation to a Combine and two flags telling whether each argument is the
// texture. Only the low four bits of an argument count, so 0x12 still reads as kArgTexture (2),
// and any other argument leaves its flag false. An operation number not listed takes the disabled
// path. There tex2 may stay true, which does no harm because Combine::Arg1 never looks at the
// second argument.
void resolveStage(uint32_t op, uint32_t arg1, uint32_t arg2, Combine& combine, bool& tex1,
                  bool& tex2) {
    tex1 = (arg1 & 0xF) == kArgTexture;
    tex2 = (arg2 & 0xF) == kArgTexture;
    switch (op) {
        case kOpSelectArg1: combine = Combine::Arg1; break;
        case kOpSelectArg2: combine = Combine::Arg2; break;
        case kOpModulate: combine = Combine::Modulate; break;
        default:  // disabled: the diffuse colour passes through
            combine = Combine::Arg1;
            tex1 = false;
            break;
    }
}

}  // namespace

Result SoftwareDevice::setRenderState(RenderState state, uint32_t value) {
    const uint32_t i = uint32_t(state);
    if (i >= kRenderStateCount) return kInvalidCall;
    // While a block is being recorded the value goes only into the block, so getRenderState keeps
    // answering with the device's own value.
    if (recording_) {
        recording_->renderStates[i] = value;
    } else if (renderStates_[i] != value) {
        // An equal value is dropped before stateChanged(), so setting the same state again does
        // not make the next draw resolve everything anew.
        renderStates_[i] = value;
        stateChanged();
    }
    return kOk;
}

Result SoftwareDevice::getRenderState(RenderState state, uint32_t& out) {
    const uint32_t i = uint32_t(state);
    if (i >= kRenderStateCount) return kInvalidCall;
    out = renderStates_[i];
    return kOk;
}

Result SoftwareDevice::setTextureStageState(uint32_t stage, TextureStageState state, uint32_t value) {
    const uint32_t i = uint32_t(state);
    if (stage >= kTextureStageCount || i >= kTextureStageStateCount) return kInvalidCall;
    if (recording_) {
        // The key is the pair of stage and state number; capture and apply use key.first and
        // key.second to index stageStates_ in the same order.
        recording_->stageStates[{stage, i}] = value;
    } else if (stageStates_[stage][i] != value) {
        stageStates_[stage][i] = value;
        stateChanged();
    }
    return kOk;
}

Result SoftwareDevice::getTextureStageState(uint32_t stage, TextureStageState state, uint32_t& out) {
    const uint32_t i = uint32_t(state);
    if (stage >= kTextureStageCount || i >= kTextureStageStateCount) return kInvalidCall;
    out = stageStates_[stage][i];
    return kOk;
}

Result SoftwareDevice::setTexture(uint32_t stage, Texture* texture) {
    if (stage >= kTextureStageCount) return kInvalidCall;
    // Null is allowed and unbinds the stage. A texture of another class is refused here, and
    // applyStateBlock relies on that for its static_cast.
    auto* t = texture ? dynamic_cast<SoftTexture*>(texture) : nullptr;
    if (texture && !t) return kInvalidCall;
    if (recording_) {
        // The flag tells a recorded null texture, which apply must unbind, from a stage the block
        // never touched.
        recording_->hasTexture[stage] = true;
        recording_->textures[stage] = Ref<Texture>::share(texture);
    } else if (textures_[stage].get() != t) {
        textures_[stage] = Ref<SoftTexture>::share(t);
        stateChanged();
    }
    return kOk;
}

Result SoftwareDevice::setVertexShader(uint32_t fvf) {
    if (recording_) {
        recording_->hasFvf = true;
        recording_->fvf = fvf;
    } else {
        // No stateChanged() here: resolve() does not read the vertex format, and drawPrimitive
        // works out the layout again for each draw.
        fvf_ = fvf;
    }
    return kOk;
}

Result SoftwareDevice::setStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t stride) {
    if (stream != 0) return kInvalidCall;
    auto* b = buffer ? dynamic_cast<SoftVertexBuffer*>(buffer) : nullptr;
    if (buffer && !b) return kInvalidCall;
    stream_ = Ref<SoftVertexBuffer>::share(b);
    // The stride is not checked yet because the vertex format may still change; drawPrimitive
    // compares the two.
    stride_ = stride;
    return kOk;
}

// Recording only collects the states set; the device's own state stays as it was.
Result SoftwareDevice::beginStateBlock() {
    if (recording_) return kInvalidCall;
    recording_ = std::make_unique<StateBlock>();
    return kOk;
}

Result SoftwareDevice::endStateBlock(uint32_t& token) {
    token = 0;
    if (!recording_) return kInvalidCall;
    // Moving recording_ into the map leaves it null, which is what ends the recording and sends
    // the setters back to the device's state.
    token = nextToken_++;
    blocks_[token] = std::move(recording_);
    return kOk;
}

Result SoftwareDevice::captureStateBlock(uint32_t token) {
    auto it = blocks_.find(token);
    if (it == blocks_.end() || recording_) return kInvalidCall;
    StateBlock& b = *it->second;
    // The bindings are references, so the values are refreshed in place. The set of states in the
    // block stays as it was recorded.
    for (auto& [state, value] : b.renderStates) value = renderStates_[state];
    for (auto& [key, value] : b.stageStates) value = stageStates_[key.first][key.second];
    for (uint32_t s = 0; s < kTextureStageCount; ++s)
        if (b.hasTexture[s]) b.textures[s] = Ref<Texture>(textures_[s]);
    if (b.hasFvf) b.fvf = fvf_;
    return kOk;
}

Result SoftwareDevice::applyStateBlock(uint32_t token) {
    auto it = blocks_.find(token);
    if (it == blocks_.end() || recording_) return kInvalidCall;
    const StateBlock& b = *it->second;
    // The arrays are written directly, without range checks, because the setters refused bad
    // indices before anything entered the block.
    for (auto& [state, value] : b.renderStates) renderStates_[state] = value;
    for (auto& [key, value] : b.stageStates) stageStates_[key.first][key.second] = value;
    for (uint32_t s = 0; s < kTextureStageCount; ++s)
        if (b.hasTexture[s])
            textures_[s] = Ref<SoftTexture>::share(static_cast<SoftTexture*>(b.textures[s].get()));
    if (b.hasFvf) fvf_ = b.fvf;
    // The setters were bypassed, so the change is announced here, once for the whole block and
    // even if no value differed.
    stateChanged();
    return kOk;
}

Result SoftwareDevice::deleteStateBlock(uint32_t token) {
    return blocks_.erase(token) ? kOk : kInvalidCall;
}

// ---- the kernels' view ----

void SoftwareDevice::resolve(DrawState& s) const {
    // Expects a freshly constructed DrawState and a colour target that is set. The depth and
    // texture fields are written only when they apply, so values left from an earlier state would
    // survive.
    SoftSurface* c = colourTarget_.get();
    s.colour = c->bits();
    s.colourPitch = c->pitch();
    s.colourFormat = c->format();
    s.width = c->width();
    s.height = c->height();

    const uint32_t* rs = renderStates_;
    SoftSurface* d = depthTarget_.get();
    // With no depth surface, or with ZEnable off, the depth fields keep their defaults, and
    // ZWriteEnable and ZFunc are not consulted.
    if (d && rs[uint32_t(RenderState::ZEnable)] != kDepthFalse) {
        s.depth = d->bits();
        s.depthPitch = d->pitch();
        s.depthFormat = d->format();
        s.depthWrite = rs[uint32_t(RenderState::ZWriteEnable)] != 0;
        s.depthFunc = rs[uint32_t(RenderState::ZFunc)];
    }

    const uint32_t* ts = stageStates_[0];
    const uint32_t colourOp = ts[uint32_t(TextureStageState::ColorOp)];
    resolveStage(colourOp, ts[uint32_t(TextureStageState::ColorArg1)],
                 ts[uint32_t(TextureStageState::ColorArg2)], s.colourCombine, s.colourArg1Tex,
                 s.colourArg2Tex);
    // A disabled colour operation switches the whole stage off, alpha included.
    resolveStage(colourOp == kOpDisable ? uint32_t(kOpDisable) : ts[uint32_t(TextureStageState::AlphaOp)],
                 ts[uint32_t(TextureStageState::AlphaArg1)], ts[uint32_t(TextureStageState::AlphaArg2)],
                 s.alphaCombine, s.alphaArg1Tex, s.alphaArg2Tex);
    // Tells whether an operation really looks at a texture argument. With SelectArg2, a texture
    // first argument and a diffuse second one, the flags are true and false and the answer is
    // false, so no texture is set up for nothing.
    auto reads = [](Combine op, bool t1, bool t2) {
        return op == Combine::Arg1 ? t1 : op == Combine::Arg2 ? t2 : (t1 || t2);
    };
    const bool readsTexture = reads(s.colourCombine, s.colourArg1Tex, s.colourArg2Tex) ||
                              reads(s.alphaCombine, s.alphaArg1Tex, s.alphaArg2Tex);
    // Only level 0 reaches the kernels; further levels and the MipFilter state play no part here.
    SoftSurface* level0 = textures_[0] ? textures_[0]->level(0) : nullptr;
    if (readsTexture && level0) {
        s.tex = level0->texelView();
        // A view without texels turns sampling off, and the draw goes on without the texture.
        s.sampleTexture = s.tex.texels != nullptr;
        // The magnification filter alone decides; MinFilter is not read.
        s.linear = ts[uint32_t(TextureStageState::MagFilter)] == kFilterLinear;
        s.addressU = ts[uint32_t(TextureStageState::AddressU)];
        s.addressV = ts[uint32_t(TextureStageState::AddressV)];
    }

    s.fog = rs[uint32_t(RenderState::FogEnable)] != 0;
    s.fogColour = rs[uint32_t(RenderState::FogColor)];
    s.alphaTest = rs[uint32_t(RenderState::AlphaTestEnable)] != 0;
    s.alphaFunc = rs[uint32_t(RenderState::AlphaFunc)];
    // Only the low eight bits are kept, so the reference stays within 0 to 255, the range of an
    // alpha value.
    s.alphaRef = rs[uint32_t(RenderState::AlphaRef)] & 255u;
    s.blend = rs[uint32_t(RenderState::AlphaBlendEnable)] != 0;
    s.srcBlend = rs[uint32_t(RenderState::SrcBlend)];
    s.destBlend = rs[uint32_t(RenderState::DestBlend)];
    // Comes last, when the fields above have their final values.
    prepareDrawState(s);
}


}  // namespace zel
