// What a recording holds, as GStreamer's demuxer and gst-discoverer-1.0 find it: the checks
// the recorder tests make of every file they get, whichever card manager fed it.
#pragma once

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zantrix::media_test {

// What GStreamer finds in a file: decoded video frames with their timestamps (the video track
// only: the demuxer links its first pad to the decoder).
struct FileFacts {
  int width = 0, height = 0;
  std::vector<int64_t> pts;  // ns
  std::string error;         // the parse stopped early (a cut file ends like that)
  int64_t LargestGap() const {
    int64_t gap = 0;
    for (size_t i = 1; i < pts.size(); ++i) gap = std::max(gap, pts[i] - pts[i - 1]);
    return gap;
  }
};

inline FileFacts Parse(const std::string& path) {
  FileFacts facts;
  if (!gst_is_initialized()) gst_init(nullptr, nullptr);
  GError* e = nullptr;
  GstElement* p = gst_parse_launch(
      "filesrc name=src ! matroskademux ! queue ! decodebin ! videoconvert ! video/x-raw,format=I420 ! "
      "appsink name=v sync=false",
      &e);
  if (e) {
    facts.error = e->message;
    g_error_free(e);
    return facts;
  }
  GstElement* src = gst_bin_get_by_name(GST_BIN(p), "src");
  g_object_set(src, "location", path.c_str(), nullptr);
  gst_object_unref(src);
  GstElement* v = gst_bin_get_by_name(GST_BIN(p), "v");
  gst_element_set_state(p, GST_STATE_PLAYING);
  for (;;) {
    GstSample* s = gst_app_sink_try_pull_sample(GST_APP_SINK(v), 5 * GST_SECOND);
    if (!s) break;
    if (facts.pts.empty()) {
      GstStructure* c = gst_caps_get_structure(gst_sample_get_caps(s), 0);
      gst_structure_get_int(c, "width", &facts.width);
      gst_structure_get_int(c, "height", &facts.height);
    }
    facts.pts.push_back(static_cast<int64_t>(GST_BUFFER_PTS(gst_sample_get_buffer(s))));
    gst_sample_unref(s);
  }
  GstBus* bus = gst_element_get_bus(p);
  if (GstMessage* m = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
    GError* err = nullptr;
    gst_message_parse_error(m, &err, nullptr);
    if (err) facts.error = err->message, g_error_free(err);
    gst_message_unref(m);
  }
  gst_object_unref(bus);
  gst_object_unref(v);
  gst_element_set_state(p, GST_STATE_NULL);
  gst_object_unref(p);
  return facts;
}

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer's dynamic annotations (its runtime defines them).
extern "C" void AnnotateIgnoreReadsBegin(const char* file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char* file, int line);
#endif

// A file's pictures decoded and converted to one raw format, plane by plane with GStreamer's
// strides, and what the demuxer says of the track's interlacing.
struct DecodedPicture {
  int width = 0, height = 0;
  std::vector<std::vector<uint8_t>> planes;
  std::vector<int> strides;
};
struct Decoded {
  std::vector<DecodedPicture> pictures;
  std::string interlaceMode = "progressive", fieldOrder;  // of the demuxer's caps
  std::string error;
};
inline Decoded Decode(const std::string& path, const std::string& format) {
  Decoded out;
  if (!gst_is_initialized()) gst_init(nullptr, nullptr);
  GError* e = nullptr;
  GstElement* p = gst_parse_launch(("filesrc name=src ! matroskademux name=demux ! queue ! decodebin ! videoconvert ! "
                                    "video/x-raw,format=" +
                                    format + " ! appsink name=v sync=false")
                                       .c_str(),
                                   &e);
  if (e) {
    out.error = e->message;
    g_error_free(e);
    return out;
  }
  GstElement* src = gst_bin_get_by_name(GST_BIN(p), "src");
  g_object_set(src, "location", path.c_str(), nullptr);
  gst_object_unref(src);
  GstElement* v = gst_bin_get_by_name(GST_BIN(p), "v");
  gst_element_set_state(p, GST_STATE_PLAYING);
  for (;;) {
    GstSample* s = gst_app_sink_try_pull_sample(GST_APP_SINK(v), 5 * GST_SECOND);
    if (!s) break;
    GstVideoInfo info;
    GstVideoFrame frame;
    if (gst_video_info_from_caps(&info, gst_sample_get_caps(s)) &&
        gst_video_frame_map(&frame, &info, gst_sample_get_buffer(s), GST_MAP_READ)) {
      // The picture's bytes were written by the decoder's thread and handed over through
      // appsink, under GLib's own locks, which ThreadSanitizer does not see: it would take
      // every byte read here for a race, and a large picture's reports for ever.
#if defined(__SANITIZE_THREAD__)
      AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
#endif
      DecodedPicture pic;
      pic.width = GST_VIDEO_INFO_WIDTH(&info);
      pic.height = GST_VIDEO_INFO_HEIGHT(&info);
      for (guint k = 0; k < GST_VIDEO_FRAME_N_PLANES(&frame); ++k) {
        const auto* data = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, k));
        const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, k);
        const int lines = GST_VIDEO_FRAME_COMP_HEIGHT(&frame, k);  // plane k holds component k
        pic.planes.emplace_back(data, data + static_cast<size_t>(stride) * lines);
        pic.strides.push_back(stride);
      }
#if defined(__SANITIZE_THREAD__)
      AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
#endif
      gst_video_frame_unmap(&frame);
      out.pictures.push_back(std::move(pic));
    }
    gst_sample_unref(s);
  }
  GstElement* demux = gst_bin_get_by_name(GST_BIN(p), "demux");
  GstIterator* pads = gst_element_iterate_src_pads(demux);
  GValue item = G_VALUE_INIT;
  while (gst_iterator_next(pads, &item) == GST_ITERATOR_OK) {
    GstPad* pad = GST_PAD(g_value_get_object(&item));
    if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
      const GstStructure* c = gst_caps_get_structure(caps, 0);
      if (const char* mode = gst_structure_get_string(c, "interlace-mode")) out.interlaceMode = mode;
      if (const char* order = gst_structure_get_string(c, "field-order")) out.fieldOrder = order;
      gst_caps_unref(caps);
    }
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(pads);
  gst_object_unref(demux);
  GstBus* bus = gst_element_get_bus(p);
  if (GstMessage* m = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
    GError* err = nullptr;
    gst_message_parse_error(m, &err, nullptr);
    if (err) out.error = err->message, g_error_free(err);
    gst_message_unref(m);
  }
  gst_object_unref(bus);
  gst_object_unref(v);
  gst_element_set_state(p, GST_STATE_NULL);
  gst_object_unref(p);
  return out;
}

// What gst-discoverer-1.0 says of a file: its duration in seconds (negative when it names
// none) and whether it holds an audio track.
struct Discovered {
  double seconds = -1;
  bool audio = false;
};
inline Discovered Discover(const std::string& path) {
  Discovered d;
  FILE* p = popen(("gst-discoverer-1.0 '" + path + "' 2>&1").c_str(), "r");
  if (!p) return d;
  std::string out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
  pclose(p);
  const QRegularExpressionMatch m =
      QRegularExpression(R"(Duration: (\d+):(\d+):(\d+\.\d+))").match(QString::fromStdString(out));
  if (m.hasMatch())
    d.seconds = m.captured(1).toInt() * 3600.0 + m.captured(2).toInt() * 60.0 + m.captured(3).toDouble();
  d.audio = out.find("audio #") != std::string::npos;
  return d;
}

// The recorder's closing line in a page's log: "recorded <file>.mkv: N frame(s) of M produced,
// D dropped[, A audio block(s)][; W came without data ...]". Empty path where there is none.
struct RecordedLine {
  std::string path;
  uint64_t recorded = 0, produced = 0, dropped = 0, withoutData = 0;
};
inline RecordedLine FindRecordedLine(const std::string& log) {
  RecordedLine r;
  const QRegularExpressionMatch m =
      QRegularExpression(
          R"(recorded (\S+\.mkv): (\d+) frame\(s\) of (\d+) produced, (\d+) dropped(?:, \d+ audio block\(s\))?)"
          R"((?:; (\d+) came without data)?)")
          .match(QString::fromStdString(log));
  if (!m.hasMatch()) return r;
  r.path = m.captured(1).toStdString();
  r.recorded = m.captured(2).toULongLong();
  r.produced = m.captured(3).toULongLong();
  r.dropped = m.captured(4).toULongLong();
  r.withoutData = m.captured(5).toULongLong();
  return r;
}

}  // namespace zantrix::media_test
