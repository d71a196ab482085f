// The resting device state every drawer may rely on between draws, and the scoped helper with
// which a drawer sets what it needs and hands the device back at rest.
#pragma once

#include <cstdint>
#include <iterator>

#include "device/Device.h"

namespace zel {

struct RenderStateValue {
    RenderState state;
    uint32_t value;
};

struct StageStateValue {
    uint32_t stage;
    TextureStageState state;
    uint32_t value;
};

// Where they differ from the device's own defaults: no culling (the scene's polygons are drawn
// from both sides), no lighting (vertices come lit), a depth test, linear filtering, and stage 0
// taking its colour from texture times vertex and its alpha from the vertex.
inline constexpr RenderStateValue kRestingRenderStates[] = {
    {RenderState::CullMode, kCullNone},
    {RenderState::Lighting, 0},
    {RenderState::ZEnable, kDepthTrue},
    {RenderState::ZWriteEnable, 1},
    {RenderState::ZFunc, kCmpLessEqual},
    {RenderState::AlphaBlendEnable, 0},
    {RenderState::AlphaTestEnable, 0},
    {RenderState::FogEnable, 0},
    {RenderState::FillMode, kFillSolid},
    {RenderState::StencilEnable, 0},
    {RenderState::Clipping, 1},
    {RenderState::EdgeAntialias, 0},
    {RenderState::ClipPlaneEnable, 0},
    {RenderState::VertexBlend, kVertexBlendDisable},
    {RenderState::IndexedVertexBlendEnable, 0},
};

inline constexpr StageStateValue kRestingStageStates[] = {
    {0, TextureStageState::ColorOp, kOpModulate},
    {0, TextureStageState::ColorArg1, kArgTexture},
    {0, TextureStageState::ColorArg2, kArgDiffuse},
    {0, TextureStageState::AlphaOp, kOpSelectArg1},
    {0, TextureStageState::AlphaArg1, kArgDiffuse},
    {0, TextureStageState::MinFilter, kFilterLinear},
    {0, TextureStageState::MagFilter, kFilterLinear},
    {0, TextureStageState::MipFilter, kFilterNone},
    {0, TextureStageState::AddressU, kAddressWrap},
    {0, TextureStageState::AddressV, kAddressWrap},
    {0, TextureStageState::TexCoordIndex, 0},
    {0, TextureStageState::TextureTransformFlags, kTextureTransformDisable},
    {1, TextureStageState::ColorOp, kOpDisable},
    {1, TextureStageState::AlphaOp, kOpDisable},
};

// At rest no texture is bound and the vertex format is the batches' screen vertex.
constexpr uint32_t kRestingVertexFormat = kFvfScreenVertex;

// States that only count while another is on (the blend factors with blending, the fog colour
// with fog, the alpha test's reference and function with the test, stage 0's second alpha
// argument with a modulating alpha stage). Whoever turns the switch on sets them; they have no
// resting value and are left as they were set.
inline constexpr RenderState kSwitchedRenderStates[] = {
    RenderState::SrcBlend, RenderState::DestBlend, RenderState::FogColor,
    RenderState::AlphaRef, RenderState::AlphaFunc,
};
struct StageStateKey {
    uint32_t stage;
    TextureStageState state;
};
inline constexpr StageStateKey kSwitchedStageStates[] = {{0, TextureStageState::AlphaArg2}};

// Sets the whole resting state: at start-up, and in tests and benchmarks that draw on a device
// of their own.
void applyRestingStates(Device& device);

// Sets states for one drawer and, when it leaves scope, puts every resting state it set back to
// its resting value, in the order they were first set. Switched states are set and left.
// Setting a state that is in neither table is a mistake: it would never come back.
class DrawingStates {
public:
    explicit DrawingStates(Device& device) : device_(device) {}
    DrawingStates(const DrawingStates&) = delete;
    DrawingStates& operator=(const DrawingStates&) = delete;
    ~DrawingStates();

    DrawingStates& set(RenderState state, uint32_t value);
    DrawingStates& set(uint32_t stage, TextureStageState state, uint32_t value);
    // For a drawer inside another that holds state at held (the scene's fog around a flare):
    // sets value, and held comes back instead of the resting value.
    DrawingStates& setWithin(RenderState state, uint32_t value, uint32_t held);
    DrawingStates& texture(Texture* texture);
    DrawingStates& vertexFormat(uint32_t fvf);
    // Laid over the frame (pictures, fades, cross-fades, flares): no depth test or writes, the
    // source weighted by its alpha and the target by destBlend.
    DrawingStates& overlay(uint32_t destBlend);

private:
    static constexpr int kMaxRestores =
        int(std::size(kRestingRenderStates) + std::size(kRestingStageStates)) + 2;
    enum class Kind : uint8_t { Render, Stage, Texture, VertexFormat };
    struct Restore {
        Kind kind;
        uint32_t stage, state, value;
    };
    void remember(Kind kind, uint32_t stage, uint32_t state, uint32_t value);

    Device& device_;
    Restore restores_[kMaxRestores];
    int count_ = 0;
};

}  // namespace zel
