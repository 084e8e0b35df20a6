#include "app/quit_requests.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QMetaObject>
#include <QSocketNotifier>
#include <cerrno>

namespace zantrix::app {
namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kSignalCount = sizeof kQuitSignals / sizeof kQuitSignals[0];

// The signal handler only writes a byte into this pipe: everything else happens on the GUI
// thread when the notifier sees it.
int g_pipe[2] = {-1, -1};
struct sigaction g_previous[kSignalCount];

void OnQuitSignal(int) {
  const int saved = errno;
  const char byte = 1;
  // A full pipe already holds a request that will be seen.
  [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

QuitRequests::QuitRequests(bool catchSignals) {
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
  if (!catchSignals || g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  catchSignals_ = true;
  notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { SignalArrived(); });
  for (int i = 0; i < kSignalCount; ++i) {
    struct sigaction action {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(kQuitSignals[i], &action, &g_previous[i]);
  }
}

QuitRequests::~QuitRequests() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
  if (!catchSignals_) return;
  for (int i = 0; i < kSignalCount; ++i) sigaction(kQuitSignals[i], &g_previous[i], nullptr);
  delete notifier_;
  ::close(g_pipe[0]);
  ::close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}

void QuitRequests::SignalArrived() {
  char bytes[64];
  while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {
  }
  // As a Quit event, so that a halt that is running holds it back until its worker has
  // ended, as it does for every other quit request. Sent, not posted: a loop that starts
  // drops the Quit events posted before it.
  if (QCoreApplication* app = QCoreApplication::instance()) {
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(app, &quit);
  }
}

namespace {

// A prompt's own loop would hold the close back until someone answers it, and after a quit
// request nobody will: it is closed unanswered, which every prompt reads as its safe answer
// (no Yes, no folder). Later, so that the dialog's exec() is running when it ends.
void CloseUnanswered(QDialog* dialog) { QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection); }

bool IsPrompt(QObject* object) {
  auto* dialog = qobject_cast<QDialog*>(object);
  return dialog && dialog->isWindow() && dialog->isModal();
}

}  // namespace

bool QuitRequests::eventFilter(QObject* watched, QEvent* event) {
  // A prompt that comes up after the request (a start still asking its questions, a close
  // that asks one) is not waited on either.
  if (requested_ && event->type() == QEvent::Show && IsPrompt(watched)) CloseUnanswered(static_cast<QDialog*>(watched));
  if (watched != QCoreApplication::instance() || event->type() != QEvent::Quit) return false;
  Take();
  return true;  // the close path ends the program, not Qt's own quit
}

void QuitRequests::Take() {
  requested_ = true;
  // The prompts up now, the outer ones included: a nested prompt's loop ends into its
  // caller's, which must end too.
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->isVisible() && IsPrompt(widget)) CloseUnanswered(static_cast<QDialog*>(widget));
  if (handler_) handler_();
}

}  // namespace zantrix::app
