// The subscriber's side of a frame source, for filters and plug-ins, in C11 (and C++17):
// one subscription that takes SDK 1.2 frames (ZxFrame, with planes, field order, flags and
// format generation) from any source, an SDK 1.2 one through its TakeFrame, or an SDK 1.1 one
// through NextFrame and NewestFrame, with the planes laid out from the stream record
// (zx_frame_layout) and the loss flagged from the sequence numbers.
//
//   ZxFrameReader reader;
//   if (zx_frame_reader_open(&reader, stream, NULL, NULL) == ZX_S_OK) {
//     ...poll reader.eventFd...
//     ZxFrame f;
//     while (zx_frame_reader_take(&reader, ZX_TAKE_NEXT, &f) == ZX_S_OK) {
//       ...f.planes[0].data, f.planes[0].stride, f.flags...
//       zx_frame_reader_give_back(&reader, &f);
//     }
//     zx_frame_reader_close(&reader);
//   }
//
// A reader is used by one thread at a time (the caller's lock, or one thread): it keeps the
// 1.1 records of the frames it holds, to hand them back exactly as the source gave them.
#pragma once

#include "zantrix/media.h"

#ifdef __cplusplus
#include <cstring>
#else
#include <string.h>
#endif

ZX_BEGIN_C

typedef struct ZxFrameReader {
  ZxFrameSource* source;    // a reference of the reader's own, or null when not open
  ZxFrameSource2* source2;  // the same object's SDK 1.2 table (its own reference), or null
  int32_t subscriber;
  int32_t eventFd;  // readable after each frame, or -1 (the source's, closed by close)
  // An SDK 1.1 source: the stream's parameters, and the records of the frames held.
  int32_t format, width, height, fieldOrder;
  uint32_t generation;
  uint64_t lastSequence;
  ZxFrame11 held11[ZX_FRAME_HOLD_MAX];
  int32_t held11Used[ZX_FRAME_HOLD_MAX];
} ZxFrameReader;

// Subscribes to the frames of stream (notify and context as Subscribe takes them).
// E_FAIL when the stream offers no frames or the source takes no more subscribers; the
// reader is then closed (zx_frame_reader_close does nothing).
static inline ZxHResult zx_frame_reader_open(ZxFrameReader* r, const ZxMediaStream* stream, ZxFrameNotify notify,
                                             void* context) {
  memset(r, 0, sizeof *r);
  r->subscriber = -1;
  r->eventFd = -1;
  ZxFrameSource* src = ZX_MEDIA_HAS(stream, frames) ? stream->frames : 0;
  if (!src) return ZX_E_FAIL;
  static const ZxGuid iid2 = ZX_IID_FRAME_SOURCE2_INIT;
  void* two = 0;
  if (src->vtbl->QueryInterface(src, &iid2, &two) != ZX_S_OK) two = 0;
  int32_t id = -1, fd = -1;
  ZxHResult hr = src->vtbl->Subscribe(src, notify, context, &id, &fd);
  if (hr != ZX_S_OK) {
    if (two) ((ZxFrameSource2*)two)->vtbl->Release((ZxFrameSource2*)two);
    return hr < 0 ? hr : ZX_E_FAIL;
  }
  src->vtbl->AddRef(src);
  r->source = src;
  r->source2 = (ZxFrameSource2*)two;
  r->subscriber = id;
  r->eventFd = fd;
  r->format = stream->format;
  r->width = stream->width;
  r->height = stream->height;
  r->fieldOrder = ZX_MEDIA_HAS(stream, fieldOrder) ? stream->fieldOrder : ZX_FIELD_PROGRESSIVE;
  r->generation = ZX_MEDIA_HAS(stream, formatGeneration) ? stream->formatGeneration : 0;
  return ZX_S_OK;
}

// Whether the source is an SDK 1.2 one (GetFormat answers, frames carry their own layout).
static inline int zx_frame_reader_is_1_2(const ZxFrameReader* r) { return r->source2 != 0; }

// A frame that does not say what it is (one of an SDK 1.1 source, or of a 1.2 source whose
// format is 0: a ring whose owner set none) is what the stream record says, its planes laid
// out from its one plane's stride; when they do not fit, that plane stays, flagged.
static inline void zx_frame_reader_fill_from_record(const ZxFrameReader* r, ZxFrame* frame) {
  frame->format = r->format;
  frame->width = r->width;
  frame->height = r->height;
  frame->fieldOrder = r->fieldOrder;
  if (frame->planeCount > 1) return;  // planes of its own
  const int32_t stride = frame->planeCount ? frame->planes[0].stride : 0;
  ZxFramePlane planes[ZX_FRAME_PLANES_MAX];
  memset(planes, 0, sizeof planes);
  const uint32_t n =
      frame->data ? zx_frame_layout(r->format, r->width, r->height, stride, frame->data, frame->bytes, planes) : 0;
  if (n == 0) {
    frame->flags |= ZX_FRAME_ERROR;
    return;  // its one plane stays as the source gave it
  }
  frame->planeCount = n;
  memcpy(frame->planes, planes, sizeof planes);
}

// which: ZX_TAKE_NEXT or ZX_TAKE_NEWEST. The results of TakeFrame (ZX_FRAME_NONE, E_FAIL,
// ZX_FRAME_E_IN_NOTIFY). A frame of a 1.1 source whose layout cannot be that of the stream
// (a stride too short, fewer bytes than its planes need) comes as it is with one plane and
// ZX_FRAME_ERROR set; a frame without data likewise, data null. A 1.2 frame whose format is 0
// is read the same way, from the stream record.
static inline ZxHResult zx_frame_reader_take(ZxFrameReader* r, int32_t which, ZxFrame* frame) {
  if (!r->source || !frame) return ZX_E_FAIL;
  if (r->source2) {
    frame->size = (uint32_t)sizeof(ZxFrame);
    ZxHResult hr = r->source2->vtbl->TakeFrame(r->source2, r->subscriber, which, frame);
    if (hr == ZX_S_OK && frame->format == 0 && r->format != 0) zx_frame_reader_fill_from_record(r, frame);
    return hr;
  }
  int32_t slot = -1;
  for (int32_t h = 0; h < ZX_FRAME_HOLD_MAX && slot < 0; ++h)
    if (!r->held11Used[h]) slot = h;
  if (slot < 0) return ZX_E_FAIL;
  ZxFrame11 f11;
  memset(&f11, 0, sizeof f11);
  ZxHResult hr = which == ZX_TAKE_NEWEST ? r->source->vtbl->NewestFrame(r->source, r->subscriber, &f11)
                                         : r->source->vtbl->NextFrame(r->source, r->subscriber, &f11);
  if (hr != ZX_S_OK) return hr;
  r->held11[slot] = f11;
  r->held11Used[slot] = 1;
  memset(frame, 0, sizeof *frame);
  frame->size = (uint32_t)sizeof(ZxFrame);
  frame->sequence = f11.sequence;
  frame->timestampNs = f11.timestampNs;
  frame->data = f11.data;
  frame->bytes = f11.size;
  frame->token = f11.token;
  frame->formatGeneration = r->generation;
  if (which == ZX_TAKE_NEXT && r->lastSequence && f11.sequence > r->lastSequence + 1)
    frame->flags |= ZX_FRAME_DISCONTINUITY;
  r->lastSequence = f11.sequence;
  frame->planeCount = 1;
  frame->planes[0].data = f11.data;
  frame->planes[0].stride = f11.stride;
  frame->planes[0].size = f11.size;
  zx_frame_reader_fill_from_record(r, frame);
  return ZX_S_OK;
}

// Gives back a frame zx_frame_reader_take gave: E_FAIL for one the reader does not hold.
static inline ZxHResult zx_frame_reader_give_back(ZxFrameReader* r, const ZxFrame* frame) {
  if (!r->source || !frame) return ZX_E_FAIL;
  if (r->source2) return r->source2->vtbl->GiveBackFrame(r->source2, r->subscriber, frame);
  for (int32_t h = 0; h < ZX_FRAME_HOLD_MAX; ++h) {
    if (!r->held11Used[h] || r->held11[h].token != frame->token || r->held11[h].sequence != frame->sequence) continue;
    r->held11Used[h] = 0;
    return r->source->vtbl->ReleaseFrame(r->source, r->subscriber, &r->held11[h]);
  }
  return ZX_E_FAIL;
}

static inline ZxHResult zx_frame_reader_stats(ZxFrameReader* r, ZxFrameStats* stats) {
  return r->source ? r->source->vtbl->GetStats(r->source, r->subscriber, stats) : ZX_E_FAIL;
}

// The stream's parameters now: GetFormat of an SDK 1.2 source. A 1.1 source has no such
// call: E_NOTIMPL, and the stream record is all there is to know.
static inline ZxHResult zx_frame_reader_format(ZxFrameReader* r, ZxStreamFormat* format) {
  if (!r->source || !format) return ZX_E_FAIL;
  if (r->source2) {
    format->size = (uint32_t)sizeof(ZxStreamFormat);
    return r->source2->vtbl->GetFormat(r->source2, format);
  }
  return ZX_E_NOTIMPL;
}

// Unsubscribes (which gives back every frame still held) and lets go of the source.
static inline void zx_frame_reader_close(ZxFrameReader* r) {
  if (!r->source) return;
  r->source->vtbl->Unsubscribe(r->source, r->subscriber);
  if (r->source2) r->source2->vtbl->Release(r->source2);
  r->source->vtbl->Release(r->source);
  r->source = 0;
  r->source2 = 0;
  r->subscriber = -1;
  r->eventFd = -1;
}

ZX_END_C
