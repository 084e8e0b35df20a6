// The windows extensions registered to be raised: 64 pairs of (object, key), pair 0 standing
// for the main window itself.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

class QWidget;

namespace zx {
struct ExtensionModule;
}

namespace zantrix::app {

class WindowList {
 public:
  static constexpr int kCapacity = 64;

  // ManageWindow operations.
  static constexpr int32_t kAppend = 1;
  static constexpr int32_t kRemove = 2;
  static constexpr int32_t kRaise = 4;

  // Told of a GetWindow that threw, with the module and page Manage was given for its pair.
  using ThrowNote = std::function<void(const zx::ExtensionModule* module, const void* page)>;
  // Told before a pair's object is called for its window, the same way, with the object:
  // whoever hears it may look at the object's table (a null GetWindow is not called).
  using CallNote = std::function<void(const zx::ExtensionModule* module, const void* page, const void* object)>;

  // mainWindow is what pair 0 raises. Not owned.
  explicit WindowList(QWidget* mainWindow, ThrowNote onThrow = {}, CallNote beforeCall = {})
      : mainWindow_(mainWindow), onThrow_(std::move(onThrow)), beforeCall_(std::move(beforeCall)) {}

  // 1 appends (object, key); 2 removes the first equal pair after pair 0; 4 with arg 1 raises the window
  // of the first equal pair without activating it. Anything else does nothing. A full list
  // takes no further pair: the append is dropped, the list stays as it was. module is the
  // object's extension module and page the one whose notes hear of a throwing GetWindow
  // (null: not known), kept with an appended pair: its GetWindow is a call into that module.
  void Manage(void* object, int32_t key, int32_t operation, int32_t arg, const zx::ExtensionModule* module = nullptr,
              const void* page = nullptr);

  // The window a pair stands for: the main window for pair 0 (object null), otherwise the
  // widget behind the object's GetWindow(key). Null when the pair is not listed, the
  // object has no such window or its GetWindow threw.
  QWidget* WindowFor(void* object, int32_t key) const;

  int count() const { return count_; }
  void* objectAt(int i) const { return pairs_[i].object; }
  int32_t keyAt(int i) const { return pairs_[i].key; }
  const zx::ExtensionModule* moduleAt(int i) const { return pairs_[i].module; }

 private:
  struct Pair {
    void* object = nullptr;  // a zx::WindowProvider; not referenced
    int32_t key = 0;
    const zx::ExtensionModule* module = nullptr;  // Not owned: a registry record.
    const void* page = nullptr;                   // compared only, never followed
  };
  int Find(void* object, int32_t key, int from = 0) const;

  QWidget* mainWindow_;
  ThrowNote onThrow_;
  CallNote beforeCall_;
  std::array<Pair, kCapacity> pairs_{};
  int count_ = 1;  // pair 0 is the main window
};

}  // namespace zantrix::app
