/*
 * Opens a V4L2 device node, reads what it offers, and later sets it up as requested. OpenDevice
 * comes first: the DeviceInfo it fills is what Negotiate consults for inputs, standards and
 * formats. Calls on the device's descriptor go through the seam the caller passes, so another
 * table can stand in for the kernel's. No mutable state is kept between calls; results live in the
 * caller's structs and the open descriptor. Failures come back as a finished sentence in *error,
 * for the operator to read.
 */
#include "shipped/v4l2/v4l2_device.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>
#include <sys/ioctl.h>
#include <cerrno>
#include <cstring>

namespace zantrix::v4l2 {

namespace {

// open and ioctl are variadic in libc, so their addresses do not fit function pointers with a
// fixed parameter list; these wrappers give them one.
int KernelOpen(const char* path, int flags) { return ::open(path, flags); }
int KernelIoctl(int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); }
void* KernelMmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  return ::mmap(address, length, protection, flags, fd, offset);
}
int KernelMunmap(void* address, size_t length) { return ::munmap(address, length); }
int KernelPoll(pollfd* fds, nfds_t count, int timeoutMs) { return ::poll(fds, count, timeoutMs); }
int KernelClose(int fd) { return ::close(fd); }

// Initialized by position: the entries must stay in the order in which ZxV4l2Seam declares its
// members.
const ZxV4l2Seam kKernel = {KernelOpen, KernelIoctl, KernelMmap, KernelMunmap, KernelPoll, KernelClose};

// The kernel's name fields are fixed-size arrays; strnlen ends the text at the first zero byte, or
// at the array's end if there is none.
std::string Text(const uint8_t* bytes, size_t size) {
  return std::string(reinterpret_cast<const char*>(bytes), strnlen(reinterpret_cast<const char*>(bytes), size));
}

// The names operators write, and the sets the kernel means by them.
struct NamedStandard {
  const char* name;
  uint64_t id;
};
// An id is a bit mask and may cover several variants. V4L2_STD_PAL does not include PAL-M, PAL-N
// or PAL-60, hence their own entries.
constexpr NamedStandard kStandards[] = {
    {"PAL", V4L2_STD_PAL},           {"NTSC", V4L2_STD_NTSC},     {"SECAM", V4L2_STD_SECAM},
    {"PAL-M", V4L2_STD_PAL_M},       {"PAL-N", V4L2_STD_PAL_N},   {"NTSC-M", V4L2_STD_NTSC_M},
    {"NTSC-JP", V4L2_STD_NTSC_M_JP}, {"PAL-60", V4L2_STD_PAL_60},
};

}  // namespace

const ZxV4l2Seam& KernelSeam() { return kKernel; }

std::string Busy(const std::string& path) {
  return path + " is busy: another program holds it; close that program and capture again";
}

// The first character sits in the lowest byte: 0x56595559 gives 0x59 'Y', 0x55 'U', 0x59 'Y', 0x56
// 'V'. Trailing padding is dropped, so "Y16 " reads "Y16".
std::string FourCcText(uint32_t f) {
  std::string s;
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>((f >> (8 * i)) & 0xFF);
    // Keeps log lines printable; a byte with its top bit set becomes '?' whether char is signed or
    // not.
    s += (c >= 32 && c < 127) ? c : '?';
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Inverse of FourCcText for printable codes. Short names are padded with spaces, so "Y16" becomes
// 0x20363159. Case counts: "yuyv" is another code than "YUYV". Returns 0 for empty or overlong
// text, which callers must treat as no format.
uint32_t FourCcFrom(const std::string& text) {
  if (text.empty() || text.size() > 4) return 0;
  uint32_t f = 0;
  for (size_t i = 0; i < 4; ++i)
    f |= static_cast<uint32_t>(static_cast<uint8_t>(i < text.size() ? text[i] : ' ')) << (8 * i);
  return f;
}

// Repeats a call that a signal interrupted; on any other failure errno is left for the caller to
// read.
int Xioctl(const ZxV4l2Seam& seam, int fd, unsigned long request, void* arg) {
  int r;
  do r = seam.ioctl(fd, request, arg);
  while (r < 0 && errno == EINTR);
  return r;
}

// Takes the error by value, so the stat below may change errno without altering the message.
std::string OpenFailure(const std::string& path, int error) {
  switch (error) {
    case EACCES:
    case EPERM: {
      // The node's own group where it can be read; "video" is what Debian gives them.
      std::string groupName = "video";
      struct stat st {};
      if (stat(path.c_str(), &st) == 0)
        if (const struct group* g = getgrgid(st.st_gid)) groupName = g->gr_name;
      return "permission denied opening " + path + ": add your user to the group \"" + groupName +
             "\" (sudo usermod -aG " + groupName + " $USER) and log in again";
    }
    case EBUSY: return Busy(path);
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return path + " is not there (" + std::strerror(error) + "): the card was removed or its driver unloaded";
    default: return "cannot open " + path + ": " + std::strerror(error);
  }
}

// On success the caller owns the returned descriptor and must close it through the same seam; on
// failure it gets -1 and *error is set. The descriptor is non-blocking, so dequeuing a buffer when
// none is ready returns at once.
int OpenDevice(const ZxV4l2Seam& seam, const std::string& path, DeviceInfo* info, std::string* error) {
  const int fd = seam.open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = OpenFailure(path, errno);
    return -1;
  }
  v4l2_capability cap{};
  if (Xioctl(seam, fd, VIDIOC_QUERYCAP, &cap) < 0) {
    // Saved first, because close may overwrite errno.
    const int e = errno;
    seam.close(fd);
    *error = path + " answers no V4L2 capability query (" + std::strerror(e) + "): it is no video device";
    return -1;
  }
  info->path = path;
  info->card = Text(cap.card, sizeof cap.card);
  info->driver = Text(cap.driver, sizeof cap.driver);
  info->busInfo = Text(cap.bus_info, sizeof cap.bus_info);
  // capabilities covers the whole physical device, device_caps just this node. Without the choice,
  // a card's VBI node could pass for a video capture node.
  info->caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
  info->inputs.clear();
  info->standards.clear();
  info->formats.clear();
  // Enumeration ends at the first index the driver rejects; the bound stops a driver that never
  // rejects one.
  for (uint32_t i = 0; i < 64; ++i) {
    v4l2_input in{};
    in.index = i;
    if (Xioctl(seam, fd, VIDIOC_ENUMINPUT, &in) < 0) break;
    info->inputs.push_back({in.index, Text(in.name, sizeof in.name), in.std});
  }
  for (uint32_t i = 0; i < 128; ++i) {
    v4l2_standard s{};
    s.index = i;
    if (Xioctl(seam, fd, VIDIOC_ENUMSTD, &s) < 0) break;
    // A frame period of n/d seconds is d/n frames a second.
    info->standards.push_back({s.id, Text(s.name, sizeof s.name), s.frameperiod.denominator, s.frameperiod.numerator});
  }
  for (uint32_t i = 0; i < 128; ++i) {
    v4l2_fmtdesc d{};
    d.index = i;
    d.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Xioctl(seam, fd, VIDIOC_ENUM_FMT, &d) < 0) break;
    // The driver's order is kept: the card manager falls back to the first entry when none of its
    // preferred formats is listed.
    info->formats.push_back(d.pixelformat);
  }
  v4l2_format f{};
  f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  // Failure here is tolerated: the format and size fields then keep what the caller's struct held.
  if (Xioctl(seam, fd, VIDIOC_G_FMT, &f) == 0) {
    info->format = f.fmt.pix.pixelformat;
    info->width = static_cast<int32_t>(f.fmt.pix.width);
    info->height = static_cast<int32_t>(f.fmt.pix.height);
    info->stride = static_cast<int32_t>(f.fmt.pix.bytesperline);
  }
  return fd;
}

// The order matters: changing the input can change the standard, and changing the standard can
// change the format and size, so each step precedes those it may disturb. On false, *error is set
// and *out may be partly filled.
bool Negotiate(const ZxV4l2Seam& seam, int fd, const DeviceInfo& info, const Request& request, Negotiated* out,
               std::string* error) {
  *out = Negotiated{};
  const std::string& path = info.path;
  if (!info.inputs.empty()) {
    int index = request.input;
    if (Xioctl(seam, fd, VIDIOC_S_INPUT, &index) < 0) {
      *error = errno == EBUSY ? Busy(path)
                              : path + " refuses input " + std::to_string(request.input) + " (" + std::strerror(errno) +
                                    "): it has " + std::to_string(info.inputs.size()) + " input(s), numbered from 0";
      return false;
    }
  }
  const bool hasStandards = request.input >= 0 && static_cast<size_t>(request.input) < info.inputs.size() &&
                            info.inputs[request.input].standards != 0;
  if (hasStandards && !request.standard.empty()) {
    v4l2_std_id id = 0;
    // The operator names win over the driver's own; the second loop runs its comparison just while
    // id is still 0, for names such as "PAL-BG".
    for (const NamedStandard& s : kStandards)
      if (strcasecmp(s.name, request.standard.c_str()) == 0) id = s.id;
    for (const Standard& s : info.standards)
      if (!id && strcasecmp(s.name.c_str(), request.standard.c_str()) == 0) id = s.id;
    // id is tested before errno because with id 0 no ioctl was made and errno would be stale.
    if (!id || Xioctl(seam, fd, VIDIOC_S_STD, &id) < 0) {
      *error = id && errno == EBUSY ? Busy(path) : path + " refuses the video standard \"" + request.standard + "\"";
      return false;
    }
  }
  if (hasStandards) {
    v4l2_std_id now = 0;
    if (Xioctl(seam, fd, VIDIOC_G_STD, &now) == 0) {
      out->standardId = now;
      // An exact id wins wherever it stands in the list; otherwise the first standard containing
      // all current bits is taken. With now = 0x1, an entry 0xFF is taken first, then replaced by
      // a later entry 0x1.
      for (const Standard& s : info.standards)
        if (s.id == now || (out->standard.empty() && (s.id & now) == now && now)) {
          out->standard = s.name;
          out->rateNumerator = s.rateNumerator;
          out->rateDenominator = s.rateDenominator;
        }
    }
  }

  v4l2_format f{};
  f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (Xioctl(seam, fd, VIDIOC_G_FMT, &f) < 0) {
    *error = path + " tells no capture format (" + std::strerror(errno) + ")";
    return false;
  }
  const uint32_t wanted = request.format ? request.format : f.fmt.pix.pixelformat;
  if (request.width > 0) f.fmt.pix.width = static_cast<uint32_t>(request.width);
  if (request.height > 0) f.fmt.pix.height = static_cast<uint32_t>(request.height);
  f.fmt.pix.pixelformat = wanted;
  f.fmt.pix.field = V4L2_FIELD_ANY;
  // Zero lets the driver work out the line length; the value just read belongs to the old width
  // and format.
  f.fmt.pix.bytesperline = 0;
  if (Xioctl(seam, fd, VIDIOC_S_FMT, &f) < 0) {
    const int e = errno;
    *error =
        e == EBUSY ? Busy(path) : path + " refuses the format " + FourCcText(wanted) + " (" + std::strerror(e) + ")";
    return false;
  }
  // Drivers answer a format they lack with one they have: that is a refusal here, since the
  // filters on the page were connected for the one asked.
  if (f.fmt.pix.pixelformat != wanted) {
    std::string offered;
    for (uint32_t fourcc : info.formats) offered += (offered.empty() ? "" : ", ") + FourCcText(fourcc);
    *error = path + " refuses the format " + FourCcText(wanted) + " (it gives " + FourCcText(f.fmt.pix.pixelformat) +
             "); it offers " + (offered.empty() ? std::string("none") : offered);
    return false;
  }
  out->format = f.fmt.pix.pixelformat;
  out->width = static_cast<int32_t>(f.fmt.pix.width);
  out->height = static_cast<int32_t>(f.fmt.pix.height);
  out->stride = static_cast<int32_t>(f.fmt.pix.bytesperline);
  out->frameBytes = f.fmt.pix.sizeimage;
  out->field = f.fmt.pix.field;
  // Unlike a different pixel format, a different size is accepted and merely reported.
  if ((request.width > 0 && request.width != out->width) || (request.height > 0 && request.height != out->height))
    out->adjusted = "asked " + std::to_string(request.width) + " x " + std::to_string(request.height) +
                    ", the device gives " + std::to_string(out->width) + " x " + std::to_string(out->height);

  v4l2_streamparm p{};
  p.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  const bool parm = Xioctl(seam, fd, VIDIOC_G_PARM, &p) == 0;
  if (parm && request.frameRate > 0 && (p.parm.capture.capability & V4L2_CAP_TIMEPERFRAME)) {
    // V4L2 takes a frame period, the inverse of a rate: 25 frames a second is 1/25.
    p.parm.capture.timeperframe.numerator = 1;
    p.parm.capture.timeperframe.denominator = static_cast<uint32_t>(request.frameRate);
    Xioctl(seam, fd, VIDIOC_S_PARM, &p);  // the answer below says what it took
  }
  // Replaces the standard's nominal rate, which stays when the driver gives no usable period.
  if (parm && p.parm.capture.timeperframe.numerator && p.parm.capture.timeperframe.denominator) {
    out->rateNumerator = p.parm.capture.timeperframe.denominator;
    out->rateDenominator = p.parm.capture.timeperframe.numerator;
  }
  // Compares fractions by cross-multiplying, without rounding: asked 30 and given 30000/1001, 1001
  // * 30 = 30030 differs from 30000 and is reported; 25/1 for 25 is not.
  if (request.frameRate > 0 && out->rateDenominator &&
      static_cast<int64_t>(out->rateDenominator) * request.frameRate != out->rateNumerator) {
    out->adjusted += std::string(out->adjusted.empty() ? "" : "; ") + "asked " + std::to_string(request.frameRate) +
                     " frames a second, the device gives " + std::to_string(out->rateNumerator) + "/" +
                     std::to_string(out->rateDenominator);
  }
  return true;
}

}  // namespace zantrix::v4l2
