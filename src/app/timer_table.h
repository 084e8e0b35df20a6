// The 32 timers the extensions start through their page's host services. Slot i runs the
// timer with id 0x8000 + i; a tick calls the slot's object's OnTimer with the slot's value.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>

namespace zx {
struct Component;
struct ExtensionModule;
}  // namespace zx

namespace zantrix::app {

class TimerTable {
 public:
  static constexpr int kSlots = 32;
  static constexpr int kFirstTimerId = 0x8000;
  // The interval is unsigned, as a window timer's is, and held between these bounds.
  static constexpr uint32_t kMinimumInterval = 0x0A;
  static constexpr uint32_t kMaximumInterval = 0x7FFFFFFF;

  // Told of a tick whose OnTimer threw, with the module and page Start was given for it.
  using ThrowNote = std::function<void(const zx::ExtensionModule* module, const void* page)>;

  // The timers are children of owner (the main window) and end with it.
  explicit TimerTable(QObject* owner, ThrowNote onThrow = {});
  ~TimerTable();
  TimerTable(const TimerTable&) = delete;
  TimerTable& operator=(const TimerTable&) = delete;

  // Takes the lowest free slot for (client, value), references the client (unless its table
  // has no AddRef: then no Release follows either) and starts the slot's timer. False when all 32 slots are taken or
  // client is null. milliseconds is read as unsigned and held between the bounds above: 0 to 9 tick every 10 ms, -1 is
  // the longest interval. module names the client's extension module for the crash guard and page is the one whose
  // notes hear of a throwing tick (null: not known).
  bool Start(void* client, int32_t value, int32_t milliseconds, const zx::ExtensionModule* module = nullptr,
             const void* page = nullptr);
  // Frees the lowest slot holding (client, value), releases the client and stops its timer.
  // False when no slot holds them.
  bool Stop(void* client, int32_t value);

  // One tick of timer id: the slot's object gets OnTimer with the slot's value (none when
  // its table has no OnTimer; the timer runs on). Ids outside
  // 0x8000..0x801F and free slots are ignored. The next tick of the slot comes one interval
  // after this one has returned, never sooner.
  void Dispatch(int timerId);

  // The slot a timer id names, or -1.
  static int SlotOf(int timerId);
  void* ClientAt(int slot) const { return slots_[slot].client; }
  int32_t ValueAt(int slot) const { return slots_[slot].value; }
  const zx::ExtensionModule* ModuleAt(int slot) const { return slots_[slot].module; }
  // The interval the slot's timer runs with, in milliseconds.
  uint32_t IntervalAt(int slot) const { return slots_[slot].interval; }
  bool IsRunning(int slot) const;
  int used() const;

 private:
  struct Slot {
    void* client = nullptr;  // a zx::Component, referenced while it holds the slot
    int32_t value = 0;
    uint32_t interval = 0;
    const zx::ExtensionModule* module = nullptr;  // the client's module, for the crash guard
    const void* page = nullptr;                   // compared only, never followed
    bool referenced = false;                      // Start took a reference, which Stop gives back
    QPointer<QTimer> timer;                       // gone when its owner went first
  };
  std::array<Slot, kSlots> slots_{};
  ThrowNote onThrow_;
};

}  // namespace zantrix::app
