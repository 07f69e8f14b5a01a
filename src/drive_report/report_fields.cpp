#include "drive_report/report_fields.h"

namespace bramlex::report {

Json FieldsJson(const std::vector<ReportField>& fields) {
  Json object = Json::object();
  for (const ReportField& field : fields) {
    for (const auto& [key, value] : field.json) object[key.toStdString()] = value;
  }
  return object;
}

}  // namespace bramlex::report
