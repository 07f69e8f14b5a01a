#pragma once
// The program's fatal exit: a modal error box, then the end of the process.

#include <QString>
#include <cstdlib>

namespace bramlex {

class ErrorBoxes {
 public:
  virtual ~ErrorBoxes() = default;
  // Shows a modal message box with the error icon and ends the program. An
  // implementation never returns normally (a test's may throw).
  virtual void FatalError(const QString& text, const QString& caption) = 0;
};

[[noreturn]] inline void FatalError(ErrorBoxes& boxes, const QString& text, const QString& caption) {
  boxes.FatalError(text, caption);
  std::abort();  // an implementation that returned broke its contract
}

}  // namespace bramlex
