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

// NextFrame and NewestFrame: no frame to take yet.
#define ZX_FRAME_NONE ((ZxHResult)1)
// Any call of a source made from inside a notify callback (0x8000000E): refused, as the
// callback runs while the source publishes a frame. Nothing was done.
#define ZX_FRAME_E_IN_NOTIFY ((ZxHResult)(-0x7FFFFFF2))
// A subscriber holds at most this many frames at once; taking one more fails until it gives
// one back. It is what lets the ring always find a free buffer for the capture thread.
#define ZX_FRAME_HOLD_MAX 3

ZX_BEGIN_C
ZX_C_INTERFACE(ZxFrameSource);

// One frame taken from a source. Valid until it is given back with ReleaseFrame.
typedef struct ZxFrame {
  uint64_t sequence;    // 1, 2, 3 ... for each frame the source produced; a gap is a loss
  int64_t timestampNs;  // CLOCK_MONOTONIC when the card captured it
  const void* data;
  uint32_t size;   // bytes at data
  int32_t stride;  // bytes from one line to the next (0 for audio and streams)
  uint32_t token;  // the source's own; hand the frame back unchanged
  uint32_t reserved;
} ZxFrame;

// Counted for one subscriber, from its Subscribe on.
typedef struct ZxFrameStats {
  uint64_t produced;  // frames the source published
  uint64_t taken;     // frames this subscriber took
  uint64_t lost;      // frames overwritten before this subscriber took them with NextFrame
} ZxFrameStats;

// Called on the card manager's capture thread after each frame. It must return at once and
// must not call the source: ring a wake-up of your own, take no lock the capture could wait for.
// A source that sees a call from inside the callback answers it ZX_FRAME_E_IN_NOTIFY.
typedef void(ZX_CALL* ZxFrameNotify)(void* context, uint64_t sequence);

// A subscriber id is the source's own value, valid from Subscribe to Unsubscribe: the slots
// that take one answer E_FAIL for an id the source never gave or that was unsubscribed (a
// later subscriber gets an id of its own, so a stale one never reaches it). ReleaseFrame
// answers E_FAIL, too, for a frame the subscriber does not hold.
struct ZxFrameSourceVtbl {
  ZX_UNKNOWN_SLOTS(ZxFrameSource)
  // A new subscriber, from the next frame on. notify may be null. *eventFd gets an eventfd
  // (owned by the source, closed by Unsubscribe) that becomes readable after each frame, or -1.
  // E_FAIL when the source has no room for another subscriber.
  ZxHResult(ZX_CALL* Subscribe)(ZxFrameSource* self, ZxFrameNotify notify, void* context, int32_t* subscriber,
                                int32_t* eventFd);  // 3
  // Gives back every frame the subscriber still holds.
  ZxHResult(ZX_CALL* Unsubscribe)(ZxFrameSource* self, int32_t subscriber);  // 4
  // The oldest frame newer than the last one this subscriber took; frames overwritten in
  // between count as lost. ZX_FRAME_NONE when there is none (nothing published yet, say),
  // E_FAIL when holding too many.
  ZxHResult(ZX_CALL* NextFrame)(ZxFrameSource* self, int32_t subscriber, ZxFrame* frame);  // 5
  // The newest frame; the ones skipped are passed over, not lost. ZX_FRAME_NONE as above.
  ZxHResult(ZX_CALL* NewestFrame)(ZxFrameSource* self, int32_t subscriber, ZxFrame* frame);         // 6
  ZxHResult(ZX_CALL* ReleaseFrame)(ZxFrameSource* self, int32_t subscriber, const ZxFrame* frame);  // 7
  ZxHResult(ZX_CALL* GetStats)(ZxFrameSource* self, int32_t subscriber, ZxFrameStats* stats);       // 8
};

// The descriptor of a media output of the types above.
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
} ZxMediaStream;
ZX_END_C

// The stream behind a descriptor whose media type says it is one, else null.
static inline const ZxMediaStream* zx_media_stream_of(const ZxMediaDescriptor* d) {
  return d && (d->mediaType & ZX_MEDIA_DESCRIBED) ? (const ZxMediaStream*)(const void*)d : 0;
}
// Whether stream (from zx_media_stream_of) carries field: its size reaches the field's end.
#define ZX_MEDIA_HAS(stream, field) \
  ((stream) != 0 && (stream)->size >= offsetof(ZxMediaStream, field) + sizeof((stream)->field))

#define ZX_IID_FRAME_SOURCE_INIT                                                   \
  {                                                                                \
    0x7A3F5C21, 0x9E4B, 0x4D8A, { 0xB1, 0xC6, 0x2F, 0x0E, 0x8D, 0x4A, 0x6B, 0x13 } \
  }
#ifndef __cplusplus
static const ZxGuid ZxIID_FrameSource = ZX_IID_FRAME_SOURCE_INIT;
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

using Frame = ::ZxFrame;
using FrameStats = ::ZxFrameStats;
using FrameNotify = ::ZxFrameNotify;

struct FrameSource : Unknown {
  virtual HResult ZX_CALL Subscribe(FrameNotify notify, void* context, int32_t* subscriber,
                                    int32_t* eventFd) = 0;                           // 3
  virtual HResult ZX_CALL Unsubscribe(int32_t subscriber) = 0;                       // 4
  virtual HResult ZX_CALL NextFrame(int32_t subscriber, Frame* frame) = 0;           // 5
  virtual HResult ZX_CALL NewestFrame(int32_t subscriber, Frame* frame) = 0;         // 6
  virtual HResult ZX_CALL ReleaseFrame(int32_t subscriber, const Frame* frame) = 0;  // 7
  virtual HResult ZX_CALL GetStats(int32_t subscriber, FrameStats* stats) = 0;       // 8

 protected:
  ~FrameSource() = default;
};
inline constexpr Guid IID_FrameSource = ZX_IID_FRAME_SOURCE_INIT;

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

// The layouts, in both languages.
ZX_STATIC_ASSERT(sizeof(ZxFrame) == (sizeof(void*) == 8 ? 40 : 32) && offsetof(ZxFrame, timestampNs) == 8 &&
                     offsetof(ZxFrame, data) == 16 && offsetof(ZxFrame, size) == 16 + sizeof(void*) &&
                     offsetof(ZxFrame, stride) == 20 + sizeof(void*) && offsetof(ZxFrame, token) == 24 + sizeof(void*),
                 "ZxFrame layout");
ZX_STATIC_ASSERT(sizeof(ZxFrameStats) == 24 && offsetof(ZxFrameStats, lost) == 16, "ZxFrameStats layout");
ZX_STATIC_ASSERT(offsetof(ZxMediaStream, mediaType) == 0 && offsetof(ZxMediaStream, format) == 4 &&
                     offsetof(ZxMediaStream, size) == 8 && offsetof(ZxMediaStream, width) == 12 &&
                     offsetof(ZxMediaStream, stride) == 20 && offsetof(ZxMediaStream, rateNumerator) == 24 &&
                     offsetof(ZxMediaStream, sampleRate) == 32 && offsetof(ZxMediaStream, channels) == 36 &&
                     offsetof(ZxMediaStream, frames) == 40 && offsetof(ZxMediaStream, name) == 40 + sizeof(void*) &&
                     sizeof(ZxMediaStream) == (sizeof(void*) == 8 ? 56 : 48),
                 "ZxMediaStream layout");
ZX_STATIC_ASSERT(sizeof(ZxFrameSourceVtbl) == 9 * sizeof(void*) &&
                     offsetof(ZxFrameSourceVtbl, Subscribe) == 3 * sizeof(void*) &&
                     offsetof(ZxFrameSourceVtbl, GetStats) == 8 * sizeof(void*),
                 "ZxFrameSource slots");
ZX_STATIC_ASSERT(ZX_FORMAT_YUY2 == 0x32595559 && ZX_FORMAT_MPEG_TS == 0x5432504D, "FOURCC byte order");
ZX_STATIC_ASSERT((uint32_t)ZX_FRAME_E_IN_NOTIFY == 0x8000000Eu, "ZX_FRAME_E_IN_NOTIFY");
#ifdef __cplusplus
static_assert(sizeof(zx::MediaStream) == sizeof(ZxMediaStream) &&
              offsetof(zx::MediaStream, frames) == offsetof(ZxMediaStream, frames) &&
              offsetof(zx::MediaStream, name) == offsetof(ZxMediaStream, name) &&
              sizeof(zx::FrameSource) == sizeof(ZxFrameSource));
#endif
