#include "ui/log_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <cstring>

#include "logging/log_window_pointer.h"
#include "ui/dialog_units.h"
#include "ui/screen_fit.h"
#include "util/text_cut.h"

namespace zantrix::ui {

#if defined(__SANITIZE_THREAD__)
#define ZX_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZX_TSAN 1
#endif
#endif

#ifdef ZX_TSAN
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
void MarkEventPosted(const QEvent* event) { __tsan_release(const_cast<QEvent*>(event)); }
void MarkEventReceived(const QEvent* event) { __tsan_acquire(const_cast<QEvent*>(event)); }
#else
void MarkEventPosted(const QEvent*) {}
void MarkEventReceived(const QEvent*) {}
#endif

// Control 1006: a frame with the tab strip along its bottom edge. The panes are siblings
// that lie over its display area.
class LogTabControl final : public QWidget {
 public:
  explicit LogTabControl(QWidget* parent) : QWidget(parent), bar_(new QTabBar(this)) {
    bar_->setShape(QTabBar::RoundedSouth);
    bar_->setDrawBase(false);
    bar_->setExpanding(false);
    bar_->setUsesScrollButtons(true);
    bar_->setObjectName(QStringLiteral("tabBar"));
  }
  QTabBar* bar() const { return bar_; }

 protected:
  void resizeEvent(QResizeEvent*) override { PlaceBar(); }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QStyleOptionTabWidgetFrame frame;
    frame.initFrom(this);
    frame.shape = QTabBar::RoundedSouth;
    frame.rect = QRect(0, 0, width(), height() - bar_->sizeHint().height());
    style()->drawPrimitive(QStyle::PE_FrameTabWidget, &frame, &painter, this);
  }

 private:
  void PlaceBar() {
    int h = bar_->sizeHint().height();
    bar_->setGeometry(0, height() - h, width(), h);
  }
  QTabBar* bar_;
};

namespace {

constexpr const char* kCaption = "Message";
constexpr int kWidth = 415, kHeight = 249;

QPlainTextEdit* MakeEdit(QWidget* parent) {
  auto* edit = new QPlainTextEdit(parent);
  edit->setReadOnly(true);
  edit->setUndoRedoEnabled(false);  // text goes in without undo: memory stays with the text
  edit->setLineWrapMode(QPlainTextEdit::NoWrap);
  edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  edit->setFrameShape(QFrame::StyledPanel);
  edit->setFocusPolicy(Qt::StrongFocus);
  return edit;
}

LogWindowHost* theHost = nullptr;  // main thread only

// Posts a request to the window's thread.
void Post(QObject* window, int32_t wParam, int32_t lParam) {
  auto* event = new LogPaneEvent(wParam, lParam);
  MarkEventPosted(event);
  QCoreApplication::postEvent(window, event);
}

// UTF-8 characters in text: every byte that does not continue a character starts one.
uint64_t CountCharacters(const char* text, size_t length) {
  uint64_t count = 0;
  for (size_t i = 0; i < length; ++i) count += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
  return count;
}

bool IsLineBreak(QChar c) { return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator; }

// A line longer than kPaneLineLimit goes on in the next line: laying out one endless line
// again on every write would freeze the window.
QString BreakLongLines(const QString& text, int lastLineLength) {
  int run = lastLineLength;
  QString out;
  qsizetype copied = 0;
  bool broken = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (IsLineBreak(text[i])) {
      run = 0;
      continue;
    }
    if (text[i].isLowSurrogate()) continue;  // a character's second half stays with it
    if (++run > LogWindow::kPaneLineLimit) {
      out += QStringView(text).mid(copied, i - copied);
      out += u'\n';
      copied = i;
      run = 1;
      broken = true;
    }
  }
  if (!broken) return text;
  out += QStringView(text).mid(copied);
  return out;
}

}  // namespace

QString DroppedTextNotice(uint64_t characters) {
  // Thousands separated by ',' whatever the locale: the text is the program's own.
  QString count = QString::number(characters);
  for (qsizetype at = count.size() - 3; at > 0; at -= 3) count.insert(at, u',');
  return QStringLiteral("[... %1 characters not shown]").arg(count);
}

LogWindow::LogWindow() : QDialog(nullptr), ownerThread_(std::this_thread::get_id()) {
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setAttribute(Qt::WA_QuitOnClose, false);  // hiding the log window never ends the program
  setObjectName(QStringLiteral("logWindow132"));
  setWindowTitle(QString::fromUtf8(kCaption));
  setFont(QFont(QStringLiteral("MS Sans Serif"), 8));

  // Later siblings lie on top: the buttons over the tab control's bottom edge, the panes
  // over its display area.
  tabs_ = new LogTabControl(this);
  tabs_->setObjectName(QStringLiteral("tabControl1006"));
  connect(tabs_->bar(), &QTabBar::currentChanged, this, &LogWindow::OnTabChanged);

  templateEdit_ = MakeEdit(this);
  templateEdit_->setObjectName(QStringLiteral("edit1005"));
  templateEdit_->hide();

  clear_ = new QPushButton(QStringLiteral("Clear"), this);
  clear_->setObjectName(QStringLiteral("button2"));
  clear_->setAutoDefault(false);
  connect(clear_, &QPushButton::clicked, this, &LogWindow::ClearSelectedPane);

  ok_ = new QPushButton(QStringLiteral("OK"), this);
  ok_->setObjectName(QStringLiteral("button1"));
  ok_->setDefault(true);
  connect(ok_, &QPushButton::clicked, this, &LogWindow::accept);

  setTabOrder(ok_, clear_);
  FitToItsScreen();
}

void LogWindow::FitToItsScreen() {
  setFixedSize(FitToScreen(this, DialogUnits(font()).Size(kWidth, kHeight)));
  LayOut();
}

// The template's places at its own size; in a smaller window the tab control and the panes
// lose what it lacks, and the buttons keep to the bottom-right corner.
void LogWindow::LayOut() {
  DialogUnits units(font());
  const QSize lack = units.Size(kWidth, kHeight) - size();
  const QPoint moved(-lack.width(), -lack.height());
  tabs_->setGeometry(units.Rect(1, 3, 412, 243).adjusted(0, 0, moved.x(), moved.y()));
  templateEdit_->setGeometry(units.Rect(4, 5, 405, 224).adjusted(0, 0, moved.x(), moved.y()));
  for (QPlainTextEdit* pane : panes_)
    if (pane) pane->setGeometry(templateEdit_->geometry());
  clear_->setGeometry(units.Rect(311, 235, 50, 14).translated(moved));
  ok_->setGeometry(units.Rect(362, 235, 50, 14).translated(moved));
}

// Its screen may have changed since it was made, and its frame become known.
void LogWindow::showEvent(QShowEvent* event) {
  FitToItsScreen();
  QDialog::showEvent(event);
}

LogWindow::~LogWindow() = default;

QPlainTextEdit* LogWindow::pane(int32_t index) const { return ValidPane(index) ? panes_[index] : nullptr; }
QTabBar* LogWindow::tabBar() const { return tabs_->bar(); }

int32_t LogWindow::pendingLength(int32_t pane) const {
  if (!ValidPane(pane)) return 0;
  std::lock_guard<std::mutex> hold(pending_[pane].lock);
  return pending_[pane].length;
}

int32_t LogWindow::AddPane(const char* name) {
  // Widgets are made on the window's own thread only.
  if (!OnOwnerThread()) return -1;
  int32_t index = tabs_->bar()->count();
  // The window holds ten panes; a logger beyond them gets none.
  if (index >= kMaxPanes) return -1;
  {
    // The first tab comes selected, as in any tab control, but that shows no pane yet.
    QSignalBlocker quiet(tabs_->bar());
    tabs_->bar()->insertTab(index, QString::fromUtf8(name ? name : ""));
  }
  tabs_->update();

  QPlainTextEdit* pane = MakeEdit(this);
  pane->setObjectName(QStringLiteral("pane%1").arg(index));
  pane->setProperty("controlId", kTemplateEditId + index);
  pane->setReadOnly(templateEdit_->isReadOnly());
  pane->setLineWrapMode(templateEdit_->lineWrapMode());
  pane->setGeometry(templateEdit_->geometry());
  pane->setFont(templateEdit_->font());
  pane->hide();
  panes_[index] = pane;

  Pending& pending = pending_[index];
  {
    std::lock_guard<std::mutex> hold(pending.lock);
    pending.text = std::make_unique<char[]>(kPendingSize);
    pending.text[0] = '\0';
    pending.length = 0;
  }
  // Published last: a writer that sees the count sees the buffer.
  paneCount_.store(index + 1, std::memory_order_release);
  return index;
}

int32_t LogWindow::WritePane(int32_t pane, const char* text) {
  if (!ValidPane(pane) || !text) return 0;
  if (OnOwnerThread()) {
    Flush(pane);  // what other threads wrote before comes first
    Append(pane, QString::fromUtf8(text));
    return 0;
  }
  Pending& pending = pending_[pane];
  bool post = false;
  {
    std::lock_guard<std::mutex> hold(pending.lock);
    size_t room = kPendingSize - 1 - static_cast<size_t>(pending.length);
    size_t length = std::strlen(text);
    size_t kept = length <= room ? length : util::CharacterBoundary(text, room);
    if (kept < length) {
      // What does not fit is counted, so the pane can say so where it went missing.
      if (pending.dropped == 0) pending.droppedAt = pending.length + static_cast<int32_t>(kept);
      pending.dropped += CountCharacters(text + kept, length - kept);
    }
    std::memcpy(pending.text.get() + pending.length, text, kept);
    pending.length += static_cast<int32_t>(kept);
    pending.text[pending.length] = '\0';
    // One flush request at a time per pane: text written meanwhile goes with it, so the
    // window's queue stays short however fast the writers are.
    if ((pending.length > 0 || pending.dropped > 0) && !pending.posted) {
      pending.posted = true;
      post = true;
    }
  }
  if (post) Post(this, pane, 0);
  return 0;
}

int32_t LogWindow::ShowPane(int32_t show, int32_t pane) {
  if (!OnOwnerThread()) {
    Post(this, pane, show ? 2 : 1);
    return 0;
  }
  if (show)
    ShowPaneHere(pane);
  else
    hide();
  return 0;
}

void LogWindow::ShowWindow(int32_t show) {
  if (show) {
    showNormal();
    raise();
    activateWindow();
  } else {
    hide();
  }
}

void LogWindow::ShowPaneHere(int32_t pane) {
  // A logger without a pane still shows the window, as it is.
  if (ValidPane(pane)) {
    if (currentPane_ != -1 && currentPane_ != pane) panes_[currentPane_]->hide();
    {
      QSignalBlocker quiet(tabs_->bar());
      tabs_->bar()->setCurrentIndex(pane);
    }
    panes_[pane]->show();
    currentPane_ = pane;
  }
  ShowWindow(1);
}

void LogWindow::OnTabChanged(int index) {
  if (currentPane_ != -1) panes_[currentPane_]->hide();
  if (!ValidPane(index)) return;
  panes_[index]->show();
  currentPane_ = index;
}

void LogWindow::ClearSelectedPane() {
  int index = tabs_->bar()->currentIndex();
  if (!ValidPane(index)) return;
  panes_[index]->clear();  // the pane's pending text stays where it is
}

void LogWindow::accept() { hide(); }
void LogWindow::reject() { ClearSelectedPane(); }

void LogWindow::closeEvent(QCloseEvent* event) {
  hide();
  event->accept();
}

void LogWindow::customEvent(QEvent* event) {
  MarkEventReceived(event);
  if (event->type() != LogPaneEvent::kType) {
    QDialog::customEvent(event);
    return;
  }
  auto* request = static_cast<LogPaneEvent*>(event);
  switch (request->lParam()) {
    case 0:
      if (ValidPane(request->wParam())) Flush(request->wParam());
      break;
    case 1: hide(); break;
    default: ShowPaneHere(request->wParam()); break;
  }
}

void LogWindow::Flush(int32_t pane) {
  char text[kPendingSize];
  int32_t length;
  uint64_t dropped;
  int32_t droppedAt;
  {
    Pending& pending = pending_[pane];
    std::lock_guard<std::mutex> hold(pending.lock);
    pending.posted = false;
    length = pending.length;
    dropped = pending.dropped;
    droppedAt = pending.droppedAt;
    if (length == 0 && dropped == 0) return;
    std::memcpy(text, pending.text.get(), static_cast<size_t>(length));
    pending.length = 0;
    pending.dropped = 0;
    pending.droppedAt = 0;
    pending.text[0] = '\0';
  }
  if (dropped == 0) {
    Append(pane, QString::fromUtf8(text, length));
    return;
  }
  // The notice is a line of its own where the text went missing; the text around it stays
  // as it was written.
  QString moved = QString::fromUtf8(text, droppedAt);
  bool lineStart = droppedAt > 0 ? IsLineBreak(moved.back()) : panes_[pane]->document()->lastBlock().length() <= 1;
  if (!lineStart) moved += u'\n';
  moved += DroppedTextNotice(dropped);
  moved += u'\n';
  moved += QString::fromUtf8(text + droppedAt, length - droppedAt);
  Append(pane, moved);
}

void LogWindow::Append(int32_t pane, const QString& text) {
  QPlainTextEdit* edit = panes_[pane];
  QTextDocument* document = edit->document();
  QScrollBar* scroll = edit->verticalScrollBar();
  bool atBottom = scroll->value() == scroll->maximum();

  // Edits through a cursor of the document's own, each in an edit block: moving the caret,
  // or editing outside a block, would lay out the last line on every write. The caret sits
  // at the end and moves on with the text.
  QTextCursor cursor(document);
  cursor.beginEditBlock();
  cursor.setPosition(document->characterCount() - 1);
  cursor.insertText(BreakLongLines(text, document->lastBlock().length() - 1));
  cursor.endEditBlock();

  // Beyond the limit the oldest lines go, whole, in an edit of their own so that the
  // layout only hears of the lines at the top. They go a chunk at a time: a pane that
  // stays full trims once per chunk of new text, not on every write.
  int excess = document->characterCount() - kPaneTextLimit;
  if (excess > 0) {
    int goal = excess + kPaneTrimChunk;
    // Up to the start of the first line that begins at or after the goal.
    QTextBlock block = document->findBlock(goal);
    int cut = block.position() < goal ? block.position() + block.length() : block.position();
    cursor.beginEditBlock();
    cursor.setPosition(0);
    cursor.setPosition(qMin(cut, document->characterCount() - 1), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.endEditBlock();
  }

  if (atBottom) scroll->setValue(scroll->maximum());  // the newest text stays in view
}

LogWindowHost::LogWindowHost() : ownerThread_(std::this_thread::get_id()) {}

LogWindowHost::~LogWindowHost() { delete window_.load(std::memory_order_acquire); }

int32_t LogWindowHost::AddPane(const char* name) {
  if (!OnOwnerThread()) return -1;
  if (LogWindow* window = madeWindow()) return window->AddPane(name);
  int32_t index = paneCount_.load(std::memory_order_relaxed);
  if (index >= LogWindow::kMaxPanes) return -1;
  names_[index] = name ? name : "";
  paneCount_.store(index + 1, std::memory_order_release);
  return index;
}

int32_t LogWindowHost::WritePane(int32_t pane, const char* text) {
  if (LogWindow* window = madeWindow()) return window->WritePane(pane, text);
  std::lock_guard<std::mutex> hold(lock_);
  // Made while this writer waited: the early text is in the window already, so this goes after it.
  if (LogWindow* window = window_.load(std::memory_order_relaxed)) return window->WritePane(pane, text);
  if (!text || pane < 0 || pane >= paneCount_.load(std::memory_order_acquire)) return 0;
  std::string& early = early_[pane];
  early += text;
  if (early.size() > kEarlyLimit) {
    // The oldest lines go, whole, a chunk at a time, as they would from the pane.
    size_t goal = early.size() - kEarlyLimit + LogWindow::kPaneTrimChunk;
    size_t cut = early.find('\n', goal - 1);
    early.erase(0, cut == std::string::npos ? early.size() : cut + 1);
  }
  return 0;
}

int32_t LogWindowHost::ShowPane(int32_t show, int32_t pane) {
  if (LogWindow* window = madeWindow()) return window->ShowPane(show, pane);
  if (!OnOwnerThread()) {
    // Through the window's queue, in order with the requests that follow once it is made.
    Post(this, pane, show ? 2 : 1);
    return 0;
  }
  if (show) Window()->ShowPane(show, pane);  // a window never made needs no hiding
  return 0;
}

void LogWindowHost::ShowWindow(int32_t show) {
  if (show)
    Window()->ShowWindow(show);
  else if (LogWindow* window = madeWindow())
    window->ShowWindow(show);
}

void LogWindowHost::customEvent(QEvent* event) {
  MarkEventReceived(event);
  if (event->type() != LogPaneEvent::kType) {
    QObject::customEvent(event);
    return;
  }
  auto* request = static_cast<LogPaneEvent*>(event);
  if (request->lParam() == 0) return;  // flushes go to the window itself
  if (request->lParam() == 1) {
    if (LogWindow* window = madeWindow()) window->hide();
    return;
  }
  Window()->ShowPane(1, request->wParam());
}

size_t LogWindowHost::earlyLength(int32_t pane) const {
  if (pane < 0 || pane >= LogWindow::kMaxPanes) return 0;
  std::lock_guard<std::mutex> hold(lock_);
  return early_[pane].size();
}

LogWindow* LogWindowHost::Window() {
  if (LogWindow* window = madeWindow()) return window;
  auto* window = new LogWindow();
  const int32_t panes = paneCount_.load(std::memory_order_acquire);
  for (int32_t i = 0; i < panes; ++i) window->AddPane(names_[i].c_str());
  std::lock_guard<std::mutex> hold(lock_);
  for (int32_t i = 0; i < panes; ++i) {
    if (!early_[i].empty()) window->WritePane(i, early_[i].c_str());
    std::string().swap(early_[i]);
  }
  window_.store(window, std::memory_order_release);
  return window;
}

LogWindowHost* PrepareTheLogWindow() {
  if (!theHost) {
    theHost = new LogWindowHost();
    logging::PublishLogWindow(theHost);
  }
  return theHost;
}

LogWindow* CreateTheLogWindow() { return PrepareTheLogWindow()->Window(); }

void DestroyTheLogWindow() {
  if (!theHost) return;
  // Writers first lose the way to the window, then it goes.
  logging::WithdrawLogWindow();
  delete theHost;
  theHost = nullptr;
}

LogWindow* TheLogWindow() { return theHost ? theHost->madeWindow() : nullptr; }

}  // namespace zantrix::ui
