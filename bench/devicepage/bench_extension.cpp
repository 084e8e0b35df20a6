// The cheapest extensions the benchmarks can drive: a card manager with 16 outputs of one
// type and a filter that takes them all and only adds up what it is given. Built as
// ZXB_KIND 1 (card manager) or 2 (filter).
#include <atomic>
#include <cstring>

#include "zantrix/zantrix.h"

namespace {

// Gives each sum somewhere to go, so the loop reading the values has an effect outside its call.
std::atomic<int64_t> sink{0};

// Reference counting shared by both extensions: the creator holds the first reference, and the
// last Release deletes the object.
template <typename Iface>
class Object : public zx::QuietComponent<Iface> {
 public:
  zx::HResult ZX_CALL QueryInterface(const zx::Guid* iid, void** out) override {
    // The id is tested for null but never compared: any request gets the Iface pointer, plus a
    // reference the caller must release.
    if (!iid || !out) return zx::E_NOINTERFACE;
    *out = static_cast<Iface*>(this);
    AddRef();
    return zx::S_OK;
  }
  uint32_t ZX_CALL AddRef() override { return ++refs_; }
  uint32_t ZX_CALL Release() override {
    // Kept in a local because refs_ is gone once the object deletes itself.
    uint32_t n = --refs_;
    if (n == 0) delete this;
    return n;
  }

 protected:
  // Virtual so that deleting through this base destroys the derived object; protected so that
  // outside code has to use Release.
  virtual ~Object() = default;

 private:
  std::atomic<uint32_t> refs_{1};
};

class Card final : public Object<zx::CardManager> {
 public:
  Card() {
    for (auto& m : media_) m = {1, 10};
  }
  zx::HResult ZX_CALL Init(zx::HostServices*, const char**, const zx::ModelSummary*, int32_t, zx::SettingsStorage*,
                           zx::Logger*) override {
    return zx::S_OK;
  }
  zx::HResult ZX_CALL GetMedia(int32_t* count, zx::MediaDescriptor** list) override {
    // Either pointer may be null. A list needs room for 16 pointers, which point into this card
    // and last only as long as it does.
    if (list)
      for (int i = 0; i < 16; ++i) list[i] = &media_[i];
    if (count) *count = 16;
    return zx::S_OK;
  }

 private:
  zx::MediaDescriptor media_[16];
};

class Filter final : public Object<zx::Filter> {
 public:
  zx::HResult ZX_CALL Init(zx::HostServices*, zx::SettingsStorage*, zx::Logger*, int32_t,
                           zx::MediaDescriptor**) override {
    return zx::S_OK;
  }
  zx::HResult ZX_CALL OnMediaValues(int32_t count, const int32_t* values, int32_t arg) override {
    // Summed in 64 bits so that large int32 values cannot overflow: values 0 to 15 with arg 1 give
    // 121.
    int64_t sum = arg;
    for (int32_t i = 0; i < count; ++i) sum += values[i];
    sink.fetch_add(sum, std::memory_order_relaxed);
    return zx::S_OK;
  }
  zx::HResult ZX_CALL OnMediaEvent(int32_t, int32_t, int32_t, int32_t) override { return zx::S_OK; }
  zx::HResult ZX_CALL OnMediaEvent2(int32_t, int32_t, int32_t, int32_t) override { return zx::S_OK; }
};

}  // namespace

ZX_EXPORT int32_t ZX_CALL GetZantrixExtDllInfo(zx::ExtensionModule* info) {
  if (!info) return 0;
  info->kind = ZXB_KIND;
  std::strncpy(info->name, ZXB_KIND == 1 ? "BenchCard" : "BenchFilter", sizeof info->name - 1);
  return 1;
}

ZX_EXPORT zx::HResult ZX_CALL CreateInstance(const zx::Guid* iid, void** out) {
  if (!iid || !out) return zx::E_FAIL;
  zx::Unknown* object = nullptr;
  // A plain if, so both classes compile in either build. The new object's initial count of 1
  // passes to the caller without an AddRef.
  if (ZXB_KIND == 1)
    object = static_cast<zx::CardManager*>(new Card);
  else
    object = static_cast<zx::Filter*>(new Filter);
  *out = object;
  return zx::S_OK;
}

#if ZXB_KIND == 2
ZX_EXPORT int32_t ZX_CALL GetInputMediaInfos(int32_t mediaType, int32_t* count, int32_t* infos, int32_t) {
  if (mediaType != 1 || !count || !infos) return 0;
  infos[0] = 10;
  *count = 1;
  return 1;
}
#endif
