// Network::run allocates nothing: every operator new is counted while a
// synthetic network runs on each path.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "nn/network.h"
#include "tests/nn/model_builder.h"
#include "tests/nn/test_util.h"
#include "tests/support/counting_new.h"

namespace {
std::atomic<long>& gAllocations = countingnew::allocations;
}  // namespace

namespace {

TEST(NetworkRun, AllocatesNothing) {
  const nn_test::ModelBuilder square = nn_test::segmentationModel(256);
  const nn_test::ModelBuilder face = nn_test::faceDetectorModel();
  for (const ModelSpec& spec :
       {nn_test::segmentationSpec(square), nn_test::faceDetectorSpec(face)}) {
    for (const nn::KernelSet* set : nn_test::runnableSets()) {
      nn_test::ScopedPath path(set->path);
      Network net;
      const long beforeLoad = gAllocations.load();
      net.load(spec);
      EXPECT_GT(gAllocations.load(), beforeLoad);  // the counter sees the library's allocations
      for (int i = 0; i < 100; ++i) net.inputData()[i] = 0.01f * static_cast<float>(i);
      const long before = gAllocations.load();
      net.run();
      net.run();
      EXPECT_EQ(gAllocations.load(), before) << set->name;
    }
  }
}

}  // namespace
