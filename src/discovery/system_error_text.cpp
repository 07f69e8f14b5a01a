/*
 * Fetches the platform's message for a code and cuts its tail back past full stops and characters
 * up to code 32.
 */
#include "discovery/system_error_text.h"

namespace bramlex::discovery {

QString SystemErrorText(const platform::Platform& platform, uint32_t code) {
  QString text = platform.FormatMessage(code);
  qsizetype length = text.size();
  while (length > 0 && (text[length - 1].unicode() <= 32 || text[length - 1] == QLatin1Char('.'))) --length;
  text.truncate(length);
  return text;
}

}  // namespace bramlex::discovery
