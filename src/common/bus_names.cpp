#include "common/bus_names.h"

namespace bramlex {

QString BusTypeToStr(int64_t busType) {
  switch (busType) {
    case 1: return QStringLiteral("SCSI");
    case 2: return QStringLiteral("ATAPI");
    case 3: return QStringLiteral("ATA");
    case 4: return QStringLiteral("IEEE 1394");
    case 5: return QStringLiteral("SSA");
    case 6: return QStringLiteral("FIBRE");
    case 7: return QStringLiteral("USB");
    case 8: return QStringLiteral("RAID");
    case 9: return QStringLiteral("ISCSI");
    case 10: return QStringLiteral("SAS");
    case 11: return QStringLiteral("SATA");
    case 12: return QStringLiteral("SD");
    case 13: return QStringLiteral("MMC");
    case 14: return QStringLiteral("VIRTUAL");
    case 15: return QStringLiteral("FBVIRTUAL");
    case 16: return QStringLiteral("SPACES");
    case 17: return QStringLiteral("NVMe");
    case 18: return QStringLiteral("SCM");
    case 19: return QStringLiteral("UFS");
    case 200: return QStringLiteral("IMAGE");
    case 201: return QStringLiteral("FLASH");
    default: return QStringLiteral("НЕИЗВЕСТНО");
  }
}

}  // namespace bramlex
