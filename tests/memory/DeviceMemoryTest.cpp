// A device that cannot allocate: set-up fails like any failed set-up, resources report
// kOutOfMemory and give their budget back, and nothing throws.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <new>

#include "app/DeviceSetup.h"
#include "device/SoftwareDevice.h"
#include "device/ThreadPool.h"
#include "memory/AllocationLimit.h"
#include "clip/VertexBatch.h"

namespace zel {
namespace {

// The limit decides which step of set-up runs out first. For backBuffer, 16000 x 16000 is 256
// million pixels, so even one byte a pixel would pass 64 MiB (67108864 bytes). For vertexBatches,
// 64 x 64 pixels of four bytes take 16384 bytes, far below 300000, so set-up gets as far as the
// batches.
struct SetUpCase {
    const char* name;
    uint32_t width, height;
    size_t limit;  // allocations of this size or more fail
};

class DeviceSetUpWithoutMemory : public ::testing::TestWithParam<SetUpCase> {};

TEST_P(DeviceSetUpWithoutMemory, FailsLikeAnySetUp) {
    const SetUpCase& c = GetParam();
    DeviceParams p;
    p.width = c.width;
    p.height = c.height;
    p.threads = 1;
    VertexBatch tri, line;
    DisplayDevice dd;
    // Lives outside the block because it is read after the limit is gone, and starts as a value
    // the check below rejects.
    Result r = kOk;
    {
        // The limit covers set-up alone; the parameters built before it and the test framework's
        // reports after it may allocate freely.
        zeltest::AllocationLimit limit(c.limit);
        r = setUpDevice(p, tri, line, dd);
    }
    // Set-up answers with the general kFail although memory was the cause. Single resources return
    // kOutOfMemory instead, as the second table expects.
    EXPECT_EQ(kFail, r);
    EXPECT_FALSE(dd.device);
    EXPECT_FALSE(tri.vertexBuffer);
    EXPECT_FALSE(line.vertexBuffer);
    // Shutting down must cope with the empty handles that a failed set-up leaves.
    shutDownDevice(tri, line, dd);
}

// The empty prefix and the lambda give names such as
// DeviceSetUpWithoutMemory.FailsLikeAnySetUp/backBuffer. gtest accepts only letters, digits and
// underscores in the last part, and no name twice.
INSTANTIATE_TEST_SUITE_P(, DeviceSetUpWithoutMemory,
    ::testing::Values(SetUpCase{"backBuffer", 16000, 16000, 64u << 20},
                      // 64 x 64 screen buffers fit; a batch's 384000 bytes do not
                      SetUpCase{"vertexBatches", 64, 64, 300000}),
    [](const auto& i) { return std::string(i.param.name); });

// create holds its resource in a local Ref, so nothing it made is still referenced when the test
// reads the budget again.
struct ResourceCase {
    const char* name;
    std::function<Result(Device&)> create;
};

class ResourcesWithoutMemory : public ::testing::TestWithParam<ResourceCase> {};

TEST_P(ResourcesWithoutMemory, FailAndRefund) {
    SoftwareDeviceConfig config;
    config.width = 64;
    config.height = 64;
    config.threads = 1;
    // Made before the limit is set, so that only the resource under test can run out.
    Ref<Device> d = createSoftwareDevice(config);
    ASSERT_TRUE(d);
    const uint32_t before = d->getAvailableTextureMem();
    Result r = kOk;
    {
        // 1 MiB lies below the smallest request in the table: 1024 x 1024 pixels of two bytes,
        // like the vertex buffer's 1 << 21 bytes, come to 2 MiB.
        zeltest::AllocationLimit limit(1u << 20);
        r = GetParam().create(*d);
    }
    EXPECT_EQ(kOutOfMemory, r);
    // A creation that charges the budget before it allocates has to put the charge back on
    // failure, or repeated failures would use up the budget with no texture to show for it.
    EXPECT_EQ(before, d->getAvailableTextureMem());
}

INSTANTIATE_TEST_SUITE_P(, ResourcesWithoutMemory,
    ::testing::Values(ResourceCase{"defaultPoolTexture",
                                   [](Device& d) {
                                       Ref<Texture> t;
                                       return d.createTexture(1024, 1024, 0, 0, Format::A8R8G8B8,
                                                              Pool::Default, t);
                                   }},
                      ResourceCase{"renderTarget",
                                   [](Device& d) {
                                       Ref<Texture> t;
                                       return d.createTexture(1024, 1024, 1, kUsageRenderTarget,
                                                              Format::X8R8G8B8, Pool::Default, t);
                                   }},
                      ResourceCase{"managedTexture",
                                   [](Device& d) {
                                       Ref<Texture> t;
                                       return d.createTexture(1024, 1024, 1, 0, Format::R5G6B5,
                                                              Pool::Managed, t);
                                   }},
                      ResourceCase{"depthSurface",
                                   [](Device& d) {
                                       Ref<Surface> s;
                                       return d.createDepthStencilSurface(1024, 1024, Format::D24S8,
                                                                          s);
                                   }},
                      ResourceCase{"imageSurface",
                                   [](Device& d) {
                                       Ref<Surface> s;
                                       return d.createImageSurface(1024, 1024, Format::A8R8G8B8, s);
                                   }},
                      ResourceCase{"vertexBuffer",
                                   [](Device& d) {
                                       Ref<VertexBuffer> b;
                                       return d.createVertexBuffer(1u << 21, 0, kFvfScreenVertex,
                                                                   Pool::Default, b);
                                   }}),
    [](const auto& i) { return std::string(i.param.name); });

// A rasterizer thread whose allocation fails hands the failure to the thread that asked, once
// every thread is done, so set-up or the draw fails there instead of the process ending.
TEST(ThreadPoolWithoutMemory, WorkerFailureIsThrownOnTheCaller) {
    ThreadPool pool(4);
    // The job throws at index 1, which a pool of one never hands out.
    if (pool.size() < 2) GTEST_SKIP() << "no worker thread could be started";
    std::atomic<int> ran{0};
    // Counts before it throws, so the failing index is part of the total. The counter comes in
    // through context because the lambda captures nothing, and it is atomic because several
    // threads raise it.
    auto job = [](void* context, int index) {
        ++*static_cast<std::atomic<int>*>(context);
        if (index == 1) throw std::bad_alloc();
    };
    EXPECT_THROW(pool.run(job, &ran), std::bad_alloc);
    // The total reaches size() only if the throw at index 1 kept no other index from running and
    // run() waited for them before it threw.
    EXPECT_EQ(ran.load(), pool.size());
    // The pool goes on working, and the failure is not thrown again.
    ran = 0;
    pool.run([](void* context, int) { ++*static_cast<std::atomic<int>*>(context); }, &ran);
    EXPECT_EQ(ran.load(), pool.size());
}

}  // namespace
}  // namespace zel
