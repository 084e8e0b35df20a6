// The frame source core of zantrix/frame_source.h from its owner's side and through the SDK 1.2
// table: frames in their format with planes and flags, the results the header documents,
// buffers coming back to the owner through its hook, and sessions that end with frames held.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "zantrix/frame_source.h"

namespace {

constexpr int32_t kWidth = 8, kHeight = 4;
constexpr uint32_t kI420Bytes = kWidth * kHeight * 3 / 2;

ZxStreamFormat I420(int32_t width = kWidth, int32_t height = kHeight, int32_t fieldOrder = ZX_FIELD_PROGRESSIVE) {
  ZxStreamFormat f{};
  f.size = sizeof f;
  f.format = ZX_FORMAT_I420;
  f.width = width;
  f.height = height;
  f.fieldOrder = fieldOrder;
  f.rateNumerator = 25;
  f.rateDenominator = 1;
  f.frameBytes = static_cast<uint32_t>(width * height * 3 / 2);
  f.strides[0] = width;
  return f;
}

// A zero-copy owner: buffers of its own, lent to the core one session at a time, and what the
// hooks told it.
struct Owner {
  struct Session {
    std::vector<std::vector<unsigned char>> buffers;
    bool closed = false;
    std::thread::id closedOn;
  };
  std::vector<std::pair<Session*, uint32_t>> givenBack;  // under the core's lock
  std::vector<std::thread::id> givenBackOn;
  bool destroyed = false;
  ZxFrameSourceCore* core;

  Owner() {
    static const ZxFrameSourceHooks hooks = {
        [](void* owner, void* session, uint32_t buffer) {
          auto* o = static_cast<Owner*>(owner);
          o->givenBack.emplace_back(static_cast<Session*>(session), buffer);
          o->givenBackOn.push_back(std::this_thread::get_id());
        },
        [](void* session) {
          auto* s = static_cast<Session*>(session);
          s->closed = true;
          s->closedOn = std::this_thread::get_id();
        },
        [](void* owner) { static_cast<Owner*>(owner)->destroyed = true; },
    };
    core = zx_frame_source_create(&hooks, this);
  }
  ~Owner() {
    if (core) zx_frame_source_release(core);
  }
  bool Begin(Session* s, uint32_t count, uint32_t keep, uint32_t reserve, uint32_t bytes = kI420Bytes) {
    s->buffers.assign(count, std::vector<unsigned char>(bytes));
    std::vector<ZxFrameBuffer> lent;
    for (auto& b : s->buffers) lent.push_back({b.data(), static_cast<uint32_t>(b.size())});
    return zx_frame_source_begin(core, lent.data(), count, keep, reserve, s) == 1;
  }
  uint64_t Publish(uint32_t buffer, uint32_t bytes = kI420Bytes, uint32_t flags = 0) {
    ZxFramePublish p{};
    p.timestampNs = 1000 + buffer;
    p.bytes = bytes;
    p.flags = flags;
    return zx_frame_source_publish(core, buffer, &p);
  }
  ZxFrameSource* source() const { return zx_frame_source_of(core); }
  ZxFrameSource2* source2() const { return reinterpret_cast<ZxFrameSource2*>(source()); }
  int32_t Subscribe() {
    int32_t id = -1;
    EXPECT_EQ(source()->vtbl->Subscribe(source(), nullptr, nullptr, &id, nullptr), ZX_S_OK);
    return id;
  }
  ZxHResult Take(int32_t id, ZxFrame* f, int32_t which = ZX_TAKE_NEXT) {
    std::memset(f, 0, sizeof *f);
    f->size = sizeof *f;
    return source2()->vtbl->TakeFrame(source2(), id, which, f);
  }
  ZxHResult GiveBack(int32_t id, const ZxFrame& f) { return source2()->vtbl->GiveBackFrame(source2(), id, &f); }
  uint32_t refs() const { return core->refs; }
};

TEST(FrameSource, BothTablesHandOutTheSameFramesWithTheirPlanes) {
  Owner o;
  Owner::Session s;
  ASSERT_TRUE(o.Begin(&s, 8, 8, 1));
  const ZxStreamFormat format = I420();
  EXPECT_EQ(zx_frame_source_set_format(o.core, &format), 1u);
  const int32_t id = o.Subscribe();
  for (uint32_t b = 0; b < 3; ++b) EXPECT_EQ(o.Publish(b), b + 1);

  ZxFrame f;
  ASSERT_EQ(o.Take(id, &f), ZX_S_OK);
  EXPECT_EQ(f.size, ZX_FRAME_SIZE_1_2);
  EXPECT_EQ(f.sequence, 1u);
  EXPECT_EQ(f.timestampNs, 1000);
  EXPECT_EQ(f.data, s.buffers[0].data());
  EXPECT_EQ(f.bytes, kI420Bytes);
  EXPECT_EQ(f.format, ZX_FORMAT_I420);
  EXPECT_EQ(f.width, kWidth);
  EXPECT_EQ(f.height, kHeight);
  EXPECT_EQ(f.fieldOrder, ZX_FIELD_PROGRESSIVE);
  EXPECT_EQ(f.formatGeneration, 1u);
  EXPECT_EQ(f.flags, 0u);
  ASSERT_EQ(f.planeCount, 3u);
  const uint32_t offsets[] = {0, kWidth * kHeight, kWidth * kHeight * 5 / 4};
  const int32_t strides[] = {kWidth, kWidth / 2, kWidth / 2};
  for (uint32_t p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(f.planes[p].offset, offsets[p]);
    EXPECT_EQ(f.planes[p].stride, strides[p]);
    EXPECT_EQ(f.planes[p].data, s.buffers[0].data() + offsets[p]);
  }

  // The 1.1 slots go on after the frame TakeFrame took, from the same buffers.
  ZxFrame11 f11{};
  ASSERT_EQ(o.source()->vtbl->NextFrame(o.source(), id, &f11), ZX_S_OK);
  EXPECT_EQ(f11.sequence, 2u);
  EXPECT_EQ(f11.data, s.buffers[1].data());
  EXPECT_EQ(f11.size, kI420Bytes);
  EXPECT_EQ(f11.stride, kWidth) << "the first plane's";
  EXPECT_EQ(o.refs(), 3u) << "each frame held keeps the source";
  EXPECT_EQ(o.source()->vtbl->ReleaseFrame(o.source(), id, &f11), ZX_S_OK);
  EXPECT_EQ(o.GiveBack(id, f), ZX_S_OK);
  EXPECT_EQ(o.GiveBack(id, f), ZX_E_FAIL) << "once only";

  // ZX_TAKE_NEWEST passes over without a loss; ZX_TAKE_NEXT then goes on after it.
  for (uint32_t b = 3; b < 6; ++b) o.Publish(b);
  ASSERT_EQ(o.Take(id, &f, ZX_TAKE_NEWEST), ZX_S_OK);
  EXPECT_EQ(f.sequence, 6u);
  EXPECT_EQ(f.flags & ZX_FRAME_DISCONTINUITY, 0u) << "passed over is not lost";
  o.GiveBack(id, f);
  EXPECT_EQ(o.Take(id, &f), ZX_FRAME_NONE);
  ZxFrameStats st{};
  ASSERT_EQ(o.source()->vtbl->GetStats(o.source(), id, &st), ZX_S_OK);
  EXPECT_EQ(st.produced, 6u);
  EXPECT_EQ(st.taken, 3u);
  EXPECT_EQ(st.lost, 0u);
  EXPECT_EQ(o.refs(), 1u);
}

// Every answer the contract gives for calls that cannot be served.
TEST(FrameSource, CallsThatCannotBeServedGetTheirDocumentedAnswers) {
  Owner o;
  Owner::Session s;
  ASSERT_TRUE(o.Begin(&s, 16, 16, 1));
  const int32_t stale = o.Subscribe();
  ASSERT_EQ(o.source()->vtbl->Unsubscribe(o.source(), stale), ZX_S_OK);
  const int32_t id = o.Subscribe();
  ZxFrame f;
  EXPECT_EQ(o.Take(id, &f), ZX_FRAME_NONE) << "nothing published";
  EXPECT_EQ(o.Take(id, &f, ZX_TAKE_NEWEST), ZX_FRAME_NONE);
  for (uint32_t b = 0; b < 6; ++b) o.Publish(b);

  for (int32_t bad : {stale, -1, id + ZX_FRAME_SUBSCRIBERS_MAX, INT32_MAX}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(o.Take(bad, &f), ZX_E_FAIL);
    ZxFrameStats st{};
    EXPECT_EQ(o.source()->vtbl->GetStats(o.source(), bad, &st), ZX_E_FAIL);
  }
  EXPECT_EQ(o.source2()->vtbl->TakeFrame(o.source2(), id, ZX_TAKE_NEXT, nullptr), ZX_E_FAIL);
  EXPECT_EQ(o.Take(id, &f, 2), ZX_E_FAIL) << "no such which";

  // A record shorter than 1.2's: refused, and not a byte written.
  unsigned char shortRecord[sizeof(ZxFrame)];
  std::memset(shortRecord, 0xAB, sizeof shortRecord);
  const uint32_t size = ZX_FRAME_SIZE_1_2 - 1;
  std::memcpy(shortRecord, &size, sizeof size);
  EXPECT_EQ(o.source2()->vtbl->TakeFrame(o.source2(), id, ZX_TAKE_NEXT, reinterpret_cast<ZxFrame*>(shortRecord)),
            ZX_E_FAIL);
  for (size_t i = sizeof size; i < sizeof shortRecord; ++i) ASSERT_EQ(shortRecord[i], 0xAB) << i;
  // A longer one (a later SDK's): filled up to 1.2's end, the rest left alone.
  unsigned char longRecord[sizeof(ZxFrame) + 32];
  std::memset(longRecord, 0xCD, sizeof longRecord);
  const uint32_t longSize = sizeof longRecord;
  std::memcpy(longRecord, &longSize, sizeof longSize);
  auto* taken = reinterpret_cast<ZxFrame*>(longRecord);
  ASSERT_EQ(o.source2()->vtbl->TakeFrame(o.source2(), id, ZX_TAKE_NEXT, taken), ZX_S_OK);
  EXPECT_EQ(taken->size, ZX_FRAME_SIZE_1_2);
  for (size_t i = ZX_FRAME_SIZE_1_2; i < sizeof longRecord; ++i) ASSERT_EQ(longRecord[i], 0xCD) << i;
  EXPECT_EQ(o.source2()->vtbl->GiveBackFrame(o.source2(), stale, taken), ZX_E_FAIL) << "not the stale id's";
  EXPECT_EQ(o.source2()->vtbl->GiveBackFrame(o.source2(), id, nullptr), ZX_E_FAIL);
  ZxFrame foreign = *taken;
  foreign.token ^= 1;
  EXPECT_EQ(o.GiveBack(id, foreign), ZX_E_FAIL) << "a frame it does not hold";
  EXPECT_EQ(o.GiveBack(id, *taken), ZX_S_OK);

  // The hold limit, over both tables.
  std::vector<ZxFrame> held(ZX_FRAME_HOLD_MAX);
  for (ZxFrame& h : held) ASSERT_EQ(o.Take(id, &h), ZX_S_OK);
  EXPECT_EQ(o.Take(id, &f), ZX_E_FAIL);
  ZxFrame11 f11{};
  EXPECT_EQ(o.source()->vtbl->NextFrame(o.source(), id, &f11), ZX_E_FAIL);
  EXPECT_EQ(o.GiveBack(id, held[0]), ZX_S_OK);
  EXPECT_EQ(o.Take(id, &f), ZX_S_OK) << "room again";

  // GetFormat: the record's size is checked before anything is written.
  ZxStreamFormat format{};
  format.size = sizeof format - 1;
  EXPECT_EQ(o.source2()->vtbl->GetFormat(o.source2(), &format), ZX_E_FAIL);
  EXPECT_EQ(format.format, 0);
  EXPECT_EQ(o.source2()->vtbl->GetFormat(o.source2(), nullptr), ZX_E_FAIL);
  EXPECT_EQ(o.source()->vtbl->Unsubscribe(o.source(), id), ZX_S_OK) << "gives back the three it holds";
  EXPECT_EQ(o.refs(), 1u);
}

TEST(FrameSource, GetFormatAnswersTheFormatSetLastAndItsGeneration) {
  Owner o;
  ZxStreamFormat got{};
  got.size = sizeof got;
  ASSERT_EQ(o.source2()->vtbl->GetFormat(o.source2(), &got), ZX_S_OK);
  EXPECT_EQ(got.generation, 0u) << "none set yet";
  ZxStreamFormat f = I420(16, 8);
  EXPECT_EQ(zx_frame_source_set_format(o.core, &f), 1u);
  f.rateNumerator = 30;
  EXPECT_EQ(zx_frame_source_set_format(o.core, &f), 1u) << "a rate is no new format";
  ASSERT_EQ(o.source2()->vtbl->GetFormat(o.source2(), &got), ZX_S_OK);
  EXPECT_EQ(got.size, sizeof got);
  EXPECT_EQ(got.generation, 1u);
  EXPECT_EQ(got.format, ZX_FORMAT_I420);
  EXPECT_EQ(got.width, 16);
  EXPECT_EQ(got.height, 8);
  EXPECT_EQ(got.rateNumerator, 30);
  EXPECT_EQ(got.frameBytes, 16u * 8 * 3 / 2);
  ASSERT_EQ(got.planeCount, 3u) << "laid out from the stride and frameBytes";
  EXPECT_EQ(got.offsets[1], 128u);
  EXPECT_EQ(got.offsets[2], 160u);
  EXPECT_EQ(got.strides[1], 8);
  f = I420(16, 8, ZX_FIELD_INTERLEAVED_BT);
  EXPECT_EQ(zx_frame_source_set_format(o.core, &f), 2u) << "another field order is";
}

// ZX_FRAME_NEW_FORMAT per subscriber: the first frame it takes of a generation other than its
// last one's, or than the one current when it subscribed.
TEST(FrameSource, EachSubscriberSeesNewFormatOnItsFirstFrameOfAnotherGeneration) {
  Owner o;
  Owner::Session s;
  ASSERT_TRUE(o.Begin(&s, 16, 16, 1, 16 * 8 * 3 / 2));
  ZxStreamFormat small = I420(), large = I420(16, 8);
  zx_frame_source_set_format(o.core, &small);
  const int32_t early = o.Subscribe();
  o.Publish(0);
  o.Publish(1);
  EXPECT_EQ(zx_frame_source_set_format(o.core, &large), 2u);
  const int32_t late = o.Subscribe();  // at generation 2
  o.Publish(2, 16 * 8 * 3 / 2);
  o.Publish(3, 16 * 8 * 3 / 2);

  const std::pair<uint64_t, uint32_t> earlyWants[] = {{1, 0}, {2, 0}, {3, ZX_FRAME_NEW_FORMAT}, {4, 0}};
  for (const auto& [seq, flags] : earlyWants) {
    ZxFrame f;
    ASSERT_EQ(o.Take(early, &f), ZX_S_OK);
    EXPECT_EQ(f.sequence, seq);
    EXPECT_EQ(f.flags, flags) << seq;
    EXPECT_EQ(f.formatGeneration, seq <= 2 ? 1u : 2u);
    EXPECT_EQ(f.width, seq <= 2 ? kWidth : 16) << "each frame in the format it was published in";
    o.GiveBack(early, f);
  }
  ZxFrame f;
  ASSERT_EQ(o.Take(late, &f), ZX_S_OK);
  EXPECT_EQ(f.sequence, 3u);
  EXPECT_EQ(f.flags, 0u) << "subscribed at this generation";
  o.GiveBack(late, f);
  // Back to the small format: taken with ZX_TAKE_NEWEST it is flagged all the same.
  zx_frame_source_set_format(o.core, &small);
  o.Publish(4);
  o.Publish(5);
  ASSERT_EQ(o.Take(late, &f, ZX_TAKE_NEWEST), ZX_S_OK);
  EXPECT_EQ(f.sequence, 6u);
  EXPECT_EQ(f.formatGeneration, 3u);
  EXPECT_EQ(f.flags, ZX_FRAME_NEW_FORMAT);
  o.GiveBack(late, f);
}

// ZX_FRAME_DISCONTINUITY: the card's loss reported at publish, or frames this subscriber lost
// with ZX_TAKE_NEXT; the owner's other flags go through as they are.
TEST(FrameSource, DiscontinuityMarksTheCardsLossAndTheSubscribersOwn) {
  Owner o;
  Owner::Session s;
  ASSERT_TRUE(o.Begin(&s, 4, 1, 1));  // keeps one frame nobody holds
  const ZxStreamFormat format = I420();
  zx_frame_source_set_format(o.core, &format);
  const int32_t id = o.Subscribe();
  o.Publish(0, kI420Bytes, ZX_FRAME_DISCONTINUITY | ZX_FRAME_ERROR);
  ZxFrame f;
  ASSERT_EQ(o.Take(id, &f), ZX_S_OK);
  EXPECT_EQ(f.flags, ZX_FRAME_DISCONTINUITY | ZX_FRAME_ERROR);
  o.GiveBack(id, f);
  o.Publish(1, kI420Bytes, ZX_FRAME_BOTTOM_FIELD);
  ASSERT_EQ(o.Take(id, &f), ZX_S_OK);
  EXPECT_EQ(f.flags, ZX_FRAME_BOTTOM_FIELD);
  o.GiveBack(id, f);
  for (uint32_t b : {2u, 3u, 0u}) o.Publish(b);  // 3 and 4 go back to the owner untaken
  ASSERT_EQ(o.Take(id, &f), ZX_S_OK);
  EXPECT_EQ(f.sequence, 5u);
  EXPECT_EQ(f.flags, ZX_FRAME_DISCONTINUITY) << "it lost two";
  o.GiveBack(id, f);
  ZxFrameStats st{};
  o.source()->vtbl->GetStats(o.source(), id, &st);
  EXPECT_EQ(st.lost, 2u);
}

// Planes given at publish are used; planes, or a layout, the bytes cannot hold make the frame
// one plane flagged ZX_FRAME_ERROR; a source without a format hands out one plane as published.
TEST(FrameSource, PlanesComeFromThePublishOrTheFormatAndABadFitIsFlagged) {
  Owner o;
  Owner::Session s;
  ASSERT_TRUE(o.Begin(&s, 8, 8, 1, 256));
  const int32_t id = o.Subscribe();
  ZxFramePublish p{};
  p.bytes = 100;
  p.stride = 10;
  o.Publish(0, 0);  // formatless, no bytes
  zx_frame_source_publish(o.core, 1, &p);
  const ZxStreamFormat format = I420();
  zx_frame_source_set_format(o.core, &format);
  p.planeCount = 2;
  p.planes[0] = {nullptr, 0, 16, 64, 0};
  p.planes[1] = {nullptr, 64, 16, 32, 0};
  zx_frame_source_publish(o.core, 2, &p);
  p.planes[1].size = 40;  // 64 + 40 > 100
  zx_frame_source_publish(o.core, 3, &p);
  o.Publish(4, kI420Bytes - 1);  // short of its format's planes

  struct Want {
    uint32_t planeCount, flags;
    int32_t stride;
    uint32_t size;
  };
  const Want wants[] = {{1, 0, 0, 0},
                        {1, 0, 10, 100},
                        {2, 0, 16, 64},
                        {1, ZX_FRAME_ERROR, 10, 100},
                        {1, ZX_FRAME_ERROR, kWidth, kI420Bytes - 1}};
  for (uint32_t b = 0; b < 5; ++b) {
    SCOPED_TRACE(b);
    ZxFrame f;
    ASSERT_EQ(o.Take(id, &f), ZX_S_OK);
    EXPECT_EQ(f.planeCount, wants[b].planeCount);
    EXPECT_EQ(f.flags & ZX_FRAME_ERROR, wants[b].flags);
    EXPECT_EQ(f.planes[0].stride, wants[b].stride);
    EXPECT_EQ(f.planes[0].size, wants[b].size);
    EXPECT_EQ(f.planes[0].data, s.buffers[b].data());
    if (b == 2) {
      EXPECT_EQ(f.planes[1].data, s.buffers[b].data() + 64);
    }
    o.GiveBack(id, f);
  }
}

// The give-back hook: a buffer goes back once nobody holds it and it is not among the frames
// kept, on the thread that freed it, and never fewer than reserve are left to the owner while
// the holds leave room.
TEST(FrameSource, BuffersComeBackThroughTheHookOnTheThreadThatFreesThem) {
  Owner o;
  Owner::Session s;
  ASSERT_TRUE(o.Begin(&s, 6, 2, 2));
  const int32_t id = o.Subscribe();
  for (uint32_t b = 0; b < 3; ++b) o.Publish(b);
  using Back = std::vector<std::pair<Owner::Session*, uint32_t>>;
  EXPECT_EQ(o.givenBack, (Back{{&s, 0}})) << "two kept: the oldest goes back at the third";
  EXPECT_EQ(o.givenBackOn.back(), std::this_thread::get_id());
  ZxFrame held[2];
  ASSERT_EQ(o.Take(id, &held[0]), ZX_S_OK);  // 2
  ASSERT_EQ(o.Take(id, &held[1]), ZX_S_OK);  // 3
  o.givenBack.clear();
  o.Publish(3);
  o.Publish(4);
  o.Publish(5);
  // Two held and room for two more kept (6 - 2 held - 2 reserve): 3 goes back, 4 and 5 stay.
  EXPECT_EQ(o.givenBack, (Back{{&s, 3}}));
  o.givenBack.clear();
  std::thread::id giver;
  std::thread([&] {
    giver = std::this_thread::get_id();
    EXPECT_EQ(o.GiveBack(id, held[0]), ZX_S_OK);
  }).join();
  EXPECT_EQ(o.givenBack, (Back{{&s, 1}})) << "the given-back frame is the oldest nobody holds";
  EXPECT_EQ(o.givenBackOn.back(), giver);
  EXPECT_EQ(o.Publish(4), 0u) << "a buffer the core keeps is not the owner's to publish";
  o.GiveBack(id, held[1]);
}

// With keep no limit, reserve alone decides: the owner keeps that many buffers, less those
// the holds take beyond the rest.
TEST(FrameSource, ReserveLeavesTheOwnerItsBuffersAsFarAsTheHoldsAllow) {
  Owner o;
  Owner::Session s;
  ASSERT_TRUE(o.Begin(&s, 6, 6, 2));
  const int32_t id = o.Subscribe();
  for (uint32_t b = 0; b < 4; ++b) o.Publish(b);
  EXPECT_TRUE(o.givenBack.empty()) << "four kept, two left to the owner";
  o.Publish(4);
  using Back = std::vector<std::pair<Owner::Session*, uint32_t>>;
  EXPECT_EQ(o.givenBack, (Back{{&s, 0}}));
  std::vector<ZxFrame> held(ZX_FRAME_HOLD_MAX);
  for (ZxFrame& h : held) ASSERT_EQ(o.Take(id, &h), ZX_S_OK);  // buffers 1, 2, 3
  o.givenBack.clear();
  o.Publish(0);
  o.Publish(5);
  // Three held: room for one more kept (6 - 3 - 2), so each publish gives back the oldest
  // frame nobody holds: 4, then 0.
  EXPECT_EQ(o.givenBack, (Back{{&s, 4}, {&s, 0}}));
  for (const ZxFrame& h : held) o.GiveBack(id, h);
}

// A session that ends with frames held: nothing more to take, the frames stay valid, no
// buffer of it comes back to the owner, and it closes on the thread that gives back the last
// one (or by Unsubscribe); a new session's frames and tokens are its own.
TEST(FrameSource, ASessionEndedWithFramesHeldClosesWithTheLastGivenBack) {
  Owner o;
  Owner::Session first, second, third;
  ASSERT_TRUE(o.Begin(&first, 4, 4, 1));
  const int32_t a = o.Subscribe(), b = o.Subscribe();
  o.Publish(0);
  o.Publish(1);
  ZxFrame fa, fb;
  ASSERT_EQ(o.Take(a, &fa), ZX_S_OK);
  ASSERT_EQ(o.Take(b, &fb, ZX_TAKE_NEWEST), ZX_S_OK);
  zx_frame_source_end(o.core);
  EXPECT_FALSE(first.closed) << "two frames still out";
  ZxFrame f;
  EXPECT_EQ(o.Take(a, &f), ZX_FRAME_NONE) << "an ended session's frames are not handed out";
  ASSERT_TRUE(o.Begin(&second, 4, 4, 1));
  o.Publish(0);
  ASSERT_EQ(o.Take(a, &f), ZX_S_OK);
  EXPECT_EQ(f.data, second.buffers[0].data());
  EXPECT_NE(f.token, fa.token) << "buffer 0 of another session";
  o.givenBack.clear();
  EXPECT_EQ(o.GiveBack(a, fa), ZX_S_OK);
  EXPECT_FALSE(first.closed);
  EXPECT_TRUE(o.givenBack.empty()) << "an ended session's buffers do not go back";
  std::thread::id giver;
  std::thread([&] {
    giver = std::this_thread::get_id();
    EXPECT_EQ(o.GiveBack(b, fb), ZX_S_OK);
  }).join();
  EXPECT_TRUE(first.closed);
  EXPECT_EQ(first.closedOn, giver);
  EXPECT_FALSE(second.closed);
  // Begin ends the live session; Unsubscribe gives back what it still holds of it.
  ASSERT_TRUE(o.Begin(&third, 4, 4, 1));
  EXPECT_FALSE(second.closed);
  EXPECT_EQ(o.source()->vtbl->Unsubscribe(o.source(), a), ZX_S_OK);
  EXPECT_TRUE(second.closed);
  EXPECT_EQ(o.GiveBack(a, f), ZX_E_FAIL);
  zx_frame_source_end(o.core);
  EXPECT_TRUE(third.closed) << "nothing held: closed at once";
  EXPECT_EQ(o.refs(), 1u);
}

// The owner lets go first: the frame a subscriber holds keeps the source, and the session and
// the owner's last hook run when it comes back.
TEST(FrameSource, AFrameHeldAfterTheOwnerLetGoKeepsTheSource) {
  auto* o = new Owner;
  Owner::Session s;
  ASSERT_TRUE(o->Begin(&s, 4, 4, 1));
  ZxFrameSource* src = o->source();
  int32_t id = o->Subscribe();
  o->Publish(0);
  ZxFrame11 f{};
  ASSERT_EQ(src->vtbl->NextFrame(src, id, &f), ZX_S_OK);
  zx_frame_source_end(o->core);
  EXPECT_EQ(zx_frame_source_release(o->core), 1u);
  o->core = nullptr;
  EXPECT_FALSE(o->destroyed);
  EXPECT_EQ(src->vtbl->ReleaseFrame(src, id, &f), ZX_S_OK);  // frees it: asan watches
  EXPECT_TRUE(s.closed);
  EXPECT_TRUE(o->destroyed);
  delete o;
}

TEST(FrameSource, BeginRefusesNoBuffersOrMoreThanATokenCarries) {
  Owner o;
  Owner::Session s;
  EXPECT_FALSE(o.Begin(&s, 0, 1, 1));
  EXPECT_FALSE(o.Begin(&s, ZX_FRAME_SOURCE_BUFFERS_MAX + 1, 1, 1));
  EXPECT_EQ(o.Publish(0), 0u) << "no session";
  EXPECT_TRUE(o.Begin(&s, ZX_FRAME_SOURCE_BUFFERS_MAX, 1, 1));
  EXPECT_EQ(o.Publish(ZX_FRAME_SOURCE_BUFFERS_MAX - 1), 1u);
  EXPECT_EQ(o.Publish(ZX_FRAME_SOURCE_BUFFERS_MAX), 0u);
}

}  // namespace
