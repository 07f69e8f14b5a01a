#include "format/confirmation_findings.h"

#include "format/format_preparation.h"
#include "platform/text_trim.h"

namespace bramlex::format {
namespace {

const QString kLineBreak = QStringLiteral("\r\n");

}  // namespace

QString ConfirmationFindings(discovery::Session& session, DriveFindings& findings, std::optional<int64_t> hiddenSectors,
                             bool verify) {
  const discovery::TDeviceTable& entry = session.Selected();
  QString text;
  const QString serial = platform::TrimLowCodes(entry.IdentifyData.SN);
  if (!serial.isEmpty()) text += kLineBreak + QStringLiteral("Серийный номер: ") + serial;
  if (!entry.Location.stableName.isEmpty()) {
    text += kLineBreak + QStringLiteral("Постоянное имя: ") + entry.Location.stableName;
  }
  text += kLineBreak + (verify ? QStringLiteral("Проверка после очистки: отмечена (записанное будет прочитано)")
                               : QStringLiteral("Проверка после очистки: не отмечена"));

  QString warnings;
  if (hiddenSectors.value_or(0) > 0) warnings += kLineBreak + HiddenSectorsWarning(*hiddenSectors);
  if (const auto advice = findings.EraseAdvice(session)) warnings += kLineBreak + *advice;
  if (!warnings.isEmpty()) text += kLineBreak + warnings;
  return text;
}

}  // namespace bramlex::format
