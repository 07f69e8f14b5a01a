#include "common/json_document.h"

namespace bramlex {
namespace {

// Text that is not UTF-8 is written with U+FFFD in its place rather than refused.
QByteArray Dump(const Json& json, int indent) {
  return QByteArray::fromStdString(json.dump(indent, ' ', false, Json::error_handler_t::replace));
}

}  // namespace

Json TextOrNull(const QString& text) { return text.isEmpty() ? Json(nullptr) : Json(text); }

QByteArray JsonDocumentText(const Json& json) { return Dump(json, 4) + '\n'; }

QByteArray JsonLine(const Json& json) { return Dump(json, -1); }

Json ParseJson(const QByteArray& text) {
  Json parsed = Json::parse(text.constBegin(), text.constEnd(), nullptr, false);
  return parsed.is_discarded() ? Json(nullptr) : parsed;
}

}  // namespace bramlex
