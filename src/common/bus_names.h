#pragma once
// The names the lists, reports and logs give the buses a disk sits on.

#include <QString>
#include <cstdint>

namespace bramlex {

// The bus name of a STORAGE_BUS_TYPE number (200 "IMAGE", 201 "FLASH"; unknown numbers "НЕИЗВЕСТНО").
QString BusTypeToStr(int64_t busType);

}  // namespace bramlex
