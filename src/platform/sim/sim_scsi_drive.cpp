#include "platform/sim/sim_scsi_drive.h"

#include <algorithm>
#include <cstring>

#include "platform/scsi_commands.h"
#include "platform/scsi_structs.h"
#include "platform/win_errors.h"
#include "platform/win_structs.h"

namespace bramlex::platform::sim {
namespace {

using Bytes = std::vector<uint8_t>;

void PutBe(Bytes& out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void SetBe(Bytes& out, std::size_t at, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
}

// A log parameter: code, control byte (binary list), length, value.
void Parameter(Bytes& page, uint16_t code, const Bytes& value, uint8_t control = 0x03) {
  PutBe(page, code, 2);
  page.push_back(control);
  page.push_back(static_cast<uint8_t>(value.size()));
  page.insert(page.end(), value.begin(), value.end());
}

Bytes Be(uint64_t value, int bytes) {
  Bytes out;
  PutBe(out, value, bytes);
  return out;
}

Bytes Page(uint8_t code, const Bytes& parameters) {
  Bytes page{code, 0};
  PutBe(page, parameters.size(), 2);
  page.insert(page.end(), parameters.begin(), parameters.end());
  return page;
}

Bytes Padded(const QByteArray& text, int width) {
  Bytes out(static_cast<std::size_t>(width), ' ');
  for (int i = 0; i < std::min<int>(width, static_cast<int>(text.size())); ++i) {
    out[static_cast<std::size_t>(i)] = static_cast<uint8_t>(text[i]);
  }
  return out;
}

struct Completion {
  uint8_t status = kScsiStatusGood;
  Bytes sense;
  Bytes data;
};

Completion Good(Bytes data = {}) { return Completion{kScsiStatusGood, {}, std::move(data)}; }

Completion Check(uint8_t key, uint8_t asc, uint8_t ascq, std::optional<uint16_t> progress = {}) {
  const auto sense = FixedSense(key, asc, ascq, progress);
  return Completion{kScsiStatusCheckCondition, Bytes(sense.begin(), sense.end()), {}};
}

Completion InvalidOpcode() { return Check(kSenseIllegalRequest, 0x20, 0x00); }
Completion InvalidField() { return Check(kSenseIllegalRequest, 0x24, 0x00); }

class ScsiDisk {
 public:
  ScsiDisk(SimMachine& machine, uint32_t number, std::shared_ptr<SimScsiDevice> device)
      : machine_(machine), number_(number), d_(std::move(device)) {}

  SimDrive& Drive() { return *machine_.Drive(number_); }

  // What stands between the medium and a read or a write now: 0 when nothing does.
  uint32_t AccessError() {
    Advance();
    if (d_->formatStartedMs) return ERROR_NOT_READY;
    if (d_->formatFailed) return ERROR_IO_DEVICE;
    if (d_->erase && d_->erase->sanitize) {
      switch (d_->erase->Status()) {
        case SimSanitizeStatus::InProgress: return ERROR_NOT_READY;
        case SimSanitizeStatus::Failed: return ERROR_IO_DEVICE;
        default: break;
      }
    }
    return 0;
  }

  // The disk's block size when its blocks go as READ (16) and WRITE (16), else 0.
  uint32_t BlockIoSize() { return NeedsScsiBlockIo(BlockSize()) ? BlockSize() : 0; }

  // READ (16) or WRITE (16) of `blocks` blocks at `lba` on the drive's medium;
  // nullopt with `error` set when the drive went away meanwhile.
  std::optional<Completion> BlockIo(std::span<const uint8_t> cdb, std::span<const uint8_t> out, uint32_t& error) {
    Advance();
    if (auto busy = Busy()) return busy;
    uint64_t lba = 0;
    for (std::size_t i = 2; i < 10; ++i) lba = lba << 8 | cdb[i];
    const uint32_t blocks = static_cast<uint32_t>(cdb[10] << 24 | cdb[11] << 16 | cdb[12] << 8 | cdb[13]);
    if (lba + blocks > Blocks()) return Check(kSenseIllegalRequest, 0x21, 0x00);
    const auto offset = static_cast<int64_t>(lba * BlockSize());
    const int64_t size = int64_t{blocks} * BlockSize();
    const bool write = cdb[0] == kScsiWrite16;
    Bytes data(write ? 0 : static_cast<std::size_t>(size));
    const std::optional<uint32_t> refused = write ? machine_.WriteMedium(Drive(), offset, out.data(), size, true, false)
                                                  : machine_.ReadMedium(Drive(), offset, data.data(), size, false);
    if (!refused) return Good(std::move(data));
    error = *refused;
    if (Drive().gone) return std::nullopt;
    switch (error) {
      case ERROR_WRITE_PROTECT: return Check(0x7 /* DATA PROTECT */, 0x27, 0x00);
      case ERROR_NOT_READY: return Check(kSenseNotReady, 0x04, 0x00);
      case ERROR_INVALID_PARAMETER: return Check(kSenseIllegalRequest, 0x21, 0x00);
      default: return write ? Check(kSenseMediumError, 0x0C, 0x00) : Check(kSenseMediumError, 0x11, 0x00);
    }
  }

  Completion Execute(std::span<const uint8_t> cdb, std::span<const uint8_t> out) {
    Advance();
    switch (cdb[0]) {
      case kScsiInquiry: return Inquiry(cdb);
      case kScsiRequestSense: return RequestSense();
      default: break;
    }
    if (const auto busy = Busy()) return *busy;
    switch (cdb[0]) {
      case kScsiTestUnitReady:
      case kScsiSynchronizeCache10: return Good();
      case kScsiServiceActionIn16:
        if ((cdb[1] & 0x1F) != kReadCapacity16ServiceAction) return InvalidOpcode();
        return Good(ReadCapacity());
      case kScsiLogSense: {
        // The test goes half of the way at each whole read of its page, and ends at the third.
        const bool testPage = (cdb[2] & 0x3F) == kLogSelfTestResults && (cdb[7] << 8 | cdb[8]) > kLogSenseProbeLength;
        if (testPage && d_->runningTest != 0 && d_->testReads >= 2) EndTest(d_->selfTestResult);
        Completion done = LogSense(cdb[2] & 0x3F);
        if (testPage && d_->runningTest != 0) ++d_->testReads;
        return done;
      }
      case kScsiMaintenanceIn:
        if ((cdb[1] & 0x1F) != kReportOpcodesServiceAction || !d_->reportsOpcodes) return InvalidOpcode();
        return ReportOpcode(cdb);
      case kScsiSendDiagnostic: return SendDiagnostic(cdb[1] >> 5);
      case kScsiModeSense10: return Good(ModeSense());
      case kScsiModeSelect10: return ModeSelect(out);
      case kScsiFormatUnit: return FormatUnit(cdb, out);
      case kScsiSanitize: return Sanitize(cdb);
      default: return InvalidOpcode();
    }
  }

 private:
  uint32_t BlockSize() { return Drive().bytesPerSector; }
  uint64_t Blocks() { return static_cast<uint64_t>(Drive().length) / std::max<uint32_t>(BlockSize(), 1); }
  int64_t Now() const { return machine_.clockMs; }

  // Ends what has run its time.
  void Advance() {
    if (d_->formatStartedMs && Now() - *d_->formatStartedMs >= int64_t{d_->formatSeconds} * 1000) {
      d_->formatStartedMs.reset();
      SimDrive& drive = Drive();
      if (d_->formatFails) {
        d_->formatFailed = true;
      } else {
        d_->formatFailed = false;
        if (d_->pendingBlockSize) {
          const uint64_t blocks = Blocks();
          drive.bytesPerSector = *d_->pendingBlockSize;
          drive.length = static_cast<int64_t>(blocks * drive.bytesPerSector);
          d_->pendingBlockSize.reset();
        }
        drive.content.EraseAll();
        drive.fillByte = 0;
      }
    }
    if (d_->runningTest != 0 && Now() - d_->testStartedMs >= TestMs()) EndTest(d_->selfTestResult);
  }

  // How far the running test is, 0 to 1: by the clock, or by the reads of its page.
  double TestDone() const {
    const double byClock = static_cast<double>(Now() - d_->testStartedMs) / static_cast<double>(TestMs());
    return std::max(byClock, d_->testReads * 0.5);
  }

  int64_t TestMs() const {
    return int64_t{d_->selfTestSeconds} * 1000 * (d_->runningTest == kScsiSelfTestBackgroundExtended ? 10 : 1);
  }

  void EndTest(uint8_t result) {
    SimScsiSelfTest entry;
    entry.code = d_->runningTest;
    entry.result = result;
    entry.powerOnHours = static_cast<uint16_t>(d_->powerOnHours);
    if (result == 7) {
      entry.failingLba = d_->selfTestFailingLba;
      entry.senseKey = kSenseMediumError;
      entry.asc = 0x11;
    }
    d_->selfTests.insert(d_->selfTests.begin(), entry);
    if (d_->selfTests.size() > 20) d_->selfTests.resize(20);
    d_->runningTest = 0;
  }

  std::optional<Completion> Busy() {
    if (d_->formatStartedMs) return Check(kSenseNotReady, 0x04, 0x04, FormatProgress());
    if (d_->erase && d_->erase->sanitize) {
      switch (d_->erase->Status()) {
        case SimSanitizeStatus::InProgress: return Check(kSenseNotReady, 0x04, 0x1B, d_->erase->Progress());
        case SimSanitizeStatus::Failed: return std::nullopt;  // only the medium is refused
        default: break;
      }
    }
    return std::nullopt;
  }

  uint16_t FormatProgress() const {
    const double done = static_cast<double>(Now() - *d_->formatStartedMs) / (d_->formatSeconds * 1000.0);
    return static_cast<uint16_t>(std::min(65535.0, done * 65536.0));
  }

  Completion RequestSense() {
    if (d_->erase && d_->erase->SanitizeStatusFails()) return Check(kSenseAbortedCommand, 0x00, 0x00);
    if (const auto busy = Busy()) return Good(busy->sense);
    if (d_->erase && d_->erase->sanitize && d_->erase->Status() == SimSanitizeStatus::Failed) {
      const auto sense = FixedSense(kSenseMediumError, 0x31, 0x03);
      return Good(Bytes(sense.begin(), sense.end()));
    }
    if (d_->formatFailed) {
      const auto sense = FixedSense(kSenseMediumError, 0x31, 0x01);
      return Good(Bytes(sense.begin(), sense.end()));
    }
    if (d_->runningTest != 0) {
      const auto progress = static_cast<uint16_t>(std::min(65535.0, TestDone() * 65536.0));
      const auto sense = FixedSense(kSenseNoSense, 0x00, 0x16, progress);
      return Good(Bytes(sense.begin(), sense.end()));
    }
    const auto sense = FixedSense(kSenseNoSense, 0, 0);
    return Good(Bytes(sense.begin(), sense.end()));
  }

  Completion Inquiry(std::span<const uint8_t> cdb) {
    if ((cdb[1] & 0x01) == 0) {
      if (cdb[2] != 0) return InvalidField();
      Bytes data{0x00, 0x00, 0x06, 0x02, 31, static_cast<uint8_t>(d_->protectionType != 0 ? 0x01 : 0x00), 0x00, 0x02};
      for (const auto& [text, width] : {std::pair{d_->vendor, 8}, {d_->product, 16}, {d_->revision, 4}}) {
        const Bytes field = Padded(text, width);
        data.insert(data.end(), field.begin(), field.end());
      }
      return Good(data);
    }
    const uint8_t page = cdb[2];
    Bytes body;
    switch (page) {
      case kVpdSupportedPages:
        body = {kVpdSupportedPages, kVpdUnitSerial, kVpdDeviceIdentification, kVpdBlockLimits,
                kVpdBlockDeviceCharacteristics};
        break;
      case kVpdUnitSerial: body.assign(d_->serial.begin(), d_->serial.end()); break;
      case kVpdDeviceIdentification:
        body = {0x01, 0x03, 0x00, 0x08};  // binary, logical unit, NAA
        PutBe(body, d_->wwn, 8);
        if (d_->targetPort != 0) {
          body.insert(body.end(), {0x61, 0x93, 0x00, 0x08});  // SAS, PIV, target port, NAA
          PutBe(body, d_->targetPort, 8);
        }
        break;
      case kVpdBlockLimits: body.assign(0x3C, 0); break;
      case kVpdBlockDeviceCharacteristics:
        body.assign(0x3C, 0);
        body[0] = static_cast<uint8_t>(d_->rotationRate >> 8);
        body[1] = static_cast<uint8_t>(d_->rotationRate);
        body[3] = d_->formFactor & 0x0F;
        break;
      default: return InvalidField();
    }
    Bytes data{0x00, page};
    PutBe(data, body.size(), 2);
    data.insert(data.end(), body.begin(), body.end());
    return Good(data);
  }

  Bytes ReadCapacity() {
    Bytes data;
    PutBe(data, Blocks() - 1, 8);
    PutBe(data, BlockSize(), 4);
    data.push_back(d_->protectionType != 0 ? static_cast<uint8_t>(((d_->protectionType - 1) << 1) | 0x01) : 0x00);
    data.push_back(d_->physicalBlockExponent & 0x0F);
    data.resize(kReadCapacity16Length, 0);
    return data;
  }

  static Bytes CounterPage(uint8_t code, const SimScsiErrorCounters& c) {
    Bytes p;
    Parameter(p, 0x0000, Be(c.corrected, 8));
    Parameter(p, 0x0001, Be(0, 8));
    Parameter(p, 0x0002, Be(0, 8));
    Parameter(p, 0x0003, Be(c.corrected, 8));
    Parameter(p, 0x0004, Be(c.corrected, 8));
    Parameter(p, 0x0005, Be(c.bytesProcessed, 8));
    Parameter(p, 0x0006, Be(c.uncorrected, 8));
    return Page(code, p);
  }

  std::optional<Bytes> LogPage(uint8_t code) {
    Bytes p;
    switch (code) {
      case kLogWriteErrors: return d_->writeErrors ? std::optional(CounterPage(code, *d_->writeErrors)) : std::nullopt;
      case kLogReadErrors: return d_->readErrors ? std::optional(CounterPage(code, *d_->readErrors)) : std::nullopt;
      case kLogVerifyErrors:
        return d_->verifyErrors ? std::optional(CounterPage(code, *d_->verifyErrors)) : std::nullopt;
      case kLogTemperature:
        if (!d_->temperature) return std::nullopt;
        Parameter(p, 0x0000, {0, *d_->temperature});
        if (d_->referenceTemperature) Parameter(p, 0x0001, {0, *d_->referenceTemperature});
        return Page(code, p);
      case kLogStartStopCycles:
        if (!d_->startStopCycles && !d_->loadUnloadCycles) return std::nullopt;
        Parameter(p, 0x0001, {'2', '0', '2', '0', '1', '2'}, 0x01);
        if (d_->specifiedStartStopCycles) Parameter(p, 0x0003, Be(*d_->specifiedStartStopCycles, 4));
        if (d_->startStopCycles) Parameter(p, 0x0004, Be(*d_->startStopCycles, 4));
        if (d_->specifiedLoadUnloadCycles) Parameter(p, 0x0005, Be(*d_->specifiedLoadUnloadCycles, 4));
        if (d_->loadUnloadCycles) Parameter(p, 0x0006, Be(*d_->loadUnloadCycles, 4));
        return Page(code, p);
      case kLogSelfTestResults: {
        if (!d_->selfTestsSupported) return std::nullopt;
        std::vector<SimScsiSelfTest> entries = d_->selfTests;
        if (d_->runningTest != 0) {
          SimScsiSelfTest running;
          running.code = d_->runningTest;
          running.result = 0x0F;
          running.powerOnHours = static_cast<uint16_t>(d_->powerOnHours);
          entries.insert(entries.begin(), running);
        }
        for (uint16_t i = 0; i < 20; ++i) {
          Bytes v(16, 0);
          if (i < entries.size()) {
            const SimScsiSelfTest& e = entries[i];
            v[0] = static_cast<uint8_t>(e.code << 5 | (e.result & 0x0F));
            v[1] = static_cast<uint8_t>(entries.size() - i);
            SetBe(v, 2, e.powerOnHours, 2);
            SetBe(v, 4, e.failingLba, 8);
            v[12] = e.senseKey;
            v[13] = e.asc;
            v[14] = e.ascq;
          }
          Parameter(p, static_cast<uint16_t>(i + 1), v);
        }
        return Page(code, p);
      }
      case kLogSolidStateMedia:
        if (!d_->percentageUsed) return std::nullopt;
        Parameter(p, 0x0001, {0, 0, 0, *d_->percentageUsed});
        return Page(code, p);
      case kLogBackgroundScan: {
        if (!d_->backgroundScanDefects) return std::nullopt;
        Bytes status(12, 0);
        SetBe(status, 0, uint64_t{d_->powerOnHours} * 60, 4);
        status[5] = 0x00;         // no scan active
        SetBe(status, 6, 12, 2);  // scans performed
        Parameter(p, 0x0000, status);
        for (uint32_t i = 0; i < *d_->backgroundScanDefects; ++i) {
          Bytes defect(20, 0);
          SetBe(defect, 0, uint64_t{d_->powerOnHours} * 60, 4);
          defect[4] = 0x50 | kSenseMediumError;  // reassign status 5: not reassigned
          defect[5] = 0x11;
          SetBe(defect, 12, 1000 + i, 8);
          Parameter(p, static_cast<uint16_t>(i + 1), defect);
        }
        return Page(code, p);
      }
      case kLogInformationalExceptions:
        if (!d_->informationalException) return std::nullopt;
        Parameter(
            p, 0x0000,
            {d_->informationalException->first, d_->informationalException->second, d_->temperature.value_or(0), 0});
        return Page(code, p);
      default: return std::nullopt;
    }
  }

  Completion LogSense(uint8_t code) {
    if (code == kLogSupportedPages) {
      Bytes list{kLogSupportedPages};
      for (const uint8_t c :
           {kLogWriteErrors, kLogReadErrors, kLogVerifyErrors, kLogTemperature, kLogStartStopCycles,
            kLogSelfTestResults, kLogSolidStateMedia, kLogBackgroundScan, kLogInformationalExceptions}) {
        if (LogPage(c)) list.push_back(c);
      }
      return Good(Page(kLogSupportedPages, list));
    }
    const auto page = LogPage(code);
    if (!page) return InvalidField();
    return Good(*page);
  }

  Completion ReportOpcode(std::span<const uint8_t> cdb) {
    const uint8_t options = cdb[2] & 0x07;
    const uint8_t opcode = cdb[3];
    const uint16_t action = static_cast<uint16_t>(cdb[4] << 8 | cdb[5]);
    bool supported = false;
    if (opcode == kScsiFormatUnit && options == 1) supported = d_->formatUnit;
    if (opcode == kScsiSanitize && options == 2 && d_->erase && d_->erase->sanitize) {
      const SimSanitizeConfig& s = *d_->erase->sanitize;
      supported = (action == kSanitizeOverwrite && s.overwrite) || (action == kSanitizeBlockErase && s.block) ||
                  (action == kSanitizeCryptoErase && s.crypto) || action == kSanitizeExitFailureMode;
    }
    if (!supported) return Good({0x00, 0x01, 0x00, 0x00});
    const uint8_t size = opcode == kScsiSanitize ? 10 : 6;
    Bytes data{0x00, 0x03, 0x00, size};
    Bytes usage(size, 0xFF);
    usage[0] = opcode;
    data.insert(data.end(), usage.begin(), usage.end());
    return Good(data);
  }

  Completion SendDiagnostic(uint8_t code) {
    if (!d_->selfTestsSupported) return InvalidOpcode();
    switch (code) {
      case kScsiSelfTestBackgroundShort:
      case kScsiSelfTestBackgroundExtended:
        if (d_->runningTest != 0) return Check(kSenseNotReady, 0x04, 0x09);
        d_->runningTest = code;
        d_->testStartedMs = Now();
        d_->testReads = 0;
        return Good();
      case kScsiSelfTestAbort:
        if (d_->runningTest != 0) EndTest(1);
        return Good();
      default: return InvalidField();
    }
  }

  Bytes ModeSense() {
    const uint64_t blocks = Blocks();
    Bytes data{0, 0, 0, 0x10, 0, 0, 0, 8};
    PutBe(data, blocks > 0xFFFFFFFFu ? 0xFFFFFFFFu : blocks, 4);
    data.push_back(0);
    PutBe(data, BlockSize(), 3);
    data.insert(data.end(), {0x81, 0x0A, 0xC0, 0x0B, 0, 0, 0, 0, 0x0B, 0, 0xFF, 0xFF});
    SetBe(data, 0, data.size() - 2, 2);
    return data;
  }

  Completion ModeSelect(std::span<const uint8_t> parameters) {
    if (parameters.size() < 16 || (parameters[6] << 8 | parameters[7]) != 8)
      return Check(kSenseIllegalRequest, 0x26, 0);
    const uint32_t size = static_cast<uint32_t>(parameters[13] << 16 | parameters[14] << 8 | parameters[15]);
    if (size != 512 && size != 520 && size != 528 && size != 4096 && size != 4160) {
      return Check(kSenseIllegalRequest, 0x26, 0x00);
    }
    if (size != BlockSize()) d_->pendingBlockSize = size;
    return Good();
  }

  Completion FormatUnit(std::span<const uint8_t> cdb, std::span<const uint8_t> parameters) {
    if (!d_->formatUnit) return InvalidOpcode();
    const bool withList = (cdb[1] & 0x10) != 0;
    if (withList && parameters.size() < 4) return Check(kSenseIllegalRequest, 0x26, 0);
    d_->formatStartedMs = Now();
    if (!withList || (parameters[1] & 0x02) == 0) {
      // Without IMMED the command returns when the format is over.
      machine_.clockMs += int64_t{d_->formatSeconds} * 1000;
      Advance();
      if (d_->formatFailed) return Check(kSenseMediumError, 0x31, 0x01);
    }
    return Good();
  }

  Completion Sanitize(std::span<const uint8_t> cdb) {
    if (!d_->erase || !d_->erase->sanitize) return InvalidOpcode();
    const SimSanitizeConfig& s = *d_->erase->sanitize;
    if (s.abortStart) return Check(kSenseAbortedCommand, 0x00, 0x00);
    switch (cdb[1] & 0x1F) {
      case kSanitizeOverwrite:
        if (!s.overwrite) return InvalidField();
        d_->erase->BeginSanitize('o');
        break;
      case kSanitizeBlockErase:
        if (!s.block) return InvalidField();
        d_->erase->BeginSanitize('b');
        break;
      case kSanitizeCryptoErase:
        if (!s.crypto) return InvalidField();
        d_->erase->BeginSanitize('c');
        break;
      default: return InvalidField();
    }
    return Good();
  }

  SimMachine& machine_;
  uint32_t number_;
  std::shared_ptr<SimScsiDevice> d_;
};

}  // namespace

IoctlHandler ScsiDriveHandler(SimMachine& machine, uint32_t driveNumber, const std::shared_ptr<SimScsiDevice>& device) {
  auto disk = std::make_shared<ScsiDisk>(machine, driveNumber, device);
  disk->Drive().accessError = [disk] { return disk->AccessError(); };
  return [disk](const IoctlRequest& request) -> std::optional<IoctlReply> {
    if (request.code != IOCTL_SCSI_PASS_THROUGH_DIRECT) return std::nullopt;
    if (request.input.size() < sizeof(SCSI_PASS_THROUGH_DIRECT)) return IoctlReply::Fail(ERROR_INVALID_PARAMETER);
    auto sptd = ReadLayout<SCSI_PASS_THROUGH_DIRECT>(request.input);
    if (sptd.Length != sizeof sptd || sptd.CdbLength < 6 || sptd.CdbLength > 16) {
      return IoctlReply::Fail(ERROR_INVALID_PARAMETER);
    }
    const std::span<const uint8_t> cdb(sptd.Cdb, sptd.CdbLength);
    const auto allowed = AllowedScsiCdb(cdb, disk->BlockIoSize());
    // What changes the medium goes through only under the claim.
    if (allowed && allowed->changesMedium && !request.claimed) return IoctlReply::Fail(ERROR_ACCESS_DENIED);
    const bool blockIo = cdb[0] == kScsiRead16 || cdb[0] == kScsiWrite16;
    if (blockIo && allowed && sptd.DataTransferLength != allowed->length)
      return IoctlReply::Fail(ERROR_INVALID_PARAMETER);
    std::optional<Completion> answer;
    if (blockIo && allowed) {
      uint32_t error = 0;
      answer = disk->BlockIo(cdb, request.transferOut, error);
      if (!answer) return IoctlReply::Fail(error);
    }
    Completion done = answer ? std::move(*answer) : disk->Execute(cdb, request.transferOut);
    std::vector<uint8_t> block = request.input;
    sptd.ScsiStatus = done.status;
    const std::size_t senseRoom = std::min<std::size_t>(
        sptd.SenseInfoLength, block.size() > sptd.SenseInfoOffset ? block.size() - sptd.SenseInfoOffset : 0);
    const std::size_t senseBytes = std::min(senseRoom, done.sense.size());
    if (senseBytes > 0) std::memcpy(block.data() + sptd.SenseInfoOffset, done.sense.data(), senseBytes);
    sptd.SenseInfoLength = static_cast<uint8_t>(senseBytes);
    if (sptd.DataIn == SCSI_IOCTL_DATA_IN) {
      done.data.resize(std::min<std::size_t>(done.data.size(), sptd.DataTransferLength));
      sptd.DataTransferLength = static_cast<uint32_t>(done.data.size());
    } else {
      done.data.clear();
    }
    WriteLayout(std::span<uint8_t>(block), sptd);
    block.insert(block.end(), done.data.begin(), done.data.end());
    return IoctlReply{true, 0, block, static_cast<uint32_t>(request.input.size())};
  };
}

}  // namespace bramlex::platform::sim
