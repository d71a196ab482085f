// The resting-state lookups and the scoped restore.
#include "clip/DrawingStates.h"

#include <cassert>

namespace zel {

namespace {

// Searches the table from the front. When it returns false, out is left as it was, so callers must
// go by the return value.
bool restingValue(RenderState state, uint32_t& out) {
    for (const RenderStateValue& r : kRestingRenderStates)
        if (r.state == state) {
            out = r.value;
            return true;
        }
    return false;
}

// Stage and state must both match: ColorOp rests at kOpModulate on stage 0 but at kOpDisable on
// stage 1.
bool restingValue(uint32_t stage, TextureStageState state, uint32_t& out) {
    for (const StageStateValue& r : kRestingStageStates)
        if (r.stage == stage && r.state == state) {
            out = r.value;
            return true;
        }
    return false;
}

// Called only inside assert, hence maybe_unused: with NDEBUG defined the calls vanish and nothing
// uses it.
[[maybe_unused]] bool switched(RenderState state) {
    for (RenderState s : kSwitchedRenderStates)
        if (s == state) return true;
    return false;
}

[[maybe_unused]] bool switched(uint32_t stage, TextureStageState state) {
    for (const StageStateKey& s : kSwitchedStageStates)
        if (s.stage == stage && s.state == state) return true;
    return false;
}

}  // namespace

// Switched states are not written here, so the blend factors, for one, stay whatever they were.
void applyRestingStates(Device& device) {
    for (const RenderStateValue& r : kRestingRenderStates) device.setRenderState(r.state, r.value);
    for (const StageStateValue& r : kRestingStageStates)
        device.setTextureStageState(r.stage, r.state, r.value);
    device.setTexture(0, nullptr);
    device.setVertexShader(kRestingVertexFormat);
}

DrawingStates::~DrawingStates() {
    for (int i = 0; i < count_; ++i) {
        const Restore& r = restores_[i];
        switch (r.kind) {
            case Kind::Render:
                device_.setRenderState(RenderState(r.state), r.value);
                break;
            case Kind::Stage:
                device_.setTextureStageState(r.stage, TextureStageState(r.state), r.value);
                break;
            case Kind::Texture:
                device_.setTexture(0, nullptr);
                break;
            case Kind::VertexFormat:
                device_.setVertexShader(kRestingVertexFormat);
                break;
        }
    }
}

void DrawingStates::remember(Kind kind, uint32_t stage, uint32_t state, uint32_t value) {
    // The first entry for a state wins. After set(FogEnable, 1), a setWithin on FogEnable still
    // reaches the device, but its held value is not recorded and the resting 0 comes back.
    for (int i = 0; i < count_; ++i) {
        const Restore& r = restores_[i];
        if (r.kind == kind && r.stage == stage && r.state == state) return;
    }
    // One entry per state is what makes 31 slots enough: 15 render states, 14 stage states, the
    // texture and the vertex format. That count assumes setWithin is given states from the resting
    // table.
    assert(count_ < kMaxRestores);
    restores_[count_++] = {kind, stage, state, value};
}

DrawingStates& DrawingStates::set(RenderState state, uint32_t value) {
    device_.setRenderState(state, value);
    uint32_t rest = 0;
    // The restore value comes from the table and is never read back from the device, so this
    // relies on the device being at rest beforehand.
    if (restingValue(state, rest))
        remember(Kind::Render, 0, uint32_t(state), rest);
    else
        assert(switched(state) && "a state without a resting value");
    return *this;
}

DrawingStates& DrawingStates::set(uint32_t stage, TextureStageState state, uint32_t value) {
    device_.setTextureStageState(stage, state, value);
    uint32_t rest = 0;
    if (restingValue(stage, state, rest))
        remember(Kind::Stage, stage, uint32_t(state), rest);
    else
        assert(switched(stage, state) && "a stage state without a resting value");
    return *this;
}

// No table is consulted, so even a switched state such as FogColor is put back when given here.
// The caller must pass the value the outer drawer really set.
DrawingStates& DrawingStates::setWithin(RenderState state, uint32_t value, uint32_t held) {
    device_.setRenderState(state, value);
    remember(Kind::Render, 0, uint32_t(state), held);
    return *this;
}

DrawingStates& DrawingStates::texture(Texture* texture) {
    device_.setTexture(0, texture);
    // The zeros only form the key that keeps repeated calls to one entry; the destructor binds
    // null regardless.
    remember(Kind::Texture, 0, 0, 0);
    return *this;
}

DrawingStates& DrawingStates::vertexFormat(uint32_t fvf) {
    device_.setVertexShader(fvf);
    remember(Kind::VertexFormat, 0, 0, 0);
    return *this;
}

// Leaves three entries to restore; the two blend factors are switched states and stay set
// afterwards.
DrawingStates& DrawingStates::overlay(uint32_t destBlend) {
    return set(RenderState::ZEnable, kDepthFalse)
        .set(RenderState::ZWriteEnable, 0)
        .set(RenderState::AlphaBlendEnable, 1)
        .set(RenderState::SrcBlend, kBlendSrcAlpha)
        .set(RenderState::DestBlend, destBlend);
}

}  // namespace zel
