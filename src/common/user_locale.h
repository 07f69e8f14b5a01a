#pragma once
// The user's regional settings, read once at start-up; number and time texts follow them.

#include <QLocale>

namespace bramlex {

const QLocale& UserLocale();
void SetUserLocale(const QLocale& locale);

}  // namespace bramlex
