// Local wall-clock time, behind an interface so that tests can fix the moment.
#pragma once

namespace zantrix::platform {

struct LocalTime {
  int year;
  int month;  // 1..12
  int day;
  int hour;
  int minute;
  int second;
  int millisecond;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalTime Now() const = 0;
};

class SystemClock final : public Clock {
 public:
  LocalTime Now() const override;
};

// The process's clock for code that has no other: a SystemClock.
const Clock& DefaultClock();

}  // namespace zantrix::platform
