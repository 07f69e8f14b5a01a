#include "certificate/certificate_layout.h"

#include <QStringList>
#include <algorithm>

namespace bramlex::certificate {
namespace {

constexpr double kMmPerPoint = 25.4 / 72;
constexpr double kContentWidth = kPageWidthMm - 2 * kMarginMm;
constexpr double kBottom = kPageHeightMm - kMarginMm;
constexpr double kSmallestScale = 0.7;

class Builder {
 public:
  Builder(const TextMeasure& measure, double scale) : measure_(measure), s_(scale) {}

  double Pt(double points) const { return points * s_; }
  double Mm(double mm) const { return mm * s_; }

  // Wrapped lines of `text` from (x, y); returns the height used.
  double Lines(double x, double y, double width, const QString& text, double points, bool bold, Tone tone,
               bool centered = false) {
    const double size = Pt(points);
    const double height = LineHeightMm(size);
    const std::vector<QString> lines = WrapText(text, width, size, bold, measure_);
    for (size_t i = 0; i < lines.size(); ++i) {
      layout.texts.push_back(
          {x, y + static_cast<double>(i) * height, width, height, size, bold, centered, tone, lines[i]});
    }
    return static_cast<double>(lines.size()) * height;
  }

  void Rule(double x1, double y1, double x2, double y2, Tone tone = Tone::Normal) {
    layout.rules.push_back({x1, y1, x2, y2, tone});
  }

  // Label and value side by side; an empty value to fill in is a line to write on.
  double Row(double x, double y, double labelWidth, double width, const CertificateRow& row) {
    const double used = Lines(x, y, labelWidth - Mm(2), row.label, 8.5, false, Tone::Muted);
    if (row.fillIn && row.value.isEmpty()) {
      const double height = std::max(used, Mm(7));
      Rule(x + labelWidth, y + height - Mm(1), x + width, y + height - Mm(1), Tone::Muted);
      return height;
    }
    return std::max(used, Lines(x + labelWidth, y, width - labelWidth, row.value, 8.5, false, Tone::Normal));
  }

  double Section(double y, const CertificateSection& section) {
    const double heading = Lines(kMarginMm, y, kContentWidth, section.title, 10.5, true, Tone::Normal);
    y += heading;
    Rule(kMarginMm, y + Mm(0.3), kMarginMm + kContentWidth, y + Mm(0.3));
    y += Mm(1.2);
    for (const CertificateRow& row : section.rows) y += Row(kMarginMm, y, Mm(54), kContentWidth, row) + Mm(0.4);
    return y + Mm(2.2);
  }

  double Signature(double x, double y, double width, const QString& label, const QString& name) {
    double used = Lines(x, y, width, label, 9, true, Tone::Normal);
    if (!name.isEmpty()) used += Lines(x, y + used, width, name, 9, false, Tone::Normal);
    const double line = y + used + Mm(9);
    Rule(x, line, x + width, line, Tone::Normal);
    return line - y +
           Lines(x, line + Mm(0.5), width, QStringLiteral("подпись, фамилия и инициалы, дата"), 7, false, Tone::Muted) +
           Mm(0.5);
  }

  PageLayout layout;

 private:
  const TextMeasure& measure_;
  double s_;
};

PageLayout LayOutAt(const CertificatePage& page, const TextMeasure& measure, double scale) {
  Builder b(measure, scale);
  double y = kMarginMm;
  y += b.Lines(kMarginMm, y, kContentWidth, page.title, 15, true, Tone::Normal, true) + b.Mm(3);

  const Tone tone = page.success ? Tone::Success : Tone::Failure;
  const double pad = b.Mm(2.5);
  const size_t boxIndex = b.layout.boxes.size();
  b.layout.boxes.push_back({kMarginMm, y, kContentWidth, 0, tone});
  double inner = y + pad;
  inner += b.Lines(kMarginMm + pad, inner, kContentWidth - 2 * pad, page.headline, 14, true, tone, true);
  inner += b.Lines(kMarginMm + pad, inner, kContentWidth - 2 * pad, page.headlineDetail, 9.5, false, tone, true);
  b.layout.boxes[boxIndex].height = inner + pad - y;
  y = inner + pad + b.Mm(4);

  for (const CertificateSection& section : page.sections) y = b.Section(y, section);

  const double gap = b.Mm(10);
  const double half = (kContentWidth - gap) / 2;
  y += b.Mm(1);
  const double left = b.Signature(kMarginMm, y, half, QStringLiteral("Очистку выполнил"), page.sanitizedBy);
  const double right =
      b.Signature(kMarginMm + half + gap, y, half, QStringLiteral("Результат проверил"), page.checkedBy);
  y += std::max(left, right) + b.Mm(4);

  const double qrSize = b.Mm(30);
  b.Rule(kMarginMm, y, kMarginMm + kContentWidth, y, Tone::Muted);
  y += b.Mm(2);
  b.layout.qr = {kMarginMm + kContentWidth - qrSize, y, qrSize, page.reportSha256};
  double text = y;
  for (const CertificateRow& row : page.authenticity) {
    text += b.Row(kMarginMm, text, b.Mm(40), kContentWidth - qrSize - b.Mm(4), row) + b.Mm(0.4);
  }
  y = std::max(text, y + qrSize) + b.Mm(2);

  const double footerHeight = LineHeightMm(b.Pt(7));
  b.Lines(kMarginMm, kBottom - footerHeight, kContentWidth, page.footer, 7, false, Tone::Muted, true);
  b.layout.scale = scale;
  b.layout.fits = y <= kBottom - footerHeight;
  return b.layout;
}

}  // namespace

double LineHeightMm(double points) { return points * kMmPerPoint * 1.22; }

std::vector<QString> WrapText(const QString& text, double width, double points, bool bold, const TextMeasure& measure) {
  std::vector<QString> lines;
  QString current;
  const auto fits = [&](const QString& candidate) { return measure.WidthMm(candidate, points, bold) <= width; };
  for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    const QString joined = current.isEmpty() ? word : current + QLatin1Char(' ') + word;
    if (fits(joined)) {
      current = joined;
      continue;
    }
    if (!current.isEmpty()) lines.push_back(current);
    current.clear();
    for (const QChar c : word) {
      if (!current.isEmpty() && !fits(current + c)) {
        lines.push_back(current);
        current.clear();
      }
      current += c;
    }
  }
  if (!current.isEmpty() || lines.empty()) lines.push_back(current);
  return lines;
}

PageLayout LayOutCertificate(const CertificatePage& page, const TextMeasure& measure) {
  PageLayout layout;
  for (double scale = 1.0; scale >= kSmallestScale - 1e-9; scale -= 0.05) {
    layout = LayOutAt(page, measure, scale);
    if (layout.fits) break;
  }
  return layout;
}

}  // namespace bramlex::certificate
