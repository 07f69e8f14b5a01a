#pragma once
// The certificate's second page: the speed of the run over the disk's
// positions, read from the report's `speed_profile`, the writes and the
// read-back told apart, the unwritten and unreadable sectors marked; or for a
// drive's own erase the progress the drive reported over time, read from the
// report's `progress_profile`. A report without such points (older reports,
// an erase whose command reports no progress) has no second page.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace bramlex::certificate {

struct SpeedGraphPoint {
  int64_t position = 0;  // bytes from the disk's start
  double mbPerSecond = 0;
};

struct SpeedGraphRange {
  int64_t firstByte = 0;
  int64_t endByte = 0;  // [first, end)
};

struct SpeedGraph {
  QString title;
  QString disk;  // the model and the serial number, as page one names them
  int64_t diskBytes = 0;
  std::vector<SpeedGraphPoint> writes;
  std::vector<SpeedGraphPoint> readBack;
  std::vector<SpeedGraphRange> failed;  // unwritten (`failed`) and unreadable (`verify.unreadable`)
};

// The graph of the report's bytes; none when the report has no speed points.
std::optional<SpeedGraph> SpeedGraphOf(const QByteArray& reportJson);

struct ProgressGraphPoint {
  double seconds = 0;  // since the erase command was sent
  double percent = 0;
};

struct ProgressGraph {
  QString title;
  QString disk;
  std::vector<ProgressGraphPoint> points;  // in order of time
};

// The drive erase's progress of the report's bytes; none when it has no points.
std::optional<ProgressGraph> ProgressGraphOf(const QByteArray& reportJson);

// The texts of the page's axes and legend.
inline const QString kSpeedGraphTitle = QStringLiteral("СКОРОСТЬ ПО ПОЗИЦИИ НА ДИСКЕ");
inline const QString kSpeedAxisTitle = QStringLiteral("Скорость, МБ/с");
inline const QString kPositionAxisTitle = QStringLiteral("Позиция на диске, ГБ (%)");
inline const QString kWritesLegend = QStringLiteral("Запись");
inline const QString kReadBackLegend = QStringLiteral("Проверка чтением");
inline const QString kFailedLegend = QStringLiteral("Не записано или не прочитано");
inline const QString kProgressGraphTitle = QStringLiteral("ХОД СТИРАНИЯ ПО СООБЩЕНИЯМ НАКОПИТЕЛЯ");
inline const QString kPercentAxisTitle = QStringLiteral("Выполнено, %");
inline const QString kTimeAxisTitle = QStringLiteral("Время от начала стирания, ч:мм:сс");

// The ticks of an axis from 0 to at least `top`: round steps, about five of them.
std::vector<double> AxisTicks(double top);
// The ticks of a time axis from 0 to at least `seconds`: whole seconds, minutes or hours, about five of them.
std::vector<double> TimeTicks(double seconds);

}  // namespace bramlex::certificate
