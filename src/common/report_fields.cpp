#include "common/report_fields.h"

#include <algorithm>

namespace bramlex::report {

ReportField JsonOnly(const QString& key, Json value, int part) {
  ReportField field{{}, {}, {}, {{key, std::move(value)}}};
  field.shown = false;
  field.part = part;
  return field;
}

ReportField JsonOnly(std::vector<std::pair<QString, Json>> members) {
  ReportField field{{}, {}, {}, std::move(members)};
  field.shown = false;
  return field;
}

ReportField TextOnly(const QString& line, int part) {
  ReportField field{line, {}, {}, {}};
  field.separator.clear();
  field.part = part;
  return field;
}

Json FieldsJson(const std::vector<ReportField>& fields) {
  Json object = Json::object();
  for (const ReportField& field : fields) {
    for (const auto& [key, value] : field.json) {
      const std::string name = key.toStdString();
      if (key.contains(QLatin1Char('/')))
        object[Json::json_pointer("/" + name)] = value;
      else
        object[name] = value;
    }
  }
  return object;
}

QString FieldLine(const ReportField& field) {
  if (!field.shown) return {};
  QString line = field.label + field.separator + field.value;
  if (!field.note.isEmpty()) line += QLatin1Char(' ') + field.note;
  return line;
}

QStringList FieldText(const ReportField& field) {
  if (!field.shown) return {};
  return QStringList{FieldLine(field)} + field.more;
}

QStringList PartLines(const std::vector<ReportField>& fields) {
  int last = 0;
  for (const ReportField& field : fields) last = std::max(last, field.part);
  QStringList lines;
  for (int part = 0; part <= last; ++part) {
    for (const ReportField& field : fields) {
      if (field.part == part) lines += FieldText(field);
    }
  }
  return lines;
}

}  // namespace bramlex::report
