// The frame ring of zantrix/frame_source.h, through the SDK 1.1 slots every source keeps: what
// subscribers take, give back and lose, and that the capture side never waits for them.
#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "zantrix/frame_source.h"

namespace {

// One ring with its source face, released at the end.
struct Ring {
  // Passing 0 slots yields the smallest ring the core makes, so tests that depend on its size read
  // ring->count instead of assuming a number.
  explicit Ring(uint32_t slots = 0, uint32_t bytes = 16) : ring(zx_frame_ring_create(slots, bytes)) {}
  // This gives back the creator's own reference. A frame still held would keep the ring alive
  // beyond it, so a test returns its frames or unsubscribes first.
  ~Ring() { zx_frame_ring_release(ring); }
  ZxFrameSource* source() const { return zx_frame_ring_source(ring); }
  // Publishes frame n with its number in the first byte.
  uint64_t Publish(int64_t ts) {
    // Begin hands the writer the buffer to fill, and publish then makes it visible, so the data
    // has to be written between the two calls.
    auto* data = static_cast<unsigned char*>(zx_frame_ring_begin(ring));
    // The byte holds the low eight bits of the count, so it equals the sequence up to 255. The
    // tests that compare the two publish at most 104 frames, so no wrapped value can pass for an
    // old one.
    data[0] = static_cast<unsigned char>(++published);
    return zx_frame_ring_publish(ring, ts, 8, 4);
  }
  int32_t Subscribe(int32_t* fd = nullptr, ZxFrameNotify notify = nullptr, void* context = nullptr) {
    int32_t id = -1, ignored = -1;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot
    // stand in a function that returns an id.
    EXPECT_EQ(source()->vtbl->Subscribe(source(), notify, context, &id, fd ? fd : &ignored), ZX_S_OK);
    return id;
  }
  ZxHResult Next(int32_t id, ZxFrame11* f) { return source()->vtbl->NextFrame(source(), id, f); }
  ZxHResult Newest(int32_t id, ZxFrame11* f) { return source()->vtbl->NewestFrame(source(), id, f); }
  ZxHResult Give(int32_t id, const ZxFrame11& f) { return source()->vtbl->ReleaseFrame(source(), id, &f); }
  ZxFrameStats Stats(int32_t id) {
    ZxFrameStats s{};
    EXPECT_EQ(source()->vtbl->GetStats(source(), id, &s), ZX_S_OK);
    return s;
  }
  // One reference belongs to the creator and one to each frame held; a subscription adds none. The
  // field is read directly, so it means something while no other thread is calling the ring.
  uint32_t refs() const { return ring->core->refs; }
  ZxFrameRing* ring;
  uint64_t published = 0;
};

TEST(FrameRing, NextFrameHandsOutEveryFrameInOrderWithItsData) {
  Ring r;
  int32_t fd = -1;
  const int32_t id = r.Subscribe(&fd);
  ASSERT_GE(fd, 0);
  ZxFrame11 f{};
  EXPECT_EQ(r.Next(id, &f), ZX_FRAME_NONE) << "nothing before the first frame";
  // With a timeout of 0 poll reports the state at once, so this proves that subscribing alone does
  // not ring the descriptor.
  pollfd p{fd, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0);
  for (int64_t ts : {100, 200, 300}) r.Publish(ts);
  // Three publishes make one readable descriptor, since an eventfd adds up its rings. A wake
  // therefore does not tell how many frames wait, and a subscriber takes until it gets
  // ZX_FRAME_NONE.
  EXPECT_EQ(poll(&p, 1, 0), 1) << "the eventfd wakes the subscriber";
  for (uint64_t seq = 1; seq <= 3; ++seq) {
    ASSERT_EQ(r.Next(id, &f), ZX_S_OK);
    EXPECT_EQ(f.sequence, seq);
    EXPECT_EQ(f.timestampNs, static_cast<int64_t>(seq * 100));
    EXPECT_EQ(static_cast<const unsigned char*>(f.data)[0], seq);
    EXPECT_EQ(f.size, 8u);
    EXPECT_EQ(f.stride, 4);
    EXPECT_EQ(r.Give(id, f), ZX_S_OK);
  }
  EXPECT_EQ(r.Next(id, &f), ZX_FRAME_NONE);
  const ZxFrameStats s = r.Stats(id);
  EXPECT_EQ(s.produced, 3u);
  EXPECT_EQ(s.taken, 3u);
  EXPECT_EQ(s.lost, 0u);
}

TEST(FrameRing, NewestFramePassesOverWithoutCountingALoss) {
  Ring r;
  const int32_t id = r.Subscribe();
  for (int i = 0; i < 5; ++i) r.Publish(i);
  ZxFrame11 f{};
  ASSERT_EQ(r.Newest(id, &f), ZX_S_OK);
  EXPECT_EQ(f.sequence, 5u);
  r.Give(id, f);
  // Taking frame 5 moved this subscriber's position past 1 to 4 as well, so NextFrame does not go
  // back for them.
  EXPECT_EQ(r.Next(id, &f), ZX_FRAME_NONE) << "nothing newer than the newest taken";
  EXPECT_EQ(r.Stats(id).lost, 0u);
}

TEST(FrameRing, ASubscriberThatFallsBehindLosesTheOverwrittenFramesAlone) {
  Ring r;                                   // the smallest ring
  const uint32_t kept = r.ring->count - 1;  // one buffer is the writer's
  const int32_t slow = r.Subscribe(), quick = r.Subscribe();
  ZxFrame11 f{};
  // Ten more than the ring has slots makes the writer wrap. Whatever the count is, total - kept is
  // (count + 10) - (count - 1) = 11, so the slow subscriber loses frames 1 to 11 and its first
  // take is frame 12.
  const uint64_t total = r.ring->count + 10;
  for (uint64_t n = 1; n <= total; ++n) {
    r.Publish(static_cast<int64_t>(n));
    ASSERT_EQ(r.Next(quick, &f), ZX_S_OK);
    EXPECT_EQ(f.sequence, n);
    // Giving back at once keeps the quick subscriber under its hold limit and leaves each slot
    // free for reuse, which the arithmetic for the slow one relies on.
    r.Give(quick, f);
  }
  EXPECT_EQ(r.Stats(slow).lost, total - kept) << "counted before it takes anything";
  ASSERT_EQ(r.Next(slow, &f), ZX_S_OK);
  EXPECT_EQ(f.sequence, total - kept + 1) << "the oldest frame still in the ring";
  r.Give(slow, f);
  const ZxFrameStats s = r.Stats(slow);
  // The same figure as before the take: the loss is not counted a second time when the position
  // jumps forward.
  EXPECT_EQ(s.lost, total - kept);
  EXPECT_EQ(s.taken, 1u);
  EXPECT_EQ(r.Stats(quick).lost, 0u);
}

TEST(FrameRing, HeldFramesAreNeverOverwrittenAndTheWriterStillFindsASlot) {
  Ring r;
  std::vector<int32_t> ids;
  for (int s = 0; s < ZX_FRAME_SUBSCRIBERS_MAX; ++s) ids.push_back(r.Subscribe());
  int32_t extra = -1, fd = -1;
  // Called through the table and not the helper, because the helper expects success.
  EXPECT_EQ(r.source()->vtbl->Subscribe(r.source(), nullptr, nullptr, &extra, &fd), ZX_E_FAIL) << "no room";
  r.Publish(1);
  r.Publish(2);
  r.Publish(3);
  // Every subscriber holds as many as it may: the same three frames.
  std::vector<ZxFrame11> held;
  for (int32_t id : ids)
    for (int h = 0; h < ZX_FRAME_HOLD_MAX; ++h) {
      ZxFrame11 f{};
      // Each subscriber has a position of its own, so all of them get frames 1, 2 and 3, and
      // held[0] is the first subscriber's frame 1.
      ASSERT_EQ(r.Next(id, &f), ZX_S_OK);
      held.push_back(f);
    }
  ZxFrame11 more{};
  // Frame 4 has to be waiting, or the next call could answer ZX_FRAME_NONE and show nothing about
  // the hold limit.
  r.Publish(4);
  EXPECT_EQ(r.Next(ids[0], &more), ZX_E_FAIL) << "one more than the hold limit";
  for (int n = 0; n < 100; ++n) r.Publish(5 + n);  // would wait or fail if a held slot were needed
  for (const ZxFrame11& f : held)
    EXPECT_EQ(static_cast<const unsigned char*>(f.data)[0], f.sequence) << "held data unchanged";
  EXPECT_EQ(r.Give(ids[0], held[0]), ZX_S_OK);
  // Other subscribers still hold this very frame, so the refusal shows that holds are tracked per
  // subscriber and not just per slot.
  EXPECT_EQ(r.Give(ids[0], held[0]), ZX_E_FAIL) << "given back once only";
  ASSERT_EQ(r.Next(ids[0], &more), ZX_S_OK);
  // Frames 5 to 104 were published meanwhile and overwrote frame 4, so the take continues with the
  // oldest frame left.
  EXPECT_GT(more.sequence, 4u);
  r.Give(ids[0], more);
  for (int32_t id : ids) EXPECT_EQ(r.source()->vtbl->Unsubscribe(r.source(), id), ZX_S_OK) << "gives back the rest";
  EXPECT_EQ(r.refs(), 1u) << "every hold's reference given back";
  for (uint32_t i = 0; i < r.ring->count; ++i) EXPECT_EQ(r.ring->core->live->cells[i].holders, 0);
}

TEST(FrameRing, FramesGivenBackAfterTheCardManagerLetGoFindTheRing) {
  // The ring is made by hand because the Ring helper would release it a second time in its
  // destructor.
  ZxFrameRing* ring = zx_frame_ring_create(0, 4);
  ZxFrameSource* src = zx_frame_ring_source(ring);
  int32_t id = -1, fd = -1;
  ASSERT_EQ(src->vtbl->Subscribe(src, nullptr, nullptr, &id, &fd), ZX_S_OK);
  zx_frame_ring_begin(ring);
  zx_frame_ring_publish(ring, 1, 4, 0);
  ZxFrame11 f{};
  ASSERT_EQ(src->vtbl->NextFrame(src, id, &f), ZX_S_OK);
  EXPECT_EQ(zx_frame_ring_release(ring), 1u) << "the frame keeps it";
  // This drops the last reference, so neither src nor ring may be used after it.
  EXPECT_EQ(src->vtbl->ReleaseFrame(src, id, &f), ZX_S_OK);  // frees it: asan watches
}

TEST(FrameRing, UnknownSubscribersAndForeignInterfacesAreRefused) {
  Ring r;
  ZxFrame11 f{};
  ZxFrameStats s{};
  for (int32_t id : {-1, 0, ZX_FRAME_SUBSCRIBERS_MAX, INT32_MAX}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(r.Next(id, &f), ZX_E_FAIL);
    EXPECT_EQ(r.Newest(id, &f), ZX_E_FAIL);
    EXPECT_EQ(r.Give(id, f), ZX_E_FAIL);
    EXPECT_EQ(r.source()->vtbl->GetStats(r.source(), id, &s), ZX_E_FAIL);
    EXPECT_EQ(r.source()->vtbl->Unsubscribe(r.source(), id), ZX_E_FAIL);
  }
  // Starts as a non-null pointer, so that the null check below proves the failed query cleared it.
  void* out = &f;
  const ZxGuid component = ZX_IID_COMPONENT_INIT, source = ZX_IID_FRAME_SOURCE_INIT,
               source2 = ZX_IID_FRAME_SOURCE2_INIT;
  EXPECT_EQ(r.source()->vtbl->QueryInterface(r.source(), &component, &out), ZX_E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  for (const ZxGuid* iid : {&source, &source2}) {
    ASSERT_EQ(r.source()->vtbl->QueryInterface(r.source(), iid, &out), ZX_S_OK);
    EXPECT_EQ(out, r.source()) << "one object, one table for both";
    // A successful query adds a reference; without this the count at the end would be 3 and the
    // ring would outlive the test.
    r.source()->vtbl->Release(r.source());
  }
  EXPECT_EQ(r.refs(), 1u);
}

// An id kept after Unsubscribe, once its slot has a subscriber again, and frames the ring never
// handed out: refused, and the new subscriber's frames, holds and descriptor are its own.
TEST(FrameRing, StaleIdsAndFramesNeverTakenAreRefused) {
  Ring r;
  const int32_t stale = r.Subscribe();
  ASSERT_EQ(r.source()->vtbl->Unsubscribe(r.source(), stale), ZX_S_OK);
  int32_t fd = -1;
  const int32_t now = r.Subscribe(&fd);
  EXPECT_NE(now, stale) << "the slot's next subscriber has an id of its own";
  ZxFrame11 f{};
  EXPECT_EQ(r.Next(now, &f), ZX_FRAME_NONE) << "nothing published yet";
  EXPECT_EQ(r.Newest(now, &f), ZX_FRAME_NONE);
  r.Publish(1);
  r.Publish(2);
  ASSERT_EQ(r.Next(now, &f), ZX_S_OK);
  ZxFrameStats s{};
  // f still describes the frame that now holds. The refused takes have to leave it unchanged,
  // since it is given back further down.
  EXPECT_EQ(r.Next(stale, &f), ZX_E_FAIL);
  EXPECT_EQ(r.Newest(stale, &f), ZX_E_FAIL);
  EXPECT_EQ(r.Give(stale, f), ZX_E_FAIL) << "not the stale id's to give back";
  EXPECT_EQ(r.source()->vtbl->GetStats(r.source(), stale, &s), ZX_E_FAIL);
  EXPECT_EQ(r.source()->vtbl->Unsubscribe(r.source(), stale), ZX_E_FAIL);
  ZxFrame11 never = f;
  for (uint32_t token : {f.token + 1, f.token + 256, r.ring->count, 0xFFFFFFFFu}) {
    never.token = token;
    EXPECT_EQ(r.Give(now, never), ZX_E_FAIL) << token;
  }
  EXPECT_EQ(r.refs(), 2u) << "the one frame held keeps its reference";
  EXPECT_EQ(r.Stats(now).taken, 1u);
  pollfd p{fd, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 1) << "its descriptor still open and rung";
  // poll also returns 1 for a closed descriptor, with POLLNVAL set, so the exact event is what
  // proves that the stale Unsubscribe did not close it.
  EXPECT_EQ(p.revents, POLLIN);
  EXPECT_EQ(r.Give(now, f), ZX_S_OK);
  ASSERT_EQ(r.Next(now, &f), ZX_S_OK);
  EXPECT_EQ(f.sequence, 2u) << "its frames all its own";
  EXPECT_EQ(r.Give(now, f), ZX_S_OK);
  EXPECT_EQ(r.refs(), 1u);
}

// A notify callback that calls the source, which the contract forbids, from the writer's
// thread under the ring's lock: each call is refused at once, the writer goes on, the card
// manager learns whose callback it was once, and the subscriber's other calls still work.
struct CallsInNotify {
  ZxFrameSource* source = nullptr;
  int32_t id = -1;
  int notifies = 0;
  std::vector<ZxHResult> answers;  // of the first notify, one per slot
};

void ZX_CALL CallEverySlot(void* context, uint64_t) {
  auto* c = static_cast<CallsInNotify*>(context);
  ZxFrameSource* s = c->source;
  auto* s2 = reinterpret_cast<ZxFrameSource2*>(s);
  ZxFrame11 f{};
  ZxFrame f2{};
  // The record sizes are filled in so that a wrong size cannot be the reason for a refusal.
  f2.size = sizeof f2;
  ZxStreamFormat format{};
  format.size = sizeof format;
  ZxFrameStats st{};
  // Locals take the results of the nested Subscribe, so c->id keeps naming the real subscription.
  int32_t id = -1, fd = -1;
  // A braced list is evaluated from left to right, so NextFrame is certain to be the first call
  // refused, and the test expects that name.
  const ZxHResult answers[] = {
      s->vtbl->NextFrame(s, c->id, &f),
      s->vtbl->NewestFrame(s, c->id, &f),
      s->vtbl->ReleaseFrame(s, c->id, &f),
      s->vtbl->GetStats(s, c->id, &st),
      s->vtbl->Subscribe(s, nullptr, nullptr, &id, &fd),
      s->vtbl->Unsubscribe(s, c->id),
      s2->vtbl->TakeFrame(s2, c->id, ZX_TAKE_NEXT, &f2),
      s2->vtbl->GiveBackFrame(s2, c->id, &f2),
      s2->vtbl->GetFormat(s2, &format),
  };
  if (c->notifies++ == 0) c->answers.assign(std::begin(answers), std::end(answers));
}

TEST(FrameRing, ANotifyThatCallsTheSourceIsRefusedAndNamedOnce) {
  Ring r;
  ZxFrameNotify notify = nullptr;
  const char* call = nullptr;
  CallsInNotify calls;
  calls.source = r.source();
  // The callback reads source and id from calls during Publish, so both are set before the first
  // frame.
  calls.id = r.Subscribe(nullptr, CallEverySlot, &calls);
  const int32_t quiet = r.Subscribe(
      nullptr, [](void*, uint64_t) {}, nullptr);
  for (int64_t ts : {1, 2, 3}) r.Publish(ts);  // would wait for ever on its own lock
  EXPECT_EQ(calls.notifies, 3);
  EXPECT_EQ(calls.answers, std::vector<ZxHResult>(9, ZX_FRAME_E_IN_NOTIFY)) << "the 1.2 slots too";
  ASSERT_EQ(zx_frame_ring_refused(r.ring, &notify, &call), 1);
  EXPECT_EQ(notify, CallEverySlot);
  EXPECT_STREQ(call, "NextFrame") << "the first call it made";
  EXPECT_EQ(zx_frame_ring_refused(r.ring, &notify, &call), 0) << "once, not once a frame";
  r.Publish(4);
  EXPECT_EQ(zx_frame_ring_refused(r.ring, &notify, &call), 0);
  for (int32_t id : {calls.id, quiet}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(r.Stats(id).produced, 4u) << "still subscribed";
    ZxFrame11 f{};
    ASSERT_EQ(r.Next(id, &f), ZX_S_OK) << "outside the callback the same calls work";
    EXPECT_EQ(f.sequence, 1u);
    EXPECT_EQ(r.Give(id, f), ZX_S_OK);
  }
  int32_t extra = -1, fd = -1;
  EXPECT_EQ(r.source()->vtbl->Subscribe(r.source(), nullptr, nullptr, &extra, &fd), ZX_S_OK) << "nothing was taken";
}

// A subscriber that takes a frame and sits on it for a long time: the writer goes on at its
// own pace, the subscriber's losses are counted, and the notify runs on the writer's thread.
TEST(FrameRing, ASlowSubscriberNeverHoldsUpTheWriter) {
  Ring r(0, 64 * 1024);
  std::atomic<int> notified{0};
  std::atomic<std::thread::id> notifyThread{};
  int32_t fd = -1;
  const int32_t id = r.Subscribe(
      &fd, [](void* c, uint64_t) { ++*static_cast<std::atomic<int>*>(c); }, &notified);
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      uint64_t rings = 0;
      // Reading resets the eventfd, and it comes before the takes: a frame published later rings
      // again, whereas reading after them could swallow the ring of a frame not yet seen.
      if (read(fd, &rings, sizeof rings) < 0) {
      }
      ZxFrame11 f{};
      // stop is checked here too, or the reader would work through its backlog at 20 ms a frame
      // before it could be joined.
      while (!stop && r.Next(id, &f) == ZX_S_OK) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // far slower than the writer
        r.Give(id, f);
      }
    }
  });
  const int frames = 2000;
  for (int n = 0; n < frames; ++n) {
    std::memset(zx_frame_ring_begin(r.ring), n, 64 * 1024);
    zx_frame_ring_publish(r.ring, n, 64 * 1024, 0);
  }
  EXPECT_EQ(notified.load(), frames) << "one notify a frame, on the writer's thread";
  stop = true;
  // Joining first means no take is in progress while the counters are compared.
  reader.join();
  const ZxFrameStats s = r.Stats(id);
  EXPECT_EQ(s.produced, static_cast<uint64_t>(frames));
  EXPECT_GT(s.lost, 0u);
  EXPECT_LE(s.taken + s.lost, s.produced);
  // For example, with 10 taken and 1960 lost out of 2000, 30 frames are unaccounted for, and the
  // ring needs at least 30 slots to hold them.
  EXPECT_GE(s.taken + s.lost + r.ring->count, s.produced) << "only what is still in the ring is neither";
}

}  // namespace
