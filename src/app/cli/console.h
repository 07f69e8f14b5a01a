#pragma once
// Standard output and standard error of the console front end, with one
// live progress line on standard error: on a terminal it is redrawn in place
// and kept below the other lines; otherwise each update is a plain line.

#include <QString>
#include <cstdio>

namespace bramlex::cli {

// A text as it may go to a terminal: control characters (a device's model
// string may hold any byte) become their visible symbols (U+2400 ...).
QString Printable(const QString& text);

class Console {
 public:
  Console(std::FILE* out, std::FILE* err, bool errIsTerminal);

  void Out(const QString& line);
  void Err(const QString& line);
  // Text without a line end (a question); the answer is read by the caller.
  void Prompt(const QString& text);

  void Progress(const QString& text);
  // Ends the progress line: on a terminal the cursor moves below it.
  void EndProgress();
  bool ProgressIsLive() const { return errIsTerminal_; }

 private:
  void Write(std::FILE* stream, const QString& text);
  void HideProgress();
  void ShowProgress();

  std::FILE* out_;
  std::FILE* err_;
  bool errIsTerminal_;
  QString progress_;
  bool progressShown_ = false;
};

}  // namespace bramlex::cli
