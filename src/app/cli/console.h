#pragma once
// Standard output and standard error of the console front end, with one
// live progress line on standard error: on a terminal it is redrawn in place
// and kept below the other lines; otherwise each update is a plain line.

#include <QString>
#include <cstdio>
#include <functional>

#include "common/printable.h"

namespace bramlex::cli {

class Console {
 public:
  Console(std::FILE* out, std::FILE* err, bool errIsTerminal);

  // One line of a report or a log: device strings may be in it, so its
  // control characters are made visible (see Printable).
  void Out(const QString& line);
  void Err(const QString& line);
  // The program's own text (help, usage), written as it is, line breaks
  // included; a line end is added when it lacks one.
  void OutText(const QString& text);
  void ErrText(const QString& text);
  // Text without a line end (a question); the answer is read by the caller.
  void Prompt(const QString& text);

  void Progress(const QString& text);
  // Ends the progress line: on a terminal the cursor moves below it.
  void EndProgress();
  bool ProgressIsLive() const { return errIsTerminal_; }

  // Once a write to standard output or standard error fails (a closed pipe,
  // a terminal that hung up), that stream is not written again and
  // `onLost` is called, once: nobody is watching any more. Output lost
  // before calls it at once.
  void OnOutputLost(std::function<void()> onLost) {
    onLost_ = std::move(onLost);
    if (OutputLost() && onLost_) onLost_();
  }
  bool OutputLost() const { return outLost_ || errLost_; }

 private:
  void Write(std::FILE* stream, const QString& text);
  void WriteAbove(std::FILE* stream, const QString& text);  // above the progress line
  void HideProgress();
  void ShowProgress();

  bool& LostFlag(std::FILE* stream) { return stream == out_ ? outLost_ : errLost_; }

  std::FILE* out_;
  std::FILE* err_;
  bool outLost_ = false;
  bool errLost_ = false;
  std::function<void()> onLost_;
  bool errIsTerminal_;
  QString progress_;
  bool progressShown_ = false;
};

}  // namespace bramlex::cli
