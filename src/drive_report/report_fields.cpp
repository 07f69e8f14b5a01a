#include "drive_report/report_fields.h"

namespace bramlex::report {

QJsonObject FieldsJson(const std::vector<ReportField>& fields) {
  QJsonObject object;
  for (const ReportField& field : fields) {
    for (const auto& [key, value] : field.json) object.insert(key, value);
  }
  return object;
}

}  // namespace bramlex::report
