#include "platform/logical_drive_strings.h"

#include <algorithm>
#include <string>

namespace bramlex::platform {

uint32_t PutLogicalDriveStrings(const QStringList& volumeNames, uint32_t capacity, char16_t* buffer) {
  std::u16string all;
  for (const QString& name : volumeNames) {
    all += (name + QLatin1Char('\\')).toStdU16String();
    all.push_back(u'\0');
  }
  const auto length = static_cast<uint32_t>(all.size());
  if (length + 1 > capacity) return length + 1;
  std::copy(all.begin(), all.end(), buffer);
  buffer[length] = u'\0';
  return length;
}

}  // namespace bramlex::platform
