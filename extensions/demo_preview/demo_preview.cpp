// DemoPreview: a filter for the video of DemoCapture and the transport stream of DemoTuner.
#include "common/demo_component.h"

ZX_FILE_VERSION("1, 1, 0, 0");

namespace {

using namespace zantrix::demo;

constexpr AcceptedMedia kAccepted[] = {
    {kMediaVideo, {kFormatYuy2, kFormatNv12}, 2},
    {kMediaStream, {kFormatTransportStream}, 1},
};

class DemoPreview final : public DemoFilter {
 public:
  DemoPreview() : DemoFilter("DemoPreview") {}
};

}  // namespace

ZX_EXPORT int32_t ZX_CALL GetZantrixExtDllInfo(zx::ExtensionModule* info) {
  return FillInfo(info, zx::kFilter, "DemoPreview", "Demo filter: previews video and transport streams");
}

ZX_EXPORT zx::HResult ZX_CALL CreateInstance(const zx::Guid* iid, void** out) {
  return CreateComponent<DemoPreview>(iid, out);
}

ZX_EXPORT int32_t ZX_CALL GetInputMediaInfos(int32_t mediaType, int32_t* count, int32_t* infos,
                                             int32_t reserved) {
  return AnswerMediaInfos(kAccepted, 2, mediaType, count, infos);
}
