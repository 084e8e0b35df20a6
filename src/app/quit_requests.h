// Every way the desktop or a caller asks the program to end: the application's Quit event
// (QCoreApplication::quit() sends one), and SIGTERM, SIGINT and SIGHUP (logout, kill, a
// service manager, Ctrl+C, a closed terminal). Each becomes one request to close the main
// window, so that the program ends through its ordinary close path: a running capture is
// stopped, the pages save what they save at their end, and the exit status is 0.
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace zantrix::app {

class QuitRequests : public QObject {
 public:
  // GUI thread, with the application object made. Catches the signals (when catchSignals)
  // and the application's Quit events until it goes; the signals' old handlers come back then.
  explicit QuitRequests(bool catchSignals);
  ~QuitRequests() override;
  QuitRequests(const QuitRequests&) = delete;
  QuitRequests& operator=(const QuitRequests&) = delete;

  // Called on the GUI thread for each request from now on; empty: requests are only counted.
  void SetHandler(std::function<void()> handler) { handler_ = std::move(handler); }
  // Whether a request came since construction (one before the handler was set included).
  bool requested() const { return requested_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SignalArrived();
  void Take();

  std::function<void()> handler_;
  bool requested_ = false;
  bool catchSignals_ = false;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace zantrix::app
