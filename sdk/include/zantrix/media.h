// Media between a card manager and its filters: media type ids, FOURCC formats, and the
// stream descriptor through which a filter reaches the frames themselves.
//
// The host reads only the first two fields of a media descriptor and passes the pointer on,
// and a descriptor may be no more than those 8 bytes. A card manager that hands a
// ZxMediaStream says so in its media type (ZX_MEDIA_DESCRIBED | the kind): the two fields the
// host reads, then `size` (the bytes the card manager filled in), then the stream's
// parameters and its frame source. A filter reads nothing past the first 8 bytes of a
// descriptor without that bit (zx_media_stream_of), and treats every field that ends beyond
// `size` as absent (ZX_MEDIA_HAS), so a card manager that offers no frames, or was built
// against an older, shorter record, stays a valid input.
//
// The frame source belongs to the card manager: a ring of buffers it fills on its capture
// thread. A filter subscribes on any thread, is woken through an eventfd or a callback, takes
// the next or the newest frame by reference (no copy) and gives it back. A subscriber that
// falls behind loses frames, counted for it alone; it never holds up the capture thread.
#pragma once

#ifdef __cplusplus
#include <cstddef>
#else
#include <stddef.h>
#endif

#include "zantrix/component.h"

// Media kinds, in the low byte of a media type.
#define ZX_MEDIA_VIDEO 1
#define ZX_MEDIA_AUDIO 2
#define ZX_MEDIA_TRANSPORT_STREAM 3
// Set in the media type when the descriptor is a ZxMediaStream.
#define ZX_MEDIA_DESCRIBED 0x100
#define ZX_MEDIA_KIND(type) ((int32_t)(type)&0xFF)
// The media types of card managers that speak this convention.
#define ZX_MEDIA_VIDEO_STREAM (ZX_MEDIA_DESCRIBED | ZX_MEDIA_VIDEO)
#define ZX_MEDIA_AUDIO_STREAM (ZX_MEDIA_DESCRIBED | ZX_MEDIA_AUDIO)
#define ZX_MEDIA_TRANSPORT_STREAM_STREAM (ZX_MEDIA_DESCRIBED | ZX_MEDIA_TRANSPORT_STREAM)

// Formats are FOURCC codes, first character in the lowest byte (as V4L2 and Windows build them).
#define ZX_FOURCC(a, b, c, d)                                                                          \
  ((int32_t)((uint32_t)(uint8_t)(a) | ((uint32_t)(uint8_t)(b) << 8) | ((uint32_t)(uint8_t)(c) << 16) | \
             ((uint32_t)(uint8_t)(d) << 24)))

// Video. YUYV is V4L2's name for YUY2's layout: one layout, one value, so that filters agree.
#define ZX_FORMAT_YUY2 ZX_FOURCC('Y', 'U', 'Y', '2')  // packed 4:2:2, Y0 U Y1 V
#define ZX_FORMAT_YUYV ZX_FORMAT_YUY2
#define ZX_FORMAT_UYVY ZX_FOURCC('U', 'Y', 'V', 'Y')  // packed 4:2:2, U Y0 V Y1
#define ZX_FORMAT_NV12 ZX_FOURCC('N', 'V', '1', '2')  // Y plane, then interleaved U V at half size
#define ZX_FORMAT_I420 ZX_FOURCC('I', '4', '2', '0')  // Y, U, V planes; U and V at half size
#define ZX_FORMAT_BGRA ZX_FOURCC('B', 'G', 'R', 'A')  // 32 bits a pixel, blue in the lowest byte
#define ZX_FORMAT_MJPG ZX_FOURCC('M', 'J', 'P', 'G')  // one JPEG picture a frame
// Audio: signed 16-bit little-endian samples, channels interleaved.
#define ZX_FORMAT_PCM_S16LE ZX_FOURCC('P', 'C', 'M', ' ')
// Transport stream: 188-byte MPEG-TS packets.
#define ZX_FORMAT_MPEG_TS ZX_FOURCC('M', 'P', '2', 'T')

// NextFrame, NewestFrame and TakeFrame: no frame to take yet.
#define ZX_FRAME_NONE ((ZxHResult)1)
// Any call of a source made from inside a notify callback (0x8000000E): refused, as the
// callback runs while the source publishes a frame. Nothing was done.
#define ZX_FRAME_E_IN_NOTIFY ((ZxHResult)(-0x7FFFFFF2))
// A subscriber holds at most this many frames at once; taking one more fails until it gives
// one back. It is what lets the ring always find a free buffer for the capture thread.
#define ZX_FRAME_HOLD_MAX 3
// A source takes at most this many subscribers at once (Subscribe answers E_FAIL beyond).
// Nothing forbids a source fewer; ours take exactly this many.
#define ZX_FRAME_SUBSCRIBERS_MAX 4

// TakeFrame's which.
#define ZX_TAKE_NEXT 0    // the oldest frame newer than the last one taken; skipped ones are lost
#define ZX_TAKE_NEWEST 1  // the newest frame; the ones between are passed over, not lost

// A frame's field order (ZxFrame.fieldOrder, ZxMediaStream.fieldOrder, ZxStreamFormat).
#define ZX_FIELD_PROGRESSIVE 0     // whole pictures
#define ZX_FIELD_INTERLEAVED_TB 1  // both fields, lines interleaved; the top field is the earlier
#define ZX_FIELD_INTERLEAVED_BT 2  // both fields, lines interleaved; the bottom field is the earlier
#define ZX_FIELD_ALTERNATE 3       // one field a frame, height its lines; ZX_FRAME_BOTTOM_FIELD says which

// ZxFrame.flags.
#define ZX_FRAME_ERROR 0x1u          // the card reported this frame damaged: its picture may be wrong
#define ZX_FRAME_DISCONTINUITY 0x2u  // frames are missing right before this one (the card's or this subscriber's loss)
#define ZX_FRAME_NEW_FORMAT 0x4u     // the first frame this subscriber takes of another format than its last one
#define ZX_FRAME_BOTTOM_FIELD 0x8u   // ZX_FIELD_ALTERNATE: this frame is a bottom field (else a top field)

#define ZX_FRAME_PLANES_MAX 4

ZX_BEGIN_C
ZX_C_INTERFACE(ZxFrameSource);
ZX_C_INTERFACE(ZxFrameSource2);

// One plane of a frame. Video planes hold whole lines of `stride` bytes (the last line may be
// short of the padding); audio and transport streams have one plane with stride 0.
typedef struct ZxFramePlane {
  const void* data;  // the plane's first byte
  uint32_t offset;   // data minus the frame's data: where the plane starts in the frame's bytes
  int32_t stride;    // bytes from one line to the next
  uint32_t size;     // bytes of the plane, from data on
  uint32_t reserved;
} ZxFramePlane;

// One frame taken from a source with TakeFrame (SDK 1.2). Valid until it is given back with
// GiveBackFrame. The record grows behind its size: the caller sets `size` to sizeof(ZxFrame)
// before taking; the source writes no byte past it and sets `size` to the bytes it filled in
// (at least ZX_FRAME_SIZE_1_2). A field that ends beyond `size` is absent (ZX_FRAME_HAS).
typedef struct ZxFrame {
  uint32_t size;
  uint32_t flags;             // ZX_FRAME_ERROR ...
  uint64_t sequence;          // 1, 2, 3 ... for each frame the source published; a gap is a loss
  int64_t timestampNs;        // CLOCK_MONOTONIC when the card captured it
  const void* data;           // the frame's first byte; every plane lies within data .. data + bytes
  uint32_t bytes;             // bytes at data
  uint32_t token;             // the source's own; hand the frame back unchanged
  int32_t format;             // its FOURCC (ZX_FORMAT_...); 0: the source does not say, the stream record's
  int32_t width;              // video: pixels
  int32_t height;             // video: lines of this frame (of one field with ZX_FIELD_ALTERNATE)
  int32_t fieldOrder;         // ZX_FIELD_...
  uint32_t formatGeneration;  // changes when format, size, planes or field order change
  uint32_t planeCount;        // 1 to ZX_FRAME_PLANES_MAX
  ZxFramePlane planes[ZX_FRAME_PLANES_MAX];
} ZxFrame;
#define ZX_FRAME_SIZE_1_2 ((uint32_t)(offsetof(ZxFrame, planes) + ZX_FRAME_PLANES_MAX * sizeof(ZxFramePlane)))
#define ZX_FRAME_HAS(frame, field) ((frame)->size >= offsetof(ZxFrame, field) + sizeof((frame)->field))

// The frame record of SDK 1.1, taken and given back through NextFrame, NewestFrame and
// ReleaseFrame: one data pointer and the first plane's stride. Every source has those slots.
typedef struct ZxFrame11 {
  uint64_t sequence;
  int64_t timestampNs;
  const void* data;
  uint32_t size;   // bytes at data
  int32_t stride;  // bytes from one line to the next (0 for audio and streams)
  uint32_t token;
  uint32_t reserved;
} ZxFrame11;

// Counted for one subscriber, from its Subscribe on.
typedef struct ZxFrameStats {
  uint64_t produced;  // frames the source published
  uint64_t taken;     // frames this subscriber took
  uint64_t lost;      // frames overwritten before this subscriber took them with ZX_TAKE_NEXT / NextFrame
} ZxFrameStats;

// A stream's parameters as the source's frames have them now (GetFormat). Sized as ZxFrame:
// the caller sets `size`, the source fills in at most that much and sets what it filled.
typedef struct ZxStreamFormat {
  uint32_t size;
  uint32_t generation;  // the formatGeneration of the frames these parameters describe
  int32_t format;
  int32_t width;
  int32_t height;
  int32_t fieldOrder;
  int32_t rateNumerator;  // video: frames a second as a fraction
  int32_t rateDenominator;
  int32_t sampleRate;  // audio
  int32_t channels;
  uint32_t frameBytes;  // bytes a frame (audio: at most)
  uint32_t planeCount;
  uint32_t offsets[ZX_FRAME_PLANES_MAX];
  int32_t strides[ZX_FRAME_PLANES_MAX];
} ZxStreamFormat;

// Called on the card manager's capture thread after each frame. It must return at once and
// must not call the source: ring a wake-up of your own, take no lock the capture could wait for.
// A source that sees a call from inside the callback answers it ZX_FRAME_E_IN_NOTIFY.
typedef void(ZX_CALL* ZxFrameNotify)(void* context, uint64_t sequence);

// A subscriber id is the source's own value, valid from Subscribe to Unsubscribe: the slots
// that take one answer E_FAIL for an id the source never gave or that was unsubscribed (a
// later subscriber gets an id of its own, so a stale one never reaches it). ReleaseFrame and
// GiveBackFrame answer E_FAIL, too, for a frame the subscriber does not hold; a null record
// gets E_FAIL everywhere.
#define ZX_FRAME_SOURCE_SLOTS(Self)                                                                         \
  ZX_UNKNOWN_SLOTS(Self)                                                                                    \
  /* A new subscriber, from the next frame on. notify may be null. *eventFd (eventFd may be null) gets an   \
     eventfd, owned by the source and closed by Unsubscribe, that becomes readable after each frame, or -1. \
     E_FAIL when the source has no room for another subscriber. */                                          \
  ZxHResult(ZX_CALL* Subscribe)(Self * self, ZxFrameNotify notify, void* context, int32_t* subscriber,      \
                                int32_t* eventFd); /* 3 */                                                  \
  /* Gives back every frame the subscriber still holds. */                                                  \
  ZxHResult(ZX_CALL* Unsubscribe)(Self * self, int32_t subscriber); /* 4 */                                 \
  /* SDK 1.1 records: TakeFrame's ZX_TAKE_NEXT and ZX_TAKE_NEWEST, and GiveBackFrame. */                    \
  ZxHResult(ZX_CALL* NextFrame)(Self * self, int32_t subscriber, ZxFrame11 * frame);         /* 5 */        \
  ZxHResult(ZX_CALL* NewestFrame)(Self * self, int32_t subscriber, ZxFrame11 * frame);       /* 6 */        \
  ZxHResult(ZX_CALL* ReleaseFrame)(Self * self, int32_t subscriber, const ZxFrame11* frame); /* 7 */        \
  ZxHResult(ZX_CALL* GetStats)(Self * self, int32_t subscriber, ZxFrameStats * stats);       /* 8 */

// Every source, SDK 1.1 and later.
struct ZxFrameSourceVtbl {
  ZX_FRAME_SOURCE_SLOTS(ZxFrameSource)
};

// The same object's table as SDK 1.2 sources have it: QueryInterface(ZxIID_FrameSource2)
// answers it (the same object, one more reference); a 1.1 source answers E_NOINTERFACE and
// has no slot past 8. Frames are the same whichever table takes them: a frame taken with
// TakeFrame goes back with GiveBackFrame, one taken with NextFrame with ReleaseFrame.
struct ZxFrameSource2Vtbl {
  ZX_FRAME_SOURCE_SLOTS(ZxFrameSource2)
  // which: ZX_TAKE_NEXT or ZX_TAKE_NEWEST. Both take only a frame newer than the last one
  // this subscriber took (with either), and move that mark to the frame taken: after
  // ZX_TAKE_NEWEST, ZX_TAKE_NEXT goes on after it. ZX_FRAME_NONE when there is no newer
  // frame (nothing published yet, say), E_FAIL when holding ZX_FRAME_HOLD_MAX frames already
  // or when frame->size is below ZX_FRAME_SIZE_1_2.
  ZxHResult(ZX_CALL* TakeFrame)(ZxFrameSource2* self, int32_t subscriber, int32_t which, ZxFrame* frame);  // 9
  ZxHResult(ZX_CALL* GiveBackFrame)(ZxFrameSource2* self, int32_t subscriber, const ZxFrame* frame);       // 10
  // The parameters of the frames published from now on. Any thread; E_FAIL for a null record
  // or a size below that of SDK 1.2's record.
  ZxHResult(ZX_CALL* GetFormat)(ZxFrameSource2* self, ZxStreamFormat* format);  // 11
};

// The descriptor of a media output of the types above.
//
// A format change: the card manager changes its record only on the window's thread, in its
// ApplySettings (which the host calls before the filters' ApplySettings) or in Init, and
// moves formatGeneration on; frames of the new format carry the new generation, and the
// first one each subscriber takes is flagged ZX_FRAME_NEW_FORMAT. A format that changes
// while capturing (a new signal on the input) changes only the frames and GetFormat's
// answer; the record then keeps describing the stream as it started.
typedef struct ZxMediaStream {
  int32_t mediaType;      // read by the host
  int32_t format;         // read by the host
  uint32_t size;          // bytes of this record the card manager filled in
  int32_t width;          // video: pixels
  int32_t height;         // video: lines
  int32_t stride;         // video: bytes a line (first plane)
  int32_t rateNumerator;  // video: frames a second as a fraction
  int32_t rateDenominator;
  int32_t sampleRate;     // audio: samples a second
  int32_t channels;       // audio
  ZxFrameSource* frames;  // null: no frames offered. Lent: AddRef what you keep
  const char* name;       // the card manager's name for it (file names, log lines), or null
  // SDK 1.2
  int32_t fieldOrder;         // ZX_FIELD_...
  uint32_t formatGeneration;  // of the parameters above; 0 for a record without the field
} ZxMediaStream;
ZX_END_C

// The stream behind a descriptor whose media type says it is one, else null.
static inline const ZxMediaStream* zx_media_stream_of(const ZxMediaDescriptor* d) {
  return d && (d->mediaType & ZX_MEDIA_DESCRIBED) ? (const ZxMediaStream*)(const void*)d : 0;
}
// Whether stream (from zx_media_stream_of) carries field: its size reaches the field's end.
#define ZX_MEDIA_HAS(stream, field) \
  ((stream) != 0 && (stream)->size >= offsetof(ZxMediaStream, field) + sizeof((stream)->field))

// Where the planes of a video frame lie when only its first stride is known (a frame of an
// SDK 1.1 source, or a stream record): the rule every source follows for a frame in one
// buffer, and what a 1.2 source gives unless its planes say otherwise.
//   I420: Y, stride lines of height; then U at stride * height, stride (stride + 1) / 2,
//         (height + 1) / 2 lines; then V right after U, the same.
//   NV12: Y as above; then U and V interleaved at stride * height, stride bytes a line,
//         (height + 1) / 2 lines.
//   YUY2, UYVY, BGRA and other packed formats: one plane of height lines.
//   MJPG, audio, transport stream: one plane of bytes bytes, stride 0.
// Fills planes (with data null when data is), and returns their number, or 0 when a stride
// is too short for width, or the planes do not fit into bytes.
static inline uint32_t zx_frame_layout(int32_t format, int32_t width, int32_t height, int32_t stride, const void* data,
                                       uint32_t bytes, ZxFramePlane* planes) {
  uint64_t minLine = 0, lines = (uint64_t)(height > 0 ? height : 0), chroma = (lines + 1) / 2;
  uint32_t count = 1;
  int32_t cstride = 0;
  switch (format) {
    case ZX_FORMAT_YUY2:
    case ZX_FORMAT_UYVY: minLine = (uint64_t)(width > 0 ? width : 0) * 2; break;
    case ZX_FORMAT_BGRA: minLine = (uint64_t)(width > 0 ? width : 0) * 4; break;
    case ZX_FORMAT_I420: minLine = (uint64_t)(width > 0 ? width : 0), count = 3, cstride = (stride + 1) / 2; break;
    case ZX_FORMAT_NV12: minLine = (uint64_t)(width > 0 ? width : 0), count = 2, cstride = stride; break;
    default:
      planes[0].data = data;
      planes[0].offset = 0;
      planes[0].stride = 0;
      planes[0].size = bytes;
      planes[0].reserved = 0;
      return 1;
  }
  if (width <= 0 || height <= 0 || stride <= 0 || (uint64_t)stride < minLine) return 0;
  uint64_t at = 0;
  for (uint32_t p = 0; p < count; ++p) {
    const int32_t s = p == 0 ? stride : cstride;
    const uint64_t size = (uint64_t)s * (p == 0 ? lines : chroma);
    if (at + size > bytes) return 0;
    planes[p].data = data ? (const void*)((const unsigned char*)data + at) : 0;
    planes[p].offset = (uint32_t)at;
    planes[p].stride = s;
    planes[p].size = (uint32_t)size;
    planes[p].reserved = 0;
    at += size;
  }
  return count;
}

#define ZX_IID_FRAME_SOURCE_INIT                                                   \
  {                                                                                \
    0x7A3F5C21, 0x9E4B, 0x4D8A, { 0xB1, 0xC6, 0x2F, 0x0E, 0x8D, 0x4A, 0x6B, 0x13 } \
  }
#define ZX_IID_FRAME_SOURCE2_INIT                                                  \
  {                                                                                \
    0x7A3F5C22, 0x9E4B, 0x4D8A, { 0xB1, 0xC6, 0x2F, 0x0E, 0x8D, 0x4A, 0x6B, 0x13 } \
  }
#ifndef __cplusplus
static const ZxGuid ZxIID_FrameSource = ZX_IID_FRAME_SOURCE_INIT;
static const ZxGuid ZxIID_FrameSource2 = ZX_IID_FRAME_SOURCE2_INIT;
#endif

#ifdef __cplusplus
namespace zx {

inline constexpr int32_t kMediaVideo = ZX_MEDIA_VIDEO;
inline constexpr int32_t kMediaAudio = ZX_MEDIA_AUDIO;
inline constexpr int32_t kMediaTransportStream = ZX_MEDIA_TRANSPORT_STREAM;
inline constexpr int32_t kMediaDescribed = ZX_MEDIA_DESCRIBED;
inline constexpr int32_t kMediaVideoStream = ZX_MEDIA_VIDEO_STREAM;
inline constexpr int32_t kMediaAudioStream = ZX_MEDIA_AUDIO_STREAM;
inline constexpr int32_t kMediaTransportStreamStream = ZX_MEDIA_TRANSPORT_STREAM_STREAM;
inline constexpr int32_t MediaKind(int32_t type) { return ZX_MEDIA_KIND(type); }

inline constexpr int32_t FourCc(char a, char b, char c, char d) { return ZX_FOURCC(a, b, c, d); }
inline constexpr int32_t kFormatYuy2 = ZX_FORMAT_YUY2;
inline constexpr int32_t kFormatYuyv = ZX_FORMAT_YUYV;
inline constexpr int32_t kFormatUyvy = ZX_FORMAT_UYVY;
inline constexpr int32_t kFormatNv12 = ZX_FORMAT_NV12;
inline constexpr int32_t kFormatI420 = ZX_FORMAT_I420;
inline constexpr int32_t kFormatBgra = ZX_FORMAT_BGRA;
inline constexpr int32_t kFormatMjpg = ZX_FORMAT_MJPG;
inline constexpr int32_t kFormatPcmS16le = ZX_FORMAT_PCM_S16LE;
inline constexpr int32_t kFormatMpegTs = ZX_FORMAT_MPEG_TS;

inline constexpr HResult kFrameNone = ZX_FRAME_NONE;
inline constexpr HResult kFrameInNotify = ZX_FRAME_E_IN_NOTIFY;
inline constexpr int kFrameHoldMax = ZX_FRAME_HOLD_MAX;
inline constexpr int kFrameSubscribersMax = ZX_FRAME_SUBSCRIBERS_MAX;
inline constexpr int32_t kTakeNext = ZX_TAKE_NEXT;
inline constexpr int32_t kTakeNewest = ZX_TAKE_NEWEST;
inline constexpr int32_t kFieldProgressive = ZX_FIELD_PROGRESSIVE;
inline constexpr int32_t kFieldInterleavedTopFirst = ZX_FIELD_INTERLEAVED_TB;
inline constexpr int32_t kFieldInterleavedBottomFirst = ZX_FIELD_INTERLEAVED_BT;
inline constexpr int32_t kFieldAlternate = ZX_FIELD_ALTERNATE;
inline constexpr uint32_t kFrameError = ZX_FRAME_ERROR;
inline constexpr uint32_t kFrameDiscontinuity = ZX_FRAME_DISCONTINUITY;
inline constexpr uint32_t kFrameNewFormat = ZX_FRAME_NEW_FORMAT;
inline constexpr uint32_t kFrameBottomField = ZX_FRAME_BOTTOM_FIELD;

using Frame = ::ZxFrame;
using FramePlane = ::ZxFramePlane;
using Frame11 = ::ZxFrame11;
using FrameStats = ::ZxFrameStats;
using StreamFormat = ::ZxStreamFormat;
using FrameNotify = ::ZxFrameNotify;

// Every source, SDK 1.1 and later.
struct FrameSource : Unknown {
  virtual HResult ZX_CALL Subscribe(FrameNotify notify, void* context, int32_t* subscriber,
                                    int32_t* eventFd) = 0;                             // 3
  virtual HResult ZX_CALL Unsubscribe(int32_t subscriber) = 0;                         // 4
  virtual HResult ZX_CALL NextFrame(int32_t subscriber, Frame11* frame) = 0;           // 5
  virtual HResult ZX_CALL NewestFrame(int32_t subscriber, Frame11* frame) = 0;         // 6
  virtual HResult ZX_CALL ReleaseFrame(int32_t subscriber, const Frame11* frame) = 0;  // 7
  virtual HResult ZX_CALL GetStats(int32_t subscriber, FrameStats* stats) = 0;         // 8

 protected:
  ~FrameSource() = default;
};
inline constexpr Guid IID_FrameSource = ZX_IID_FRAME_SOURCE_INIT;

// SDK 1.2 sources: QueryInterface(IID_FrameSource2) answers the same object.
struct FrameSource2 : FrameSource {
  virtual HResult ZX_CALL TakeFrame(int32_t subscriber, int32_t which, Frame* frame) = 0;  // 9
  virtual HResult ZX_CALL GiveBackFrame(int32_t subscriber, const Frame* frame) = 0;       // 10
  virtual HResult ZX_CALL GetFormat(StreamFormat* format) = 0;                             // 11

 protected:
  ~FrameSource2() = default;
};
inline constexpr Guid IID_FrameSource2 = ZX_IID_FRAME_SOURCE2_INIT;

// The same record as ZxMediaStream, with the C++ interface type.
struct MediaStream {
  int32_t mediaType;
  int32_t format;
  uint32_t size;
  int32_t width;
  int32_t height;
  int32_t stride;
  int32_t rateNumerator;
  int32_t rateDenominator;
  int32_t sampleRate;
  int32_t channels;
  FrameSource* frames;
  const char* name;
  int32_t fieldOrder;
  uint32_t formatGeneration;
};

// The stream behind a descriptor whose media type says it is one, else null: nothing past
// the contract's 8 bytes is read otherwise.
inline const MediaStream* AsMediaStream(const MediaDescriptor* d) {
  if (!d || !(d->mediaType & kMediaDescribed)) return nullptr;
  return reinterpret_cast<const MediaStream*>(d);
}
// Whether s carries the field that ends at byte end of the record.
inline bool MediaHas(const MediaStream* s, size_t end) { return s && s->size >= end; }
#define ZX_MEDIA_STREAM_END(field) (offsetof(::zx::MediaStream, field) + sizeof(::zx::MediaStream::field))
// The stream's name, or null when it has none or its record is too short for one.
inline const char* NameOf(const MediaStream* s) { return MediaHas(s, ZX_MEDIA_STREAM_END(name)) ? s->name : nullptr; }
// The stream's frame source, or null when it offers none or its record is too short for one.
inline FrameSource* FramesOf(const MediaStream* s) {
  return MediaHas(s, ZX_MEDIA_STREAM_END(frames)) ? s->frames : nullptr;
}
// The same source seen through its C table. A source written in C (ours is) carries no C++
// type information, which a build checked with -fsanitize=vptr looks for on every virtual
// call: code that may meet one calls it as C, source->vtbl->NextFrame(source, ...).
inline ZxFrameSource* CFramesOf(const MediaStream* s) { return reinterpret_cast<ZxFrameSource*>(FramesOf(s)); }

}  // namespace zx
#endif

// The layouts, in both languages. Pinned for 64-bit targets, where every release is built;
// a 32-bit build keeps the order of the fields.
#if UINTPTR_MAX > 0xFFFFFFFFu
ZX_STATIC_ASSERT(sizeof(ZxFramePlane) == 24 && offsetof(ZxFramePlane, offset) == 8 &&
                     offsetof(ZxFramePlane, stride) == 12 && offsetof(ZxFramePlane, size) == 16,
                 "ZxFramePlane layout");
ZX_STATIC_ASSERT(offsetof(ZxFrame, flags) == 4 && offsetof(ZxFrame, sequence) == 8 &&
                     offsetof(ZxFrame, timestampNs) == 16 && offsetof(ZxFrame, data) == 24 &&
                     offsetof(ZxFrame, bytes) == 32 && offsetof(ZxFrame, token) == 36 &&
                     offsetof(ZxFrame, format) == 40 && offsetof(ZxFrame, width) == 44 &&
                     offsetof(ZxFrame, height) == 48 && offsetof(ZxFrame, fieldOrder) == 52 &&
                     offsetof(ZxFrame, formatGeneration) == 56 && offsetof(ZxFrame, planeCount) == 60 &&
                     offsetof(ZxFrame, planes) == 64 && sizeof(ZxFrame) == 160,
                 "ZxFrame layout");
ZX_STATIC_ASSERT(sizeof(ZxFrame11) == 40 && offsetof(ZxFrame11, timestampNs) == 8 && offsetof(ZxFrame11, data) == 16 &&
                     offsetof(ZxFrame11, size) == 24 && offsetof(ZxFrame11, stride) == 28 &&
                     offsetof(ZxFrame11, token) == 32,
                 "ZxFrame11 layout");
ZX_STATIC_ASSERT(offsetof(ZxMediaStream, mediaType) == 0 && offsetof(ZxMediaStream, format) == 4 &&
                     offsetof(ZxMediaStream, size) == 8 && offsetof(ZxMediaStream, width) == 12 &&
                     offsetof(ZxMediaStream, stride) == 20 && offsetof(ZxMediaStream, rateNumerator) == 24 &&
                     offsetof(ZxMediaStream, sampleRate) == 32 && offsetof(ZxMediaStream, channels) == 36 &&
                     offsetof(ZxMediaStream, frames) == 40 && offsetof(ZxMediaStream, name) == 48 &&
                     offsetof(ZxMediaStream, fieldOrder) == 56 && offsetof(ZxMediaStream, formatGeneration) == 60 &&
                     sizeof(ZxMediaStream) == 64,
                 "ZxMediaStream layout");
#endif
ZX_STATIC_ASSERT(sizeof(ZxFrameStats) == 24 && offsetof(ZxFrameStats, lost) == 16, "ZxFrameStats layout");
ZX_STATIC_ASSERT(sizeof(ZxStreamFormat) == 80 && offsetof(ZxStreamFormat, generation) == 4 &&
                     offsetof(ZxStreamFormat, rateNumerator) == 24 && offsetof(ZxStreamFormat, frameBytes) == 40 &&
                     offsetof(ZxStreamFormat, planeCount) == 44 && offsetof(ZxStreamFormat, offsets) == 48 &&
                     offsetof(ZxStreamFormat, strides) == 64,
                 "ZxStreamFormat layout");
// A record of SDK 1.1 ends where fieldOrder begins.
ZX_STATIC_ASSERT(offsetof(ZxMediaStream, fieldOrder) == offsetof(ZxMediaStream, name) + sizeof(void*),
                 "ZxMediaStream 1.1 part");
ZX_STATIC_ASSERT(sizeof(ZxFrameSourceVtbl) == 9 * sizeof(void*) &&
                     offsetof(ZxFrameSourceVtbl, Subscribe) == 3 * sizeof(void*) &&
                     offsetof(ZxFrameSourceVtbl, GetStats) == 8 * sizeof(void*),
                 "ZxFrameSource slots");
ZX_STATIC_ASSERT(sizeof(ZxFrameSource2Vtbl) == 12 * sizeof(void*) &&
                     offsetof(ZxFrameSource2Vtbl, GetStats) == 8 * sizeof(void*) &&
                     offsetof(ZxFrameSource2Vtbl, TakeFrame) == 9 * sizeof(void*) &&
                     offsetof(ZxFrameSource2Vtbl, GiveBackFrame) == 10 * sizeof(void*) &&
                     offsetof(ZxFrameSource2Vtbl, GetFormat) == 11 * sizeof(void*),
                 "ZxFrameSource2 slots");
ZX_STATIC_ASSERT(ZX_FORMAT_YUY2 == 0x32595559 && ZX_FORMAT_MPEG_TS == 0x5432504D, "FOURCC byte order");
ZX_STATIC_ASSERT((uint32_t)ZX_FRAME_E_IN_NOTIFY == 0x8000000Eu, "ZX_FRAME_E_IN_NOTIFY");
#ifdef __cplusplus
static_assert(sizeof(zx::MediaStream) == sizeof(ZxMediaStream) &&
              offsetof(zx::MediaStream, frames) == offsetof(ZxMediaStream, frames) &&
              offsetof(zx::MediaStream, name) == offsetof(ZxMediaStream, name) &&
              offsetof(zx::MediaStream, formatGeneration) == offsetof(ZxMediaStream, formatGeneration) &&
              sizeof(zx::FrameSource) == sizeof(ZxFrameSource) && sizeof(zx::FrameSource2) == sizeof(ZxFrameSource2));
#endif
