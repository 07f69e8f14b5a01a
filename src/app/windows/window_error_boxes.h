#pragma once
// The fatal exit of the windowed program: a modal error box, then the end of the process.

#include <functional>

#include "common/fatal_error.h"

namespace bramlex::app {

class WindowErrorBoxes final : public ErrorBoxes {
 public:
  // `endProcess` ends the process with the given code without returning.
  explicit WindowErrorBoxes(std::function<void(int)> endProcess);
  void FatalError(const QString& text, const QString& caption) override;

 private:
  std::function<void(int)> endProcess_;
};

// Ends the process at once, without running destructors or exit handlers.
[[noreturn]] void EndProcessNow(int code);

}  // namespace bramlex::app
