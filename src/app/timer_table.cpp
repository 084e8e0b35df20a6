#include "app/timer_table.h"

#include <QTimer>
#include <algorithm>

#include "devicepage/extension_call.h"
#include "extensions/interface_slots.h"
#include "guard/call_record.h"
#include "zantrix/component.h"

namespace zantrix::app {

namespace {
zx::Component* AsComponent(void* p) { return static_cast<zx::Component*>(p); }
bool Has(void* client, int slot) { return extensions::HasSlot(client, slot); }
}  // namespace

TimerTable::TimerTable(QObject* owner, ThrowNote onThrow) : onThrow_(std::move(onThrow)) {
  for (int i = 0; i < kSlots; ++i) {
    auto* timer = new QTimer(owner);
    timer->setObjectName(QStringLiteral("timer%1").arg(kFirstTimerId + i));
    // Single shot, started again once a tick has returned: a repeating Qt timer catches up
    // after a late tick with ticks closer together than its interval. Precise, since a
    // coarse one may come up to 5 % early.
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [this, i] { Dispatch(kFirstTimerId + i); });
    slots_[i].timer = timer;
  }
}

TimerTable::~TimerTable() {
  // Clients still registered are not released (their page is gone by now); only the timers
  // stop, as they would with the window.
  for (Slot& s : slots_) delete s.timer.data();
}

bool TimerTable::Start(void* client, int32_t value, int32_t milliseconds, const zx::ExtensionModule* module,
                       const void* page) {
  if (!client) return false;
  for (int i = 0; i < kSlots; ++i) {
    Slot& s = slots_[i];
    if (s.client) continue;
    s.client = client;
    s.value = value;
    s.module = module;
    s.page = page;
    s.interval = std::clamp(static_cast<uint32_t>(milliseconds), kMinimumInterval, kMaximumInterval);
    s.referenced = Has(client, extensions::slot::kAddRef);
    if (s.referenced)
      devicepage::CallExtension(module, guard::ExtCall::kAddRef, [&] { AsComponent(client)->AddRef(); });
    if (s.timer) s.timer->start(static_cast<int>(s.interval));
    return true;
  }
  return false;
}

bool TimerTable::Stop(void* client, int32_t value) {
  if (!client) return false;
  for (Slot& s : slots_) {
    if (s.client != client || s.value != value) continue;
    s.client = nullptr;
    if (s.timer) s.timer->stop();
    if (s.referenced && Has(client, extensions::slot::kRelease))
      devicepage::CallExtension(s.module, guard::ExtCall::kRelease, [&] { AsComponent(client)->Release(); });
    return true;
  }
  return false;
}

int TimerTable::SlotOf(int timerId) {
  return timerId >= kFirstTimerId && timerId < kFirstTimerId + kSlots ? timerId - kFirstTimerId : -1;
}

void TimerTable::Dispatch(int timerId) {
  int slot = SlotOf(timerId);
  if (slot < 0) return;
  Slot& s = slots_[slot];
  void* client = s.client;
  if (!client) return;
  const int32_t value = s.value;
  const zx::ExtensionModule* module = s.module;
  const void* page = s.page;
  if (Has(client, extensions::slot::kOnTimer) &&
      !devicepage::CallExtension(module, guard::ExtCall::kOnTimer, [&] { AsComponent(client)->OnTimer(value); }) &&
      onThrow_)
    onThrow_(module, page);
  // Unless OnTimer stopped it; the slot may hold a new start by now, with its own interval.
  if (s.client && s.timer) s.timer->start(static_cast<int>(s.interval));
}

bool TimerTable::IsRunning(int slot) const { return slots_[slot].timer && slots_[slot].timer->isActive(); }

int TimerTable::used() const {
  int n = 0;
  for (const Slot& s : slots_) n += s.client != nullptr;
  return n;
}

}  // namespace zantrix::app
