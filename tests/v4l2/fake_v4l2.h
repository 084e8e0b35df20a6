// A fake V4L2 capture driver behind the card manager's device seam, keeping the rules the
// card manager depends on: buffers are the driver's or the program's (QBUF of a queued one is
// refused), DQBUF on an empty queue says EAGAIN, STREAMOFF hands every buffer back, S_FMT
// adjusts size and format to what the device has, one open owns the queue (EBUSY for any
// other), and a removed device says ENODEV to everything but close. Devices are looked up by
// path; their files are real eventfds, so poll works on them beside other descriptors.
#pragma once

#include <linux/videodev2.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hwid/sysfs_tree.h"
#include "shipped/v4l2/v4l2_seam.h"

namespace zantrix::v4l2_test {

struct FakeBehaviour {
  std::string card = "Hauppauge WinTV-HVR1400";
  std::string driver = "cx23885";
  std::string busInfo = "PCI:0000:03:00.0";
  uint32_t caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
  std::vector<uint32_t> formats = {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_UYVY};
  std::vector<uint32_t> refusedFormats;  // S_FMT answers EINVAL for these (others are adjusted)
  std::vector<std::string> inputs = {"Composite", "S-Video"};
  bool standards = true;  // PAL (the start), NTSC, SECAM
  uint32_t maxWidth = 720, maxHeight = 576;
  int openErrno = 0;               // open fails with this
  bool heldElsewhere = false;      // another program owns the queue: EBUSY for REQBUFS, S_FMT, STREAMON
  int frameIntervalUs = 10000;     // 0: a queued buffer is filled at once
  uint64_t removeAfterFrames = 0;  // removed after that many frames (0: never)
  bool fill = true;                // writes the frame number into each frame
};

class FakeDevices {
 public:
  static FakeDevices& Get();
  static const ZxV4l2Seam& Seam();

  void Add(const std::string& path, const FakeBehaviour& behaviour);
  void Clear();  // every device and file forgotten

  // Open files, mappings of buffers not unmapped yet, and rule breaks seen (QBUF of a buffer
  // the driver holds, a blocking open, DQBUF while not streaming).
  int openFiles() const;
  int mappings() const;
  int ruleBreaks() const;
  int streamOns(const std::string& path) const;
  uint64_t frames(const std::string& path) const;
  bool streaming(const std::string& path) const;
};

// A video4linux entry below PCI function pci of tree, as the kernel lays it out:
// class/video4linux/<node> -> the function's video4linux/<node>, whose device is the function.
void AddVideoNode(const test::SysfsTree& tree, const std::string& pci, const std::string& node);

}  // namespace zantrix::v4l2_test
