#include "app/timer_table.h"

#include <QTimer>

#include "devicepage/extension_call.h"
#include "guard/call_record.h"
#include "zantrix/component.h"

namespace zantrix::app {

namespace {
zx::Component* AsComponent(void* p) { return static_cast<zx::Component*>(p); }
}  // namespace

TimerTable::TimerTable(QObject* owner) {
  for (int i = 0; i < kSlots; ++i) {
    auto* timer = new QTimer(owner);
    timer->setObjectName(QStringLiteral("timer%1").arg(kFirstTimerId + i));
    timer->setTimerType(Qt::CoarseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [this, i] { Dispatch(kFirstTimerId + i); });
    slots_[i].timer = timer;
  }
}

TimerTable::~TimerTable() {
  // Clients still registered are not released (their page is gone by now); only the timers
  // stop, as they would with the window.
  for (Slot& s : slots_) delete s.timer.data();
}

bool TimerTable::Start(void* client, int32_t value, int32_t milliseconds, const void* module) {
  if (!client) return false;
  for (int i = 0; i < kSlots; ++i) {
    Slot& s = slots_[i];
    if (s.client) continue;
    s.client = client;
    s.value = value;
    s.module = module;
    devicepage::CallExtension(module, guard::ExtCall::kAddRef, [&] { AsComponent(client)->AddRef(); });
    if (s.timer) s.timer->start(milliseconds < 0 ? 0 : milliseconds);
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
  void* client = slots_[slot].client;
  if (!client) return;
  int32_t value = slots_[slot].value;
  devicepage::CallExtension(slots_[slot].module, guard::ExtCall::kOnTimer,
                            [&] { AsComponent(client)->OnTimer(value); });
}

bool TimerTable::IsRunning(int slot) const { return slots_[slot].timer && slots_[slot].timer->isActive(); }

int TimerTable::used() const {
  int n = 0;
  for (const Slot& s : slots_) n += s.client != nullptr;
  return n;
}

}  // namespace zantrix::app
