// Small helpers over widgets: rectangles, the folder picker into a fixed buffer, report lists.
#pragma once

#include <QRect>
#include <QTreeWidget>
#include <initializer_list>

#include "platform/prompts.h"
#include "zantrix/platform.h"

namespace zantrix::ui {

// The widget's frame rectangle in its parent's client coordinates. Returns 1.
int GetWindowRectInParent(QWidget* window, QRect* rect);

// The folder picker: 1 with the chosen folder in result (260 bytes); 0 when cancelled, with
// result emptied. A chosen folder too long for the buffer returns 0 and leaves result alone.
// The fourth argument is kept for the callers' sake and ignored.
int BrowseForFolder(platform::Prompts& prompts, char* result, const char* title, QWidget* owner, int ignored,
                    const char* initialFolder);

struct ListColumn {
  const char* title;
  int width;  // pixels
};

// Inserts columns 0..n-1 with text and width, left-aligned, before the columns the list has
// already (they move right with their rows' texts). Returns 1.
int ListInsertColumns(QTreeWidget* list, std::initializer_list<ListColumn> columns);
// Inserts a row at index with text in column 0 and the further texts in columns 1..n. Returns 1.
int ListInsertRow(QTreeWidget* list, int row, const char* text, std::initializer_list<const char*> further = {});

// A window's text as the program sets and reads it. Qt takes "[*]" in a title for its
// modified marker and drops it; these keep such a text as it stands.
void SetWindowText(QWidget* window, const QString& text);
QString WindowText(const QWidget* window);

// Rectangles across the extension boundary: right and bottom lie just outside.
zx::Rect ToRect(const QRect& rect);
QRect FromRect(const zx::Rect& rect);

// A report-style list: rows of columns, no tree decoration.
void MakeReportList(QTreeWidget* list);

}  // namespace zantrix::ui
