#pragma once

// A dialog box of the program's resources, run modally (Windows only). What
// it shows and does is decided above, by the handlers; this moves text in
// and out of its controls.

#include <functional>
#include <string>
#include <string_view>

namespace gui {

// The IDs the system gives the default button (and Enter) and the
// cancelling one (Esc, the close box).
inline constexpr int kOk = 1;
inline constexpr int kCancel = 2;

// The open dialog, as its handlers see it. Controls by their resource IDs.
class Dialog {
 public:
  virtual ~Dialog() = default;
  virtual std::string text(int id) const = 0;
  // Unchanged text is not set again (an edit box would lose its place), and
  // a changed one is announced to screen readers.
  virtual void setText(int id, std::string_view text) = 0;
  // A multi-line box of lines that grow at the end (a log): shown at its
  // end while the reader is there, else where the reader left it.
  virtual void setLines(int id, std::string_view text) = 0;
  virtual bool checked(int id) const = 0;
  virtual void check(int id, bool on) = 0;
  virtual void enable(int id, bool on) = 0;
  virtual void addChoice(int id, std::string_view text) = 0;  // a combo box's list
  virtual void showPassword(int id, bool shown) = 0;
  virtual void warn() = 0;           // the system's warning sound
  virtual void paintNow() = 0;       // before something slow
  virtual void close(int status) = 0;
};

struct DialogHandlers {
  std::function<void(Dialog&)> Opened;
  std::function<void(Dialog&)> Tick;  // every TickMs
  std::function<void(Dialog&, int id)> Command;
  unsigned TickMs = 2000;
  // The control that gives up height where the dialog is taller than the
  // screen's work area (at a large scale), and the controls below it, which
  // move up by as much; 0: none.
  int Flexible = 0;
  int FlexibleMinHeight = 24;  // in dialog units
};

// Shows dialog `resource` until a handler closes it; returns close()'s
// status.
int runDialog(int resource, DialogHandlers& handlers);

// One window of a kind a session: where one titled `title` is open already
// (the session's `instance` taken), brings it to the front and returns
// true; else takes `instance` for this process's life and returns false.
bool focusOpenDialog(std::string_view instance, std::string_view title);

}  // namespace gui
