#include "certificate/certificate_pdf.h"

#include <QBuffer>
#include <QColor>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPen>
#include <QPolygonF>
#include <QTextOption>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <functional>

#include "certificate/certificate_layout.h"
#include "certificate/qr_code.h"
#include "certificate/signing_key_store.h"

namespace bramlex::certificate {
namespace {

constexpr int kDotsPerInch = 600;
constexpr double kDotsPerMm = kDotsPerInch / 25.4;
const QString kFontFamily = QStringLiteral("DejaVu Sans");

QFont FontOf(double points, bool bold) {
  QFont font(kFontFamily);
  font.setPointSizeF(points);
  font.setBold(bold);
  return font;
}

class WriterMeasure final : public TextMeasure {
 public:
  explicit WriterMeasure(QPaintDevice* device) : device_(device) {}
  double WidthMm(const QString& text, double points, bool bold) const override {
    return QFontMetricsF(FontOf(points, bold), device_).horizontalAdvance(text) / kDotsPerMm;
  }

 private:
  QPaintDevice* device_;
};

QColor ColorOf(Tone tone) {
  switch (tone) {
    case Tone::Normal: return {0, 0, 0};
    case Tone::Muted: return {90, 90, 90};
    case Tone::Success: return {0, 110, 40};
    case Tone::Failure: return {180, 0, 0};
  }
  return {0, 0, 0};
}

QColor FillOf(Tone tone) {
  switch (tone) {
    case Tone::Success: return {228, 245, 232};
    case Tone::Failure: return {252, 226, 226};
    case Tone::Normal:
    case Tone::Muted: break;
  }
  return {255, 255, 255};
}

QRectF Dots(double x, double y, double width, double height) {
  return {x * kDotsPerMm, y * kDotsPerMm, width * kDotsPerMm, height * kDotsPerMm};
}

void DrawQr(QPainter& painter, const PlacedQr& qr) {
  const QrMatrix matrix = EncodeQr(qr.payload);
  if (matrix.size == 0) return;
  const double module = qr.size / (matrix.size + 4);  // with a quiet zone of two modules a side
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::black);
  for (int row = 0; row < matrix.size; ++row) {
    for (int column = 0; column < matrix.size; ++column) {
      if (!matrix.Dark(column, row)) continue;
      // A hair larger than a module, so that neighbours leave no seam.
      painter.drawRect(Dots(qr.x + (column + 2) * module, qr.y + (row + 2) * module, module * 1.02, module * 1.02));
    }
  }
}

QString Number(double value) {
  return value == std::floor(value) || value >= 100 ? QString::number(value, 'f', 0) : QString::number(value, 'g', 3);
}

void DrawTextAt(QPainter& painter, const QRectF& mm, const QString& text, double points, bool bold, Qt::Alignment align,
                const QColor& color = Qt::black) {
  painter.setFont(FontOf(points, bold));
  painter.setPen(color);
  QTextOption option(align);
  option.setWrapMode(QTextOption::NoWrap);
  painter.drawText(Dots(mm.x(), mm.y(), mm.width(), mm.height()), text, option);
}

void DrawPhase(QPainter& painter, const std::vector<SpeedGraphPoint>& points, const QColor& color,
               const std::function<QPointF(int64_t, double)>& at) {
  if (points.empty()) return;
  QPen pen(color);
  pen.setWidthF(0.35 * kDotsPerMm);
  pen.setJoinStyle(Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  QPolygonF line;
  for (const SpeedGraphPoint& point : points) line << at(point.position, point.mbPerSecond);
  if (line.size() == 1) {
    painter.drawEllipse(line.front(), 0.6 * kDotsPerMm, 0.6 * kDotsPerMm);
  } else {
    painter.drawPolyline(line);
  }
}

// The second page's title, the disk and the report's checksum.
void DrawGraphHeader(QPainter& painter, const QString& title, const QString& disk, const QString& reportSha256) {
  const double left = kMarginMm;
  const double width = kPageWidthMm - 2 * kMarginMm;
  DrawTextAt(painter, {left, kMarginMm, width, 9}, title, 15, true, Qt::AlignHCenter | Qt::AlignVCenter);
  DrawTextAt(painter, {left, kMarginMm + 10, width, 6}, disk, 10, false, Qt::AlignHCenter | Qt::AlignVCenter);
  DrawTextAt(painter, {left, kMarginMm + 16, width, 5}, QStringLiteral("SHA-256 отчёта: ") + reportSha256, 7, false,
             Qt::AlignHCenter | Qt::AlignVCenter, ColorOf(Tone::Muted));
}

// The plot area, leaving room on the left for the vertical axis's ticks and below for the horizontal one's.
QRectF GraphPlot() {
  const double width = kPageWidthMm - 2 * kMarginMm;
  return {kMarginMm + 18, kMarginMm + 34, width - 22, 150};
}

struct Tick {
  double fraction;  // of the axis, from its start
  QString label;
};

// The grid with its labels, the plot's frame and the axes' titles.
void DrawGrid(QPainter& painter, const QRectF& plot, const std::vector<Tick>& up, const std::vector<Tick>& across,
              const QString& upTitle, const QString& acrossTitle) {
  QPen grid(QColor(200, 200, 200));
  grid.setWidthF(0.15 * kDotsPerMm);
  const QColor muted = ColorOf(Tone::Muted);
  for (const Tick& tick : up) {
    const double y = plot.bottom() - plot.height() * tick.fraction;
    painter.setPen(grid);
    painter.drawLine(QPointF(plot.left(), y) * kDotsPerMm, QPointF(plot.right(), y) * kDotsPerMm);
    DrawTextAt(painter, {plot.left() - 17, y - 2.5, 15.5, 5}, tick.label, 8, false, Qt::AlignRight | Qt::AlignVCenter,
               muted);
  }
  for (const Tick& tick : across) {
    const double x = plot.left() + plot.width() * tick.fraction;
    painter.setPen(grid);
    painter.drawLine(QPointF(x, plot.top()) * kDotsPerMm, QPointF(x, plot.bottom()) * kDotsPerMm);
    DrawTextAt(painter, {x - 15, plot.bottom() + 1.5, 30, 5}, tick.label, 8, false, Qt::AlignHCenter | Qt::AlignVCenter,
               muted);
  }
  QPen frame(Qt::black);
  frame.setWidthF(0.3 * kDotsPerMm);
  painter.setPen(frame);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(Dots(plot.x(), plot.y(), plot.width(), plot.height()));
  DrawTextAt(painter, {plot.left(), plot.top() - 7, 60, 5}, upTitle, 9, true, Qt::AlignLeft | Qt::AlignVCenter);
  DrawTextAt(painter, {plot.left(), plot.bottom() + 8, plot.width(), 5}, acrossTitle, 9, true,
             Qt::AlignHCenter | Qt::AlignVCenter);
}

// The second page: the speed over the disk's positions, in the frame of the first page's margins.
void DrawSpeedGraph(QPainter& painter, const SpeedGraph& graph, const QString& reportSha256) {
  DrawGraphHeader(painter, graph.title, graph.disk, reportSha256);
  const QRectF plot = GraphPlot();
  double top = 0;
  for (const auto* points : {&graph.writes, &graph.readBack}) {
    for (const SpeedGraphPoint& point : *points) top = std::max(top, point.mbPerSecond);
  }
  const std::vector<double> speedTicks = AxisTicks(top * 1.05);
  const double speedTop = speedTicks.back();
  const double bytes = static_cast<double>(std::max<int64_t>(graph.diskBytes, 1));
  const auto at = [&](int64_t position, double mb) {
    return QPointF(plot.left() + plot.width() * static_cast<double>(position) / bytes,
                   plot.bottom() - plot.height() * std::clamp(mb / speedTop, 0.0, 1.0)) *
           kDotsPerMm;
  };

  // The unwritten and unreadable ranges, at least a hair wide so that one sector shows.
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(220, 0, 0, 110));
  for (const SpeedGraphRange& range : graph.failed) {
    const double x = plot.left() + plot.width() * static_cast<double>(range.firstByte) / bytes;
    const double w = std::max(plot.width() * static_cast<double>(range.endByte - range.firstByte) / bytes, 0.5);
    painter.drawRect(Dots(x, plot.top(), std::min(w, plot.right() - x), plot.height()));
  }

  std::vector<Tick> up;
  up.reserve(speedTicks.size());
  for (const double tick : speedTicks) up.push_back({tick / speedTop, Number(tick)});
  std::vector<Tick> across;
  for (int percent = 0; percent <= 100; percent += 20) {
    across.push_back(
        {percent / 100.0, QStringLiteral("%1 ГБ (%2 %)").arg(Number(bytes * percent / 100.0 / 1e9)).arg(percent)});
  }
  DrawGrid(painter, plot, up, across, kSpeedAxisTitle, kPositionAxisTitle);

  const QColor writes(20, 80, 200);
  const QColor readBack(0, 140, 60);
  DrawPhase(painter, graph.writes, writes, at);
  DrawPhase(painter, graph.readBack, readBack, at);

  // The legend, under the axis title.
  double x = plot.left();
  const double y = plot.bottom() + 17;
  const auto entry = [&](const QString& text, const QColor& color, bool band) {
    if (band) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(QColor(220, 0, 0, 110));
      painter.drawRect(Dots(x, y + 0.5, 8, 4));
    } else {
      QPen pen(color);
      pen.setWidthF(0.6 * kDotsPerMm);
      painter.setPen(pen);
      painter.drawLine(QPointF(x, y + 2.5) * kDotsPerMm, QPointF(x + 8, y + 2.5) * kDotsPerMm);
    }
    const double textWidth = QFontMetricsF(FontOf(9, false), painter.device()).horizontalAdvance(text) / kDotsPerMm;
    DrawTextAt(painter, {x + 10, y, textWidth + 2, 5}, text, 9, false, Qt::AlignLeft | Qt::AlignVCenter);
    x += 10 + textWidth + 8;
  };
  if (!graph.writes.empty()) entry(kWritesLegend, writes, false);
  if (!graph.readBack.empty()) entry(kReadBackLegend, readBack, false);
  if (!graph.failed.empty()) entry(kFailedLegend, QColor(), true);
}

QString ClockText(double seconds) {
  const auto whole = static_cast<int64_t>(std::llround(seconds));
  return QStringLiteral("%1:%2:%3")
      .arg(whole / 3600)
      .arg(whole / 60 % 60, 2, 10, QLatin1Char('0'))
      .arg(whole % 60, 2, 10, QLatin1Char('0'));
}

// The second page of a drive's own erase: the percent it reported over the time since the command.
void DrawProgressGraph(QPainter& painter, const ProgressGraph& graph, const QString& reportSha256) {
  DrawGraphHeader(painter, graph.title, graph.disk, reportSha256);
  const QRectF plot = GraphPlot();
  const std::vector<double> timeTicks = TimeTicks(std::max(graph.points.back().seconds, 1.0));
  const double end = timeTicks.back();
  std::vector<Tick> up;
  for (int percent = 0; percent <= 100; percent += 20) up.push_back({percent / 100.0, QString::number(percent)});
  std::vector<Tick> across;
  across.reserve(timeTicks.size());
  for (const double tick : timeTicks) across.push_back({tick / end, ClockText(tick)});
  DrawGrid(painter, plot, up, across, kPercentAxisTitle, kTimeAxisTitle);
  QPen pen(QColor(20, 80, 200));
  pen.setWidthF(0.35 * kDotsPerMm);
  pen.setJoinStyle(Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  QPolygonF line;
  for (const ProgressGraphPoint& point : graph.points) {
    line << QPointF(plot.left() + plot.width() * point.seconds / end,
                    plot.bottom() - plot.height() * std::clamp(point.percent, 0.0, 100.0) / 100.0) *
                kDotsPerMm;
  }
  if (line.size() == 1) {
    painter.drawEllipse(line.front(), 0.6 * kDotsPerMm, 0.6 * kDotsPerMm);
  } else {
    painter.drawPolyline(line);
  }
}

}  // namespace

QByteArray CertificatePdf(const CertificatePage& page) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&buffer);
    writer.setPdfVersion(QPagedPaintDevice::PdfVersion_1_6);
    writer.setResolution(kDotsPerInch);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    writer.setTitle(page.title + QStringLiteral(": ") + page.headline);
    writer.setCreator(page.footer);
    QPainter painter;
    if (!painter.begin(&writer)) return {};
    const PageLayout layout = LayOutCertificate(page, WriterMeasure(&writer));
    for (const PlacedBox& box : layout.boxes) {
      QPen pen(ColorOf(box.tone));
      pen.setWidthF(0.6 * kDotsPerMm);
      painter.setPen(pen);
      painter.setBrush(FillOf(box.tone));
      painter.drawRect(Dots(box.x, box.y, box.width, box.height));
    }
    for (const PlacedRule& rule : layout.rules) {
      QPen pen(ColorOf(rule.tone));
      pen.setWidthF(0.25 * kDotsPerMm);
      painter.setPen(pen);
      painter.drawLine(QPointF(rule.x1, rule.y1) * kDotsPerMm, QPointF(rule.x2, rule.y2) * kDotsPerMm);
    }
    for (const PlacedText& text : layout.texts) {
      painter.setFont(FontOf(text.points, text.bold));
      painter.setPen(ColorOf(text.tone));
      QTextOption option((text.centered ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter);
      option.setWrapMode(QTextOption::NoWrap);
      painter.drawText(Dots(text.x, text.y, text.width, text.height), text.text, option);
    }
    DrawQr(painter, layout.qr);
    if (page.speedGraph) {
      if (!writer.newPage()) return {};
      DrawSpeedGraph(painter, *page.speedGraph, page.reportSha256);
    } else if (page.progressGraph) {
      if (!writer.newPage()) return {};
      DrawProgressGraph(painter, *page.progressGraph, page.reportSha256);
    }
    painter.end();
  }
  return buffer.data();
}

QString SaveCertificate(const CertificateInput& input, const QString& path, const std::optional<InvokingUser>& user,
                        bool* ok) {
  if (ok != nullptr) *ok = false;
  const QString target = QFileInfo(path).absoluteFilePath();
  QString error;
  const std::optional<CertificatePage> page = BuildCertificatePage(input, &error);
  if (!page) return QStringLiteral("Сертификат не сохранён: ") + error;
  const QByteArray pdf = CertificatePdf(*page);
  if (pdf.isEmpty()) return QStringLiteral("Сертификат не сохранён: PDF не удалось составить");
  if (!CreateUserFile(target, pdf, user)) {
    return QStringLiteral("Сертификат не сохранён (%1): %2").arg(target, FileErrorText(errno));
  }
  if (ok != nullptr) *ok = true;
  return QStringLiteral("Сертификат сохранён: ") + target;
}

}  // namespace bramlex::certificate
