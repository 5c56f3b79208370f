// The arena planner on its own: buffers with sizes and lifetimes in, offsets
// out. One table; each row is a small plan worked out by hand.
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "nn/memory_planner.h"
#include "tests/nn/test_util.h"

namespace {

using nn::BufferUse;

constexpr int kNone = -1;  // no step touches the buffer

struct PlanCase {
  const char* name;
  std::vector<BufferUse> buffers;
  std::size_t alignment;
  std::vector<std::size_t> offsets;
  std::size_t size;
  std::size_t touchedSize;
};

const PlanCase kCases[] = {
    {"disjoint_lifetimes_share_bytes", {{16, 0, 1, false}, {16, 2, 3, false}}, 16, {0, 0}, 16, 16},
    {"overlapping_lifetimes_do_not", {{16, 0, 2, false}, {16, 1, 3, false}}, 16, {0, 16}, 32, 32},
    // A step reads its input while it writes its output: the buffer last
    // read by step 1 and the one step 1 writes are not one place in memory.
    {"touching_lifetimes_in_place_candidate_kept_apart",
     {{32, 0, 1, false}, {32, 1, 2, false}, {32, 2, 3, false}},
     16,
     {0, 32, 0},
     64,
     64},
    {"sizes_and_offsets_rounded_to_the_alignment",
     {{1, 0, 0, false}, {17, 0, 0, false}, {16, 0, 0, false}},
     16,
     {48, 0, 32},
     64,
     64},
    {"alignment_of_one_packs_tightly",
     {{3, 0, 0, false}, {5, 0, 0, false}, {2, 1, 1, false}},
     1,
     {5, 0, 0},
     8,
     8},
    // The network's output is read after the run: a later step's buffer may
    // not take its bytes although the output's last step came early (unpinned,
    // as in the first row, the two would share).
    {"pinned_output_survives_later_steps",
     {{16, 0, 1, true}, {16, 2, 3, false}},
     16,
     {0, 16},
     32,
     32},
    // Larger first: the big buffer takes offset 0 though it comes last.
    {"largest_placed_first", {{16, 0, 3, false}, {64, 0, 3, false}}, 16, {64, 0}, 80, 80},
    // The second buffer lives at step 0 only: the last one fits the hole it
    // leaves between two buffers that live throughout.
    {"first_fit_into_a_hole",
     {{32, 0, 4, false}, {32, 0, 0, false}, {32, 0, 4, false}, {16, 2, 2, false}},
     16,
     {0, 32, 64, 32},
     96,
     96},
    // Untouched buffers (they must keep their zeros) go after every
    // touched one; the touched prefix leaves them out.
    {"untouched_buffers_after_the_touched_prefix",
     {{64, kNone, kNone, false}, {16, 0, 0, false}, {16, 1, 1, false}},
     16,
     {16, 0, 0},
     80,
     16},
    // Buffers no step touches and nothing pins are never written: one place
    // holds the zeros of them all, clear of every other buffer.
    {"untouched_unpinned_buffers_share_their_zeros",
     {{64, kNone, kNone, false}, {32, kNone, kNone, false}, {16, 0, 0, false}},
     16,
     {16, 16, 0},
     80,
     16},
    {"untouched_pinned_buffer_keeps_its_own",
     {{64, kNone, kNone, true}, {32, kNone, kNone, false}, {16, 0, 0, false}},
     16,
     {16, 80, 0},
     112,
     16},
    {"empty_buffers_take_no_bytes",
     {{0, 0, 3, true}, {16, 0, 1, false}, {0, kNone, kNone, false}},
     16,
     {0, 0, 0},
     16,
     16},
    {"nothing_to_place", {}, 16, {}, 0, 0},
};

class MemoryPlanner : public testing::TestWithParam<PlanCase> {};

TEST_P(MemoryPlanner, PlacesAsWorkedOut) {
  const PlanCase& c = GetParam();
  const nn::MemoryPlan plan = nn::planMemory(c.buffers, c.alignment);
  EXPECT_EQ(plan.offsets, c.offsets);
  EXPECT_EQ(plan.size, c.size);
  EXPECT_EQ(plan.touchedSize, c.touchedSize);
  // Whatever the rows say: buffers whose lifetimes overlap never share a
  // byte unless neither is ever written, and everything lies inside the
  // arena on the alignment.
  for (std::size_t i = 0; i < c.buffers.size(); ++i) {
    const BufferUse& a = c.buffers[i];
    if (a.size == 0) continue;
    EXPECT_EQ(plan.offsets[i] % c.alignment, 0u) << i;
    EXPECT_LE(plan.offsets[i] + a.size, plan.size) << i;
    for (std::size_t j = i + 1; j < c.buffers.size(); ++j) {
      const BufferUse& b = c.buffers[j];
      if (b.size == 0) continue;
      const auto whole = [](const BufferUse& u) { return u.pinned || u.first < 0; };
      const auto zeros = [](const BufferUse& u) { return !u.pinned && u.first < 0; };
      const bool live = !(zeros(a) && zeros(b)) &&
                        (whole(a) || whole(b) || (a.first <= b.last && b.first <= a.last));
      const bool apart = plan.offsets[i] + a.size <= plan.offsets[j] ||
                         plan.offsets[j] + b.size <= plan.offsets[i];
      EXPECT_TRUE(!live || apart) << i << " and " << j;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MemoryPlanner, testing::ValuesIn(kCases),
                         nn_test::rowName<PlanCase>);

TEST(MemoryPlannerLimits, AnArenaPastTheAddressRangeIsALengthError) {
  const std::size_t huge = std::numeric_limits<std::size_t>::max() / 2;
  EXPECT_THROW(nn::planMemory({{huge, 0, 0, false}, {huge, 0, 0, false}, {huge, 0, 0, false}}, 16),
               std::length_error);
  EXPECT_THROW(nn::planMemory({{std::numeric_limits<std::size_t>::max(), 0, 0, false}}, 16),
               std::length_error);
}

}  // namespace
