#pragma once
// The program's four text outputs (format log, debug log, details text,
// S.M.A.R.T. text). The windows, the console front end and the tests each
// provide a LogView; Logs adds the time stamps and honours the debug mode.

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <vector>

namespace bramlex {

// Where finished lines go: one call, one line at the end of its output.
class LogView {
 public:
  virtual ~LogView() = default;
  virtual void AppendFormatLine(const QString& line) = 0;
  virtual void AppendDebugLine(const QString& line) = 0;
  virtual void AppendDetailsLine(const QString& line) = 0;
  virtual void AppendSmartLine(const QString& line) = 0;
};

// Local date and time for the time stamps.
class WallClock {
 public:
  virtual ~WallClock() = default;
  virtual QDateTime Now() const = 0;
};

class SystemWallClock final : public WallClock {
 public:
  QDateTime Now() const override { return QDateTime::currentDateTime(); }
};

class HeldLogLines;

class Logs {
 public:
  Logs(LogView& view, const WallClock& clock, const QLocale& locale = QLocale::system());

  bool DebugMode = false;

  // Time stamp, three blanks, text.
  void AddFormatLog(const QString& text);
  // As AddFormatLog, into the debug log, and only in debug mode.
  void AddDebugLog(const QString& text);
  void AddDetailsLine(const QString& text);
  void AddSmartLine(const QString& text);
  // A format-log line without time stamp.
  void AddBareFormatLine(const QString& text);

  // The locale's short date, a blank, its long time; the date alone at 00:00:00.
  QString TimeStamp() const;
  // The locale's short date, a blank, its long time, at every hour (the report headers).
  QString DateTimeText() const;
  // The local date and time the stamps are taken from.
  QDateTime Now() const { return clock_.Now(); }

  // Logs like these (clock, locale, debug mode) whose lines are kept in
  // `held` instead of shown: for a step that runs where the view must not be
  // touched, such as a device request's thread.
  Logs HeldIn(HeldLogLines& held) const;
  // Shows the lines kept in `held`, in their order, and forgets them.
  void HandOver(HeldLogLines& held);

 private:
  LogView& view_;
  const WallClock& clock_;
  QLocale locale_;
};

// Finished lines kept for Logs::HandOver, with their time stamps.
class HeldLogLines final : public LogView {
 public:
  void AppendFormatLine(const QString& line) override { lines_.push_back({Output::Format, line}); }
  void AppendDebugLine(const QString& line) override { lines_.push_back({Output::Debug, line}); }
  void AppendDetailsLine(const QString& line) override { lines_.push_back({Output::Details, line}); }
  void AppendSmartLine(const QString& line) override { lines_.push_back({Output::Smart, line}); }

 private:
  friend class Logs;
  enum class Output { Format, Debug, Details, Smart };
  struct Line {
    Output output;
    QString text;
  };
  std::vector<Line> lines_;
};

}  // namespace bramlex
