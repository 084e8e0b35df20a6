// One V4L2 video device reached through the seam: what it is, what it offers, and the
// negotiation of a capture format. Every failure comes back as a sentence for the log.
#pragma once

#include <linux/videodev2.h>

#include <cstdint>
#include <string>
#include <vector>

#include "shipped/v4l2/v4l2_seam.h"

namespace zantrix::v4l2 {

// The kernel's calls, or the ones a test installed.
const ZxV4l2Seam& KernelSeam();

struct Input {
  uint32_t index = 0;
  std::string name;
  uint64_t standards = 0;  // the standards this input takes; 0: none (a camera, HDMI)
};

struct Standard {
  uint64_t id = 0;
  std::string name;
  uint32_t rateNumerator = 0, rateDenominator = 0;  // frames a second
};

// What QUERYCAP, ENUMINPUT, ENUMSTD and ENUM_FMT told of a device.
struct DeviceInfo {
  std::string path;  // "/dev/video0"
  std::string card, driver, busInfo;
  uint32_t caps = 0;  // the device node's own capabilities
  std::vector<Input> inputs;
  std::vector<Standard> standards;
  std::vector<uint32_t> formats;  // FOURCCs, in the device's order
  // The capture format it was left in (G_FMT when opened).
  uint32_t format = 0;
  int32_t width = 0, height = 0, stride = 0;
  bool capture() const { return (caps & V4L2_CAP_VIDEO_CAPTURE) != 0; }
  bool streaming() const { return (caps & V4L2_CAP_STREAMING) != 0; }
};

// What the operator asked for; zero or empty fields leave the device's own choice.
struct Request {
  int32_t input = 0;
  std::string standard;  // "PAL", "NTSC", "SECAM" or a V4L2 standard name; empty: as it is
  int32_t width = 0, height = 0;
  uint32_t format = 0;
  int32_t frameRate = 0;  // frames a second
  int32_t buffers = 8;
};

// What the device agreed to.
struct Negotiated {
  uint32_t format = 0;
  int32_t width = 0, height = 0, stride = 0;
  uint32_t frameBytes = 0;
  uint32_t rateNumerator = 0, rateDenominator = 0;  // frames a second; 0/0 unknown
  uint32_t field = V4L2_FIELD_NONE;                 // V4L2_FIELD_...
  uint64_t standardId = 0;                          // the input's standard now; 0 unknown or none
  std::string standard;
  std::string adjusted;  // what the device changed of the request, in words; empty: nothing
};

std::string FourCcText(uint32_t fourcc);
uint32_t FourCcFrom(const std::string& text);  // 0 for text that is no FOURCC

// The ioctl through the seam, repeated on EINTR.
int Xioctl(const ZxV4l2Seam& seam, int fd, unsigned long request, void* arg);

// The sentence for EBUSY: another open of the device owns its queue.
std::string Busy(const std::string& path);

// A sentence for an open that failed with errno error: busy, permission, gone, other.
std::string OpenFailure(const std::string& path, int error);

// Opens path (non-blocking) and reads what the device is. -1 with *error set on failure.
int OpenDevice(const ZxV4l2Seam& seam, const std::string& path, DeviceInfo* info, std::string* error);

// Input, standard, format and frame rate on an open device. False with *error set when the
// device refuses the input, the standard or the format.
bool Negotiate(const ZxV4l2Seam& seam, int fd, const DeviceInfo& info, const Request& request, Negotiated* out,
               std::string* error);

}  // namespace zantrix::v4l2
