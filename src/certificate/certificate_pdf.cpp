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
#include <QTextOption>
#include <cerrno>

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
