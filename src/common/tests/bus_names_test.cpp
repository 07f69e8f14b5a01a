#include "common/bus_names.h"

#include <gtest/gtest.h>

namespace bramlex {
namespace {

TEST(BusTypeToStr, NamesEveryKnownBusAndCallsTheRestUnknown) {
  const struct {
    int64_t bus;
    const char* name;
  } cases[] = {{1, "SCSI"},       {2, "ATAPI"},      {3, "ATA"},         {4, "IEEE 1394"},    {5, "SSA"},
               {6, "FIBRE"},      {7, "USB"},        {8, "RAID"},        {9, "ISCSI"},        {10, "SAS"},
               {11, "SATA"},      {12, "SD"},        {13, "MMC"},        {14, "VIRTUAL"},     {15, "FBVIRTUAL"},
               {16, "SPACES"},    {17, "NVMe"},      {18, "SCM"},        {19, "UFS"},         {200, "IMAGE"},
               {201, "FLASH"},    {0, "НЕИЗВЕСТНО"}, {20, "НЕИЗВЕСТНО"}, {199, "НЕИЗВЕСТНО"}, {202, "НЕИЗВЕСТНО"},
               {-1, "НЕИЗВЕСТНО"}};
  for (const auto& c : cases) EXPECT_EQ(BusTypeToStr(c.bus), QString::fromUtf8(c.name)) << c.bus;
}

}  // namespace
}  // namespace bramlex
