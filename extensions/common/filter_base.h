// The filter side of our component base: the inputs a filter was connected to, whether
// capture runs, and GetInputMediaInfos answered from a table.
#pragma once

#include <atomic>

#include "common/component_base.h"

namespace zantrix::ext {

// The media types a filter takes, each with the formats it accepts.
struct AcceptedMedia {
  int32_t mediaType;
  int32_t formats[8];
  int32_t formatCount;
};

// GetInputMediaInfos over a table: the formats for the asked type's kind, at most the host's 32.
inline int32_t AnswerMediaInfos(const AcceptedMedia* table, int rows, int32_t mediaType, int32_t* count,
                                int32_t* infos) {
  if (!count) return 0;
  *count = 0;
  for (int r = 0; r < rows; ++r) {
    if (zx::MediaKind(table[r].mediaType) != zx::MediaKind(mediaType)) continue;  // with or without a stream record
    int32_t n = table[r].formatCount < zx::kMaxInputMediaInfos ? table[r].formatCount : zx::kMaxInputMediaInfos;
    for (int32_t k = 0; infos && k < n; ++k) infos[k] = table[r].formats[k];
    *count = infos ? n : 0;
    return *count > 0;
  }
  return 0;
}

// A filter that remembers the inputs it was connected to and logs the events that reach
// them. Values arrive every frame, so they are counted, not logged.
class FilterBase : public ComponentBase<zx::Filter> {
 public:
  explicit FilterBase(const char* name) : ComponentBase(name) {}

  zx::HResult ZX_CALL Init(zx::HostServices* host, zx::SettingsStorage* settings, zx::Logger* log, int32_t inputCount,
                           zx::MediaDescriptor** inputs) override {
    Keep(host, settings, log);
    inputCount_ = 0;
    for (int32_t i = 0; inputs && i < inputCount && i < zx::kMaxMediaOutputs; ++i)
      if (inputs[i]) inputs_[inputCount_++] = inputs[i];
    Log(zx::kLogInfo, "connected to %d input(s)", inputCount_);
    for (int32_t i = 0; i < inputCount_; ++i)
      Log(zx::kLogInfo, "input %d: media %d, format 0x%08X", i, inputs_[i]->mediaType,
          static_cast<unsigned>(inputs_[i]->format));
    return zx::S_OK;
  }

  zx::HResult ZX_CALL OnMediaValues(int32_t, const int32_t*, int32_t) override { return zx::S_OK; }
  zx::HResult ZX_CALL OnMediaEvent(int32_t inputIndex, int32_t a, int32_t b, int32_t c) override {
    Log(zx::kLogInfo, "event on input %d: %d %d %d", inputIndex, a, b, c);
    return zx::S_OK;
  }
  zx::HResult ZX_CALL OnMediaEvent2(int32_t inputIndex, int32_t a, int32_t b, int32_t c) override {
    Log(zx::kLogInfo, "event 2 on input %d: %d %d %d", inputIndex, a, b, c);
    return zx::S_OK;
  }

  zx::HResult ZX_CALL Run() override {
    capturing_ = true;
    return zx::S_OK;
  }
  // The page's worker thread.
  zx::HResult ZX_CALL Halt() override {
    capturing_ = false;
    return zx::S_OK;
  }

 protected:
  int32_t inputCount() const { return inputCount_; }
  const zx::MediaDescriptor* input(int32_t i) const { return inputs_[i]; }  // Not owned.
  bool capturing() const { return capturing_; }

 private:
  int32_t inputCount_ = 0;
  zx::MediaDescriptor* inputs_[zx::kMaxMediaOutputs] = {};  // the card manager's; Not owned.
  std::atomic<bool> capturing_{false};
};

}  // namespace zantrix::ext
