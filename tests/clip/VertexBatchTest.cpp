// Vertex batches: create, the three flushes and release, with their edge cases, on a device
// that records calls and on the software device itself.
#include <gtest/gtest.h>

#include "RecordingDevice.h"
#include "device/SoftwareDevice.h"
#include "clip/VertexBatch.h"

namespace zel::test {
namespace {

// Counts every call a batch may make; lock failures can be switched on.
class CountingDevice : public RecordingDevice {
public:
    using RecordingDevice::RecordingDevice;
    // Counts the four calls overridden below. Tests compare it before and after a step to show
    // that the step did not reach the device.
    int calls = 0;
    // Hides the base class's field of the same name; setVertexShader sets both.
    uint32_t fvf = 0;
    bool failCreate = false;
    Result createVertexBuffer(uint32_t bytes, uint32_t usage, uint32_t f, Pool pool,
                              Ref<VertexBuffer>& out) override {
        ++calls;
        created = {bytes, usage, f, pool};
        // Comes after the request has been counted and noted, and leaves out untouched.
        if (failCreate) return kOutOfMemory;
        return RecordingDevice::createVertexBuffer(bytes, usage, f, pool, out);
    }
    Result setVertexShader(uint32_t f) override {
        ++calls;
        fvf = f;
        return RecordingDevice::setVertexShader(f);
    }
    Result setStreamSource(uint32_t s, VertexBuffer* b, uint32_t stride) override {
        ++calls;
        // Noted in order with null included, so a bind followed by an unbind shows as two entries.
        streams.emplace_back(b, stride);
        return RecordingDevice::setStreamSource(s, b, stride);
    }
    Result drawPrimitive(PrimitiveType t, uint32_t start, uint32_t n) override {
        ++calls;
        // The base class locks the bound buffer here to copy its vertices. That goes to the
        // buffer, not the device, so it does not add to calls.
        return RecordingDevice::drawPrimitive(t, start, n);
    }
    struct {
        uint32_t bytes, usage, fvf;
        Pool pool;
    } created{};
    std::vector<std::pair<VertexBuffer*, uint32_t>> streams;
};

// Locks fail once `locksLeft` reaches 0.
class FlakyBuffer final : public VertexBuffer {
public:
    explicit FlakyBuffer(int locksLeft) : data_(64), locksLeft_(locksLeft) {}
    uint32_t size() const override { return uint32_t(data_.size() * 32); }
    Result lock(uint32_t, uint32_t, void** out, uint32_t) override {
        // The count is tested before it goes down: with 1, the first lock sees 1 and succeeds, and
        // the second sees 0 and fails. A failure leaves out as it was.
        if (locksLeft_-- <= 0) return kFail;
        *out = data_.data();
        ++locked;
        return kOk;
    }
    Result unlock() override {
        --locked;
        return kOk;
    }
    // Successful locks minus unlocks. 0 at the end means they were paired; below 0 means an unlock
    // too many.
    int locked = 0;

private:
    std::vector<ScreenVertex> data_;
    int locksLeft_;
};

TEST(VertexBatchTest, CreateLocksABufferAndSelectsTheFormat) {
    CountingDevice d;
    VertexBatch b;
    b.capacity = 12000;
    ASSERT_TRUE(b.create(d));
    EXPECT_EQ(12000u * 32u, d.created.bytes);
    EXPECT_EQ(0u, d.created.usage);
    EXPECT_EQ(kFvfScreenVertex, d.created.fvf);
    EXPECT_EQ(Pool::Default, d.created.pool);
    EXPECT_EQ(kFvfScreenVertex, d.fvf);
    ASSERT_TRUE(b.writable());
    // The cast holds because a device without an inner one makes its buffers as ArrayVertexBuffer.
    // The buffer has to be locked already, since producers write without locking.
    EXPECT_TRUE(static_cast<ArrayVertexBuffer*>(b.vertexBuffer.get())->locked());
    EXPECT_EQ(static_cast<ArrayVertexBuffer*>(b.vertexBuffer.get())->data(), b.vertices);
    b.release();
}

TEST(VertexBatchTest, CreateFailuresLeaveNothingWritable) {
    CountingDevice d;
    d.failCreate = true;
    VertexBatch b;
    b.capacity = 100;
    EXPECT_FALSE(b.create(d));
    EXPECT_FALSE(b.writable());
    VertexBatch none;  // capacity 0: nothing to create
    EXPECT_FALSE(none.create(d));
    EXPECT_FALSE(none.writable());
    // Releasing a batch that never got a buffer has to work as well.
    b.release();
}

// count is the number of vertices written, primitives the number the draw must ask for.
struct FlushCase {
    const char* name;
    PrimitiveType type;
    int32_t count;
    uint32_t primitives;
};

class FlushTest : public ::testing::TestWithParam<FlushCase> {};

// One draw of the whole primitives written, from vertex 0; the count stays for the caller to
// zero, and the same memory is locked again.
TEST_P(FlushTest, DrawsWholePrimitives) {
    const FlushCase& c = GetParam();
    CountingDevice d;
    VertexBatch b;
    b.capacity = 12000;
    ASSERT_TRUE(b.create(d));
    // Kept to check after the flush that the batch still writes to the same place.
    ScreenVertex* memory = b.vertices;
    // Each vertex carries its index in x, so x = 0 in the first recorded vertex shows that the
    // draw began at the start of the buffer.
    for (int32_t i = 0; i < c.count; ++i) b.vertices[i].x = float(i);
    b.count = c.count;
    // Picks the flush that belongs to the case's primitive type.
    const bool ok = c.type == PrimitiveType::TriangleList ? b.flushTriangles(d)
                    : c.type == PrimitiveType::LineList   ? b.flushLines(d)
                                                          : b.flushPoints(d);
    EXPECT_TRUE(ok);
    ASSERT_EQ(1u, d.draws.size());
    EXPECT_EQ(c.type, d.draws[0].type);
    EXPECT_EQ(c.primitives, d.draws[0].primitives);
    if (!d.draws[0].vertices.empty()) {
        EXPECT_EQ(0.0f, d.draws[0].vertices[0].x);
    }
    ASSERT_EQ(2u, d.streams.size());  // bound with stride 32, then unbound
    EXPECT_EQ(b.vertexBuffer.get(), d.streams[0].first);
    EXPECT_EQ(32u, d.streams[0].second);
    EXPECT_EQ(nullptr, d.streams[1].first);
    EXPECT_EQ(c.count, b.count);
    EXPECT_EQ(memory, b.vertices);
    // The buffer was unlocked for the draw, so this shows that the flush locked it again.
    EXPECT_TRUE(static_cast<ArrayVertexBuffer*>(b.vertexBuffer.get())->locked());
    b.release();
}

// 11997 and 11998 are the counts at which the triangle and line clippers flush a batch of 12000.
// The truncating cases leave one vertex over: 7 / 3 = 2 and 5 / 2 = 2. The lambda names each test
// after its case, so the names must be unique and hold only characters GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(, FlushTest,
    ::testing::Values(FlushCase{"fullTriangleDraw", PrimitiveType::TriangleList, 11997, 3999},
                      FlushCase{"fullLineDraw", PrimitiveType::LineList, 11998, 5999},
                      FlushCase{"trianglesTruncate", PrimitiveType::TriangleList, 7, 2},
                      FlushCase{"linesTruncate", PrimitiveType::LineList, 5, 2},
                      FlushCase{"onePoint", PrimitiveType::PointList, 1, 1}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(VertexBatchTest, EmptyFlushTouchesNothing) {
    CountingDevice d;
    VertexBatch b;
    b.capacity = 30;
    ASSERT_TRUE(b.create(d));
    // Taken after create, which makes device calls of its own.
    const int before = d.calls;
    EXPECT_TRUE(b.flushTriangles(d));
    EXPECT_TRUE(b.flushLines(d));
    EXPECT_TRUE(b.flushPoints(d));
    // An empty flush counts as success, but returns before it binds or draws.
    EXPECT_EQ(before, d.calls);
    EXPECT_TRUE(d.draws.empty());
    b.release();
}

TEST(VertexBatchTest, FlushWithoutZeroingDrawsTheSameAgain) {
    CountingDevice d;
    VertexBatch b;
    b.capacity = 30;
    ASSERT_TRUE(b.create(d));
    b.vertices[0].x = 5;
    b.vertices[1].x = 6;
    b.count = 2;
    // The count is not zeroed in between, so the second flush sends the same two vertices again. A
    // caller that wants to start afresh has to set the count to 0 itself.
    b.flushLines(d);
    b.flushLines(d);
    ASSERT_EQ(2u, d.draws.size());
    EXPECT_EQ(6.0f, d.draws[1].vertices[1].x);
    b.release();
}

// When the buffer cannot be locked again the batch holds no array: nothing can be written,
// and later flushes make no device call.
TEST(VertexBatchTest, FailedRelockLeavesNoArray) {
    CountingDevice d;
    VertexBatch b;
    b.capacity = 64;
    // Allows exactly one lock, which the test uses up below in place of create(). The flush then
    // unlocks, draws and fails to lock again.
    auto* buffer = new FlakyBuffer(1);
    b.vertexBuffer = Ref<VertexBuffer>(buffer);
    // A second reference, as release() drops the batch's own and the lock balance is read after
    // that.
    const Ref<VertexBuffer> keep = b.vertexBuffer;  // to look at it after release
    void* p = nullptr;
    ASSERT_EQ(kOk, buffer->lock(0, 0, &p, 0));
    b.vertices = static_cast<ScreenVertex*>(p);
    b.count = 3;
    EXPECT_FALSE(b.flushTriangles(d));
    EXPECT_EQ(1u, d.draws.size());  // the draw itself went out
    EXPECT_FALSE(b.writable());
    const int before = d.calls;
    // Set to a count worth drawing, so that the next flush is stopped by the lack of an array and
    // not by being empty.
    b.count = 3;
    EXPECT_FALSE(b.flushTriangles(d));
    EXPECT_EQ(before, d.calls);
    b.release();
    // One lock and one unlock, both before the release. Had release() unlocked a buffer that was
    // not locked, this would be -1.
    EXPECT_EQ(0, buffer->locked);
}

TEST(VertexBatchTest, CountOutsideTheBufferDrawsNothing) {
    CountingDevice d;
    VertexBatch b;
    b.capacity = 30;
    ASSERT_TRUE(b.create(d));
    // One past the capacity, and below zero. Dividing alone would stop neither: 31 / 3 = 10
    // triangles would fit in the buffer, and -3 / 3 = -1 would turn into a huge number as an
    // unsigned count.
    for (int32_t count : {31, -3}) {
        b.count = count;
        EXPECT_FALSE(b.flushTriangles(d));
    }
    EXPECT_TRUE(d.draws.empty());
    b.release();
}

TEST(VertexBatchTest, ReleaseUnlocksAndDropsTheBuffer) {
    SoftwareDeviceConfig c;
    c.width = c.height = 4;
    c.threads = 1;
    auto device = createSoftwareDevice(c);
    VertexBatch b;
    b.capacity = 12;
    ASSERT_TRUE(b.create(*device));
    b.release();
    EXPECT_FALSE(b.vertexBuffer);
    EXPECT_FALSE(b.writable());
    // The first release cleared the buffer and the array, so the second finds nothing to unlock.
    b.release();  // twice is harmless
}

// On the software device: what producers write shows on screen after a flush.
TEST(VertexBatchTest, FlushedTrianglesReachThePixels) {
    SoftwareDeviceConfig c;
    c.width = c.height = 4;
    c.threads = 1;
    auto device = createSoftwareDevice(c);
    // Culling and the depth test are off, so neither the winding nor the z of 0.5 can keep the
    // triangle from showing.
    device->setRenderState(RenderState::CullMode, kCullNone);
    device->setRenderState(RenderState::ZEnable, kDepthFalse);
    VertexBatch b;
    b.capacity = 12000;
    ASSERT_TRUE(b.create(*device));
    // Two sides of 8 from the corner cover the whole 4 x 4 screen: the slanted side runs along x +
    // y = 8, beyond the last pixel. The fields are x, y, z, rhw, diffuse, specular, u, v.
    const ScreenVertex v[3] = {{0, 0, 0.5f, 1, 0xFF00FF00u, 0, 0, 0},
                               {8, 0, 0.5f, 1, 0xFF00FF00u, 0, 0, 0},
                               {0, 8, 0.5f, 1, 0xFF00FF00u, 0, 0, 0}};
    for (const auto& x : v) b.vertices[b.count++] = x;
    EXPECT_TRUE(b.flushTriangles(*device));
    b.count = 0;
    const auto px = readBackBuffer(*device);
    // Pixel (1, 1), at row x width + column. The value read back has no alpha, so only the green
    // of the diffuse colour is left.
    EXPECT_EQ(0x00FF00u, px[1 * 4 + 1]);
    b.release();
}

}  // namespace
}  // namespace zel::test
