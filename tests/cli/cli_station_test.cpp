// bramlex-cli station on a simulated machine that was booted from one of its
// disks: the boot medium and the stick with the BRAMLEX partition are never
// listed, named or wiped; the station takes the internal disks, asks or starts
// at once as configured, and leaves signed reports, certificates, its own
// report and the JSON-lines stream in the reports folder.

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <map>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "cli_run.h"
#include "common/json_document.h"
#include "platform/linux/testing/loop_device.h"

namespace bramlex::cli::testing {
namespace {

// The same value goes into the kernel command line and into the uuid of drive 2's first file
// system, and that match is what marks the stick as the boot medium.
constexpr char kMedium[] = "2027-01-04-00-24-29-00";

// Drives 0 and 1: internal disks; 2: the USB stick the station was booted from
// (the image's ISO 9660 on it, and its data partition); 3: an internal disk
// that carries a file system labelled BRAMLEX; 4: a USB disk of someone's.
// The serial as a drive reports it: the bytes of each pair exchanged.
QString Reported(const QString& serial) {
  // Turns "STICK0" into "TSCI0K" and "INT-00" into "NI-T00". Swapping twice gives the original
  // back, so the tests can compare against the plain serial. With an odd length the last character
  // stays where it is.
  QString swapped = serial;
  for (qsizetype i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
  return swapped;
}

// The two excluded drives are marked in different ways: drive 2 by the uuid from the command line,
// drive 3 by its label alone, since its uuid is another one. That label is in lower case here, so
// a comparison that minds case would miss it. Drive 4 is on the same bus type as the stick but
// carries neither mark. The one arg() call fills both places of %1.
QByteArray BootedMachine() {
  QString text = QStringLiteral(R"({
    "system": {"kernelCommandLine": "BOOT_IMAGE=/live/vmlinuz console=ttyS0 bramlex.medium=%1 quiet"},
    "drives": [
      {"number": 0, "length": 33554432, "busType": 11, "serial": "INT-00", "systemPath": "/dev/sda"},
      {"number": 1, "length": 50331648, "busType": 17, "serial": "INT-01", "systemPath": "/dev/nvme0n1"},
      {"number": 2, "length": 67108864, "busType": 7, "serial": "STICK0", "systemPath": "/dev/sdb", "removable": true,
       "fileSystems": [{"uuid": "%1"}, {"label": "ESP"}]},
      {"number": 3, "length": 33554432, "busType": 11, "serial": "DATA00", "systemPath": "/dev/sdc",
       "fileSystems": [{"label": "bramlex", "uuid": "1234-ABCD"}]},
      {"number": 4, "length": 33554432, "busType": 7, "serial": "OTHER-USB0", "systemPath": "/dev/sdd"}
    ]
  })")
                     .arg(QLatin1String(kMedium));
  // The template keeps the serials readable; they are exchanged for their reported form only here.
  // A drive added to the template needs its serial in this list too, or the program will be given
  // it unswapped.
  for (const QString& serial : {QStringLiteral("INT-00"), QStringLiteral("INT-01"), QStringLiteral("STICK0"),
                                QStringLiteral("DATA00"), QStringLiteral("OTHER-USB0")}) {
    // The quotes are part of the search text, so only a whole JSON string is replaced and never a
    // piece of a longer value.
    text.replace(QLatin1Char('"') + serial + QLatin1Char('"'), QLatin1Char('"') + Reported(serial) + QLatin1Char('"'));
  }
  return text.toUtf8();
}

// Gives each test a temporary folder with the simulated machine, a home for the program and a
// folder standing for the stick. Runs of the program within one test share all three, so keys and
// reports of an earlier run are still there for a later one.
class StationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    QFile machine(dir.filePath(QStringLiteral("machine.json")));
    ASSERT_TRUE(machine.open(QIODevice::WriteOnly));
    machine.write(BootedMachine());
    // Closed before any program is started, so that the child process finds the whole description
    // and not what is still in the buffer.
    machine.close();
    // The assignment replaces the whole environment, so the simulation variable has to be inserted
    // after it.
    env = CliEnvironment(dir.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("BRAMLEX_SIM"), machine.fileName());
    stick = dir.filePath(QStringLiteral("stick"));
    ASSERT_TRUE(QDir().mkpath(stick));
  }

  // Writes below whatever `stick` names at the time of the call and replaces an earlier
  // configuration. The file is closed on return, so the path can be handed to a program at once.
  QString WriteConfig(const QString& text) {
    const QString path = stick + QStringLiteral("/station.conf");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
    return path;
  }

  // Every file under the reports folder, by name.
  QStringList Reports() const {
    // The entries are full paths, so a search in them also sees folder names. A reports folder
    // that does not exist gives an empty list, which is how a test can tell that the station wrote
    // nothing.
    QStringList names;
    QDirIterator it(stick + QStringLiteral("/reports"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) names << it.next();
    // The iterator promises no order; sorting makes lists and failure messages repeatable.
    names.sort();
    return names;
  }

  QTemporaryDir dir;
  QProcessEnvironment env;
  // Root of the configuration and of the reports. It lies inside `dir` and goes with it; a test
  // may point it to another folder to keep the files of two runs apart.
  QString stick;
};

TEST_F(StationTest, TheBootMediumIsNeverListedNorNamedHoweverItIsCalled) {
  const CliResult list =
      RunCli({QStringLiteral("list"), QStringLiteral("--json"), QStringLiteral("--accept-terms")}, env);
  // Fatal, because the output is parsed as JSON next and an error text would not parse.
  ASSERT_EQ(list.exitCode, 0) << list.err.toStdString();
  QStringList serials;
  const Json listed = ParseJson(list.out.toUtf8());
  for (const Json& drive : listed.at("drives")) serials << drive.at("serial").get<QString>();
  // Checks three things at once: both marked drives are absent, the USB disk without a mark stays
  // in, and the serials come out with their byte pairs put back in order.
  EXPECT_EQ(serials, (QStringList{QStringLiteral("INT-00"), QStringLiteral("INT-01"), QStringLiteral("OTHER-USB0")}));
  // Each marked drive is asked for by its system path and by its serial, since leaving it out of
  // the list must hold for both ways of naming a disk.
  for (const QString& name : {QStringLiteral("/dev/sdb"), QStringLiteral("serial=STICK0"), QStringLiteral("/dev/sdc"),
                              QStringLiteral("serial=DATA00")}) {
    // With --yes and --accept-terms no question is left open, so a refusal cannot come from an
    // unanswered prompt.
    const CliResult format = RunCli({QStringLiteral("format"), name, QStringLiteral("--quick"), QStringLiteral("--yes"),
                                     QStringLiteral("--accept-terms")},
                                    env);
    EXPECT_EQ(format.exitCode, 2) << name.toStdString() << ": " << format.err.toStdString();
    // The Russian word means "completed"; looking for it catches a wipe that ran although the exit
    // code says otherwise.
    EXPECT_FALSE(format.out.contains(QStringLiteral("завершено"))) << name.toStdString();
  }
}

TEST_F(StationTest, AnAutomaticStationWipesTheInternalDisksAndSignsEveryReport) {
  // No `disks` line is given, so the choice of INT-00 and INT-01 is the station's default. With
  // `auto = yes` it starts without reading an answer.
  const QString config =
      WriteConfig(QStringLiteral("auto = yes\nend = poweroff\nmethod = zero-fill\n"
                                 "organization = ООО «Станция»\n"));
  const CliResult run =
      RunCli({QStringLiteral("station"), QStringLiteral("--config"), config, QStringLiteral("--accept-terms")}, env);
  ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
  EXPECT_TRUE(run.err.contains(QStringLiteral("Загрузочный носитель станции, не очищается: /dev/sdb")))
      << run.err.toStdString();
  EXPECT_TRUE(run.err.contains(QStringLiteral("Загрузочный носитель станции, не очищается: /dev/sdc")));
  // The USB disk gets a message of its own. The comparison minds case, so the capital letter keeps
  // the boot medium lines, where the same words stand in lower case, from matching.
  EXPECT_TRUE(run.err.contains(QStringLiteral("Не очищается: /dev/sdd")));

  // Taken once, before the test removes and alters files. The lists made from it below therefore
  // still name the report that has been deleted.
  const QStringList files = Reports();
  // Searches the full path for `part` and compares only the end with `suffix`, so ".json" does not
  // pick up the ".jsonl" stream. An empty argument puts no condition on its side.
  const auto named = [&](const QString& part, const QString& suffix) {
    QStringList found;
    for (const QString& f : files) {
      if (f.contains(part) && f.endsWith(suffix)) found << f;
    }
    return found;
  };
  for (const QString& serial : {QStringLiteral("INT-00"), QStringLiteral("INT-01")}) {
    const QStringList json = named(QStringLiteral("_") + serial, QStringLiteral(".json"));
    // Exactly one report for each disk; a second one would mean that the disk was wiped twice or
    // reported twice. It also guards first() below.
    ASSERT_EQ(json.size(), 1) << serial.toStdString() << "\n" << files.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(named(QStringLiteral("_") + serial, QStringLiteral(".pdf")).size(), 1) << serial.toStdString();
    QFile report(json.first());
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    EXPECT_EQ(ParseJson(report.readAll()).at("outcome").get<QString>(), QStringLiteral("completed"));
  }
  // Searched without the underscore and with any suffix, so that a file of any kind that carries
  // the serial of a spared drive in its path fails the test.
  for (const QString& serial : {QStringLiteral("STICK0"), QStringLiteral("DATA00"), QStringLiteral("OTHER-USB0")}) {
    EXPECT_TRUE(named(serial, QString()).isEmpty()) << serial.toStdString();
  }
  // Every JSON report verifies with the station's public key, which lies beside its private key.
  const QString publicKey = env.value(QStringLiteral("BRAMLEX_KEY_DIR")) + QStringLiteral("/station-public-key.pem");
  // Fatal, since without the key each verification below would fail for a reason that has nothing
  // to do with the reports.
  ASSERT_TRUE(QFile::exists(publicKey));
  const QStringList json = named(QString(), QStringLiteral(".json"));
  // A lower bound: two disks and the station make three, and the batch reports come on top.
  EXPECT_GE(json.size(), 3) << "each disk's, the runs' batch reports and the station's";
  ASSERT_EQ(named(QStringLiteral("_station"), QStringLiteral(".json")).size(), 1);
  for (const QString& report : json) {
    const CliResult verify = RunCli({QStringLiteral("verify-report"), report, QStringLiteral("--key"), publicKey}, env);
    EXPECT_EQ(verify.exitCode, 0) << report.toStdString() << ": " << verify.out.toStdString()
                                  << verify.err.toStdString();
  }
  // Every report is entered in the ledger of its folder on the stick; one taken away or changed afterwards is found.
  QStringList folders;
  // Reduces the reports to their distinct folders, because a ledger is checked folder by folder.
  for (const QString& report : json) {
    if (!folders.contains(QFileInfo(report).path())) folders << QFileInfo(report).path();
  }
  EXPECT_EQ(folders.size(), 3) << "the station's own folder and one for each disk";
  const auto ledger = [&](const QString& folder) {
    return RunCli(
        {QStringLiteral("verify-report"), QStringLiteral("--ledger"), folder, QStringLiteral("--key"), publicKey}, env);
  };
  // All ledgers have to pass while the files are untouched; only then do the two failures further
  // down show that the tampering was found.
  for (const QString& folder : folders) {
    const CliResult check = ledger(folder);
    EXPECT_EQ(check.exitCode, 0) << folder.toStdString() << ": " << check.out.toStdString() << check.err.toStdString();
  }
  // value(0) gives an empty string when nothing matched, and the removal below then fails the test
  // instead of indexing past the end.
  const QString diskReport = named(QStringLiteral("_INT-00"), QStringLiteral(".json")).value(0);
  ASSERT_TRUE(QFile::remove(diskReport));
  // The path is worked out from the string, so it can still be used after the file is gone.
  const CliResult removed = ledger(QFileInfo(diskReport).path());
  EXPECT_EQ(removed.exitCode, 1);
  // The message says that the file is missing from the folder but present in the journal, and it
  // must name the very file that was removed.
  EXPECT_TRUE(removed.err.contains(QStringLiteral("Нет в папке (есть в журнале): ") + QFileInfo(diskReport).fileName()))
      << removed.err.toStdString();
  // The station's report lies in another folder than the removed one, so this check meets the
  // altered file alone.
  const QString stationReport = named(QStringLiteral("_station"), QStringLiteral(".json")).value(0);
  {
    // The block closes the file, which brings the added byte to disk before the ledger is checked.
    QFile altered(stationReport);
    ASSERT_TRUE(altered.open(QIODevice::Append));
    // One trailing space leaves the JSON valid and its contents equal, so only a comparison of the
    // bytes' hash can notice it.
    altered.write(" ");
  }
  const CliResult changed = ledger(QFileInfo(stationReport).path());
  EXPECT_EQ(changed.exitCode, 1);
  EXPECT_TRUE(changed.err.contains(QStringLiteral("Изменён (SHA-256 не совпадает с журналом): ") +
                                   QFileInfo(stationReport).fileName()))
      << changed.err.toStdString();

  QFile stream(named(QStringLiteral("_station"), QStringLiteral(".jsonl")).value(0));
  ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
  int ends = 0;
  for (const QByteArray& line : stream.readAll().split('\n')) {
    // A stream that ends with a newline leaves an empty last piece after the split.
    if (line.isEmpty()) continue;
    if (ParseJson(line).at("event").get<QString>() == QStringLiteral("end")) ++ends;
  }
  // Two disks were wiped, so two "end" events.
  EXPECT_EQ(ends, 2);
}

TEST_F(StationTest, WithoutAutoNothingIsWrittenUntilTheOperatorTypesTheNumberOfDisks) {
  const QString config = WriteConfig(QStringLiteral("end = poweroff\nmethod = quick\n"));
  const QStringList args{QStringLiteral("station"), QStringLiteral("--config"), config,
                         QStringLiteral("--accept-terms")};
  // Two internal disks are to be wiped, so "1" is a wrong answer and has to count as a refusal,
  // not as consent to one disk.
  const CliResult declined = RunCli(args, env, "1\n");
  EXPECT_EQ(declined.exitCode, 1);
  EXPECT_TRUE(declined.err.contains(QStringLiteral("введите число дисков (2)"))) << declined.err.toStdString();
  // Only certificates are ruled out here; a declined run may leave other files.
  for (const QString& f : Reports()) EXPECT_FALSE(f.endsWith(QStringLiteral(".pdf"))) << f.toStdString();

  // Without an answer the station must give up, with the same exit code as for a wrong one, and
  // not take silence for consent.
  const CliResult noInput = RunCli(args, env);
  EXPECT_EQ(noInput.exitCode, 1);

  // Run on the same stick after the two refusals, which shows that they leave nothing behind that
  // blocks a later start.
  const CliResult confirmed = RunCli(args, env, "2\n");
  EXPECT_EQ(confirmed.exitCode, 0) << confirmed.err.toStdString();
  EXPECT_TRUE(confirmed.out.contains(QStringLiteral("quick  completed"))) << confirmed.out.toStdString();
}

TEST_F(StationTest, AWrongConfigurationStopsBeforeAnyDiskIsLookedAt) {
  const QString config = WriteConfig(QStringLiteral("auto = sure\n"));
  const CliResult run =
      RunCli({QStringLiteral("station"), QStringLiteral("--config"), config, QStringLiteral("--accept-terms")}, env);
  // Exit code 2 stands for a configuration that cannot be used, as against 1 for a start that was
  // not confirmed.
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_TRUE(run.err.contains(QStringLiteral("строка 1: auto"))) << run.err.toStdString();
  EXPECT_TRUE(Reports().isEmpty());
}

// The station sends every file it keeps to a server as well: HTTP PUT to a
// server of the test's own on 127.0.0.1 (tests/cli/data/upload_server.py),
// and TFTP to Debian's tftpd-hpa run as the test's own process. One disk's
// serial is made to look like a path and an option.
// A process of the test's own, ended with it.
class OwnProcess : public QProcess {
 public:
  // Runs on an early return from a failed ASSERT as well, so a server does not outlive its test.
  // For a process that never started or has already ended, both calls return at once.
  ~OwnProcess() override {
    kill();
    waitForFinished();
  }
};

// Adds a place for the server's files and its request log, and a machine with just two internal
// disks and no boot medium, so that each disk in it is wiped and its files are sent.
class StationUploadTest : public StationTest {
 protected:
  void SetUp() override {
    // Must come first: it creates the folders and the environment that the rest of this method
    // builds on.
    StationTest::SetUp();
    for (const char* tool : {"curl", "python3"}) {
      // A skip during SetUp also keeps the test body from running.
      if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
        GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh station)";
      }
    }
    // Overwrites the description under the same name, so the environment set by the base class
    // already points to it.
    QFile machine(dir.filePath(QStringLiteral("machine.json")));
    ASSERT_TRUE(machine.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The second serial holds "..", slashes, a space and a leading-dash option. Taken as it is
    // into a file name, a URL or a command line, it would lead out of the folder or be read as an
    // argument. It is stored as "..-/ Kx/" and read back in order by the program.
    machine.write(QStringLiteral(R"({"drives": [
      {"number": 0, "length": 33554432, "busType": 11, "serial": "%1", "systemPath": "/dev/sda"},
      {"number": 1, "length": 50331648, "busType": 17, "serial": "%2", "systemPath": "/dev/nvme0n1"}]})")
                      .arg(Reported(QStringLiteral("INT-00")), Reported(QStringLiteral("../-K /x")))
                      .toUtf8());
    received = dir.filePath(QStringLiteral("received"));
    requests = dir.filePath(QStringLiteral("requests.log"));
    ASSERT_TRUE(QDir().mkpath(received));
  }

  // The HTTP server in `mode` (accept, fail); its port, 0 when it did not start.
  int StartHttp(QProcess& server, const char* mode) {
    server.start(QStringLiteral("python3"), {QStringLiteral(BRAMLEX_CLI_TEST_DATA "/upload_server.py"), received,
                                             requests, QString::fromLatin1(mode)});
    // The server's first output is its port, so waiting for it also waits until the server has got
    // that far. After 20 seconds without output the answer is 0.
    if (!server.waitForStarted() || !server.waitForReadyRead(20000)) return 0;
    // Text that is not a number gives 0 too, so callers need just one check.
    return server.readLine().trimmed().toInt();
  }

  // `more` is appended as it stands after the server line, so each setting in it needs its own
  // newline, as in "server_retries = 1\n".
  CliResult RunStation(const QString& server, const QString& more = QString()) {
    const QString config = WriteConfig(QStringLiteral("auto = yes\nend = poweroff\nmethod = quick\nserver = ") +
                                       server + QLatin1Char('\n') + more);
    return RunCli({QStringLiteral("station"), QStringLiteral("--config"), config, QStringLiteral("--accept-terms")},
                  env);
  }

  // The files the station kept on the stick that it sends: reports, signatures, texts and certificates.
  QStringList Kept() const {
    QStringList kept;
    for (const QString& file : Reports()) {
      // The JSON-lines stream stays on the stick and is not expected on the server.
      if (!file.endsWith(QStringLiteral(".jsonl"))) kept << file;
    }
    return kept;
  }

  // Every kept file on the server, byte for byte, named by its path in the reports' folder, and nothing else there.
  void ExpectEveryFileReceived() const {
    const QStringList kept = Kept();
    // The lower bound keeps the comparison from passing on an empty or nearly empty folder.
    EXPECT_GE(kept.size(), 12) << "each disk's report, text, signature, certificate and batch report\n"
                               << kept.join(QLatin1Char('\n')).toStdString();
    QStringList expected;
    for (const QString& path : kept) {
      // The server's folder is flat, so a file a/b.json below the reports folder is expected there
      // as a_b.json.
      const QString name =
          QDir(stick + QStringLiteral("/reports")).relativeFilePath(path).replace(QLatin1Char('/'), QLatin1Char('_'));
      expected << name;
      QFile local(path), remote(received + QLatin1Char('/') + name);
      // A failed ASSERT leaves only this helper; the calling test goes on.
      ASSERT_TRUE(local.open(QIODevice::ReadOnly));
      ASSERT_TRUE(remote.open(QIODevice::ReadOnly)) << name.toStdString();
      EXPECT_EQ(local.readAll(), remote.readAll()) << name.toStdString();
    }
    expected.sort();
    // Comparing the whole listing finds files too many as well as missing ones. Two kept paths
    // that fell together under one name would also show, as the name would be expected twice but
    // stand there once. The lists are joined so that a failure prints them in full.
    EXPECT_EQ(QDir(received).entryList(QDir::Files, QDir::Name).join(QLatin1Char('\n')).toStdString(),
              expected.join(QLatin1Char('\n')).toStdString());
  }

  QString received, requests;
};

TEST_F(StationUploadTest, EveryKeptFileArrivesByHttpPutByteForByte) {
  OwnProcess server;
  const int port = StartHttp(server, "accept");
  ASSERT_GT(port, 0) << server.readAllStandardError().toStdString();
  const CliResult run = RunStation(QStringLiteral("http://127.0.0.1:%1/up").arg(port));
  ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
  ExpectEveryFileReceived();
  // Every request went to the configured path, with a name of plain characters behind it.
  QFile log(requests);
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  // No slash, space or percent sign may follow /up/, so the awkward serial must have been
  // replaced, not merely escaped.
  const QRegularExpression plain(QStringLiteral("^/up/[A-Za-z0-9._-]+$"));
  for (const QString& line : QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    EXPECT_TRUE(plain.match(line).hasMatch()) << line.toStdString();
  }
}

TEST_F(StationUploadTest, EveryKeptFileArrivesByTftpByteForByte) {
  const QString tftpd = QStringLiteral("/usr/sbin/in.tftpd");
  if (!QFileInfo(tftpd).isExecutable()) GTEST_SKIP() << "in.tftpd is not installed (scripts/install-deps.sh station)";
  if (::geteuid() != 0) GTEST_SKIP() << "in.tftpd changes its root and its user: root only";
  // The server works as the user nobody and creates files here, so others need full access to the
  // folder; the group gets none.
  ASSERT_TRUE(QFile::setPermissions(received, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                  QFileDevice::ReadOther | QFileDevice::WriteOther |
                                                  QFileDevice::ExeOther));
  // A free UDP port: the system's choice, given back.
  const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
  // The port stays zero, which asks the system to pick a free one. The probe socket is closed
  // before the server starts, because the server has to bind the same port.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Reads back the port the system chose. `length` holds the size of the buffer on entry and that
  // of the address on return.
  ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const int port = ntohs(address.sin_port);
  ::close(probe);
  OwnProcess server;
  // --foreground keeps the server in the process started here, so that OwnProcess can end it;
  // --create is needed because none of the files exists on the server beforehand.
  server.start(tftpd, {QStringLiteral("--foreground"), QStringLiteral("--listen"), QStringLiteral("--address"),
                       QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--create"), QStringLiteral("--secure"),
                       QStringLiteral("--permissive"), QStringLiteral("--user"), QStringLiteral("nobody"), received});
  ASSERT_TRUE(server.waitForStarted());
  // No path in this address: the files land directly in the server's root, where the shared check
  // looks for them.
  const CliResult run = RunStation(QStringLiteral("tftp://127.0.0.1:%1").arg(port));
  ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString()
                             << server.readAllStandardError().toStdString();
  ExpectEveryFileReceived();
}

// A server that answers 500, and none at all: each file is tried as often as
// configured, the copies stay on the stick, and the summary, the station's
// report and the exit code say that the upload failed.
TEST_F(StationUploadTest, AFailedUploadIsRetriedAsConfiguredAndNeverTakenForSuccess) {
  OwnProcess server;
  const int port = StartHttp(server, "fail");
  ASSERT_GT(port, 0) << server.readAllStandardError().toStdString();
  // Started while the first server is still running, so the two ports differ.
  OwnProcess closed;  // a port on which nobody listens: the server's, once it has ended
  const int closedPort = StartHttp(closed, "accept");
  closed.kill();
  closed.waitForFinished();
  // `counted` says whether a log of requests can be expected: the first server records what it
  // refuses, while nobody is left to record anything on the closed port.
  for (const auto& [url, counted] : {std::pair{QStringLiteral("http://127.0.0.1:%1/up").arg(port), true},
                                     std::pair{QStringLiteral("http://127.0.0.1:%1/up").arg(closedPort), false}}) {
    SCOPED_TRACE(url.toStdString());
    // A stick of its own for each pass, stick-1 and then stick-0, so that Kept() does not mix in
    // the files of the pass before.
    stick = dir.filePath(QStringLiteral("stick-%1").arg(counted));
    ASSERT_TRUE(QDir().mkpath(stick));
    // The log is cleared so that the tries counted below belong to this pass.
    QFile::remove(requests);
    const CliResult run = RunStation(url, QStringLiteral("disks = serial=INT-00\nserver_retries = 1\n"));
    // The exit code is 1 although the wipe succeeded: a failed upload alone is enough to make the
    // run count as failed.
    EXPECT_EQ(run.exitCode, 1) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("Не отправлено на сервер"))) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("quick  completed"))) << "the disk itself was wiped";
    EXPECT_TRUE(QDir(received).isEmpty());
    const QStringList kept = Kept();
    QStringList stationReports;
    for (const QString& path : kept) {
      if (path.endsWith(QStringLiteral("_station.json"))) stationReports << path;
    }
    ASSERT_EQ(stationReports.size(), 1) << kept.join(QLatin1Char('\n')).toStdString();
    QFile report(stationReports.first());
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    // The configuration names a single disk, so the first row is the one to look at.
    const Json row = ParseJson(report.readAll()).at("disks").at(0);
    EXPECT_EQ(row.at("outcome"), "completed");
    // The disk's outcome stays "completed" and the failure is counted apart from it, with each of
    // the disk's files counted once however often it was tried.
    EXPECT_EQ(row.at("uploads_failed").get<int>(), row.at("files").size());
    if (!counted) continue;
    // Each file: the first try and one retry.
    QFile log(requests);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // Keyed by the logged request; a retry asks for the same path and so raises the same count.
    std::map<QString, int> tries;
    for (const QString& line : QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
      ++tries[line];
    }
    // As many different requests as kept files: the station's own files are tried too, not just
    // those of the disk.
    EXPECT_EQ(tries.size(), static_cast<size_t>(kept.size()));
    // One first try and `server_retries = 1` make 2.
    for (const auto& [path, count] : tries) EXPECT_EQ(count, 2) << path.toStdString();
  }
}

// A station cut off mid-disk (the station and its run killed together, as by
// a power cut) and booted again goes on with the disk from the journal on the
// stick; when the journal's checks find the disk changed since (a sampled
// sector written), the resume is refused and the disk is wiped from the start,
// as it is with `resume = no`.
TEST(StationOnLoopDevices, AStationCutOffMidDiskGoesOnFromItsJournalOnlyOnTheSameDisk) {
  namespace loop = platform::linuxbackend::testing;
  const std::string reason = loop::LoopDevicesUnavailable();
  if (!reason.empty()) GTEST_SKIP() << reason;
  // 134217728 bytes. The station is cut off once a quarter, 33554432 bytes, is recorded as
  // flushed.
  constexpr qint64 kSize = 128 * 1024 * 1024;
  enum class Between { Nothing, SectorChanged, ResumeOff };
  // Each case gets a new device, home and stick, so no journal or key passes from one to the next.
  for (const Between between : {Between::Nothing, Between::SectorChanged, Between::ResumeOff}) {
    const bool changed = between == Between::SectorChanged;
    const bool resumed = between == Between::Nothing;
    SCOPED_TRACE(static_cast<int>(between));
    loop::LoopDevice device(kSize);
    ASSERT_TRUE(device.ok());
    {
      // The disk is filled with a byte other than zero, 128 pieces of 1 MiB; otherwise the check
      // for zeros at the end would pass without any wipe. The block closes the file before the
      // station starts.
      QFile image(device.image());
      ASSERT_TRUE(image.open(QIODevice::WriteOnly));
      const QByteArray pattern(1 << 20, 'S');
      for (qint64 at = 0; at < kSize; at += pattern.size()) image.write(pattern);
    }
    QTemporaryDir dir;
    QProcessEnvironment env = CliEnvironment(dir.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("BRAMLEX_DRIVES"), device.path());
    const QString stick = dir.filePath(QStringLiteral("stick"));
    ASSERT_TRUE(QDir().mkpath(stick));
    const QString config = stick + QStringLiteral("/station.conf");
    {
      QFile file(config);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write("auto = yes\nend = poweroff\nmethod = zero-fill\nverify = none\ndisks = all\n");
    }
    const QStringList args{QStringLiteral("station"), QStringLiteral("--config"), config,
                           QStringLiteral("--accept-terms")};
    // Looks the journal up anew on each call, as it appears and vanishes while the station works.
    // No journal gives an empty path.
    const auto journal = [&]() -> QString {
      QDirIterator it(stick, {QStringLiteral("unfinished-*.journal.json")}, QDir::Files, QDirIterator::Subdirectories);
      return it.hasNext() ? it.next() : QString();
    };
    // Called again and again while another process writes the journal, so a file that is absent,
    // cannot be opened or holds no JSON object counts as 0, meaning no progress yet.
    const auto flushedTo = [&]() -> int64_t {
      const QString path = journal();
      QFile file(path);
      if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return 0;
      const Json j = ParseJson(file.readAll());
      return j.is_object() ? j.value("flushed_to", int64_t{0}) : 0;
    };

    // The station and the run it started, in a process group of their own, killed at once.
    QProcess first;
    first.setProcessEnvironment(env);
    // Runs in the child before the program is loaded. The station becomes the leader of a new
    // process group whose number is its process id, so the kill with the negative id reaches the
    // run it started as well, and not the test itself.
    first.setChildProcessModifier([] { ::setpgid(0, 0); });
    first.start(QStringLiteral(BRAMLEX_CLI_PATH), args);
    ASSERT_TRUE(first.waitForStarted());
    while (first.state() == QProcess::Running && flushedTo() < kSize / 4) QThread::usleep(500);
    ASSERT_EQ(first.state(), QProcess::Running) << "the station ended before it was cut off";
    ::kill(-static_cast<pid_t>(first.processId()), SIGKILL);
    first.waitForFinished();
    // Read again after the kill, since the journal may have moved on since the last poll. This is
    // the byte at which the second attempt has to begin.
    const int64_t resumeAt = flushedTo();
    ASSERT_GE(resumeAt, kSize / 4);
    if (changed) {
      QFile file(journal());
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      // The sector is taken from the journal's own samples; a change anywhere else might not be
      // looked at when the resume is checked.
      const int64_t lba = ParseJson(file.readAll()).at("samples").at(0).at("lba").get<int64_t>();
      QFile disk(device.path());
      ASSERT_TRUE(disk.open(QIODevice::ReadWrite | QIODevice::Unbuffered));
      // The journal counts in sectors of 512 bytes: lba 2048 would be byte 1048576.
      ASSERT_TRUE(disk.seek(lba * 512));
      // 'X' differs both from the fill and from the zeros of the wipe, so the sector no longer
      // matches whichever of the two the sample had recorded.
      ASSERT_EQ(disk.write(QByteArray(512, 'X')), 512);
      // Brings the change to the device before the station is started again.
      ASSERT_EQ(::fsync(disk.handle()), 0);
    }
    if (between == Between::ResumeOff) {
      QFile file(config);
      // Appended, so the rest of the configuration stays the same as in the first boot.
      ASSERT_TRUE(file.open(QIODevice::Append));
      file.write("resume = no\n");
    }

    const CliResult again = RunCli(args, env);
    ASSERT_EQ(again.exitCode, 0) << again.out.toStdString() << again.err.toStdString();
    // The announcement that the wipe goes on from the journal is also expected for the changed
    // disk: the station tries to resume, and the journal's checks refuse afterwards. Only `resume
    // = no` keeps it from trying.
    EXPECT_EQ(again.err.contains(QStringLiteral("продолжение прерванной очистки по журналу")),
              between != Between::ResumeOff)
        << again.err.toStdString();
    // The message that the resume was not started belongs to the changed disk alone; with `resume
    // = no` there is no attempt that could be refused.
    EXPECT_EQ(again.err.contains(QStringLiteral("Продолжение по журналу не начато")), changed)
        << again.err.toStdString();
    EXPECT_EQ(again.out.contains(QStringLiteral("completed (продолжена после прерывания)")), resumed)
        << again.out.toStdString();
    EXPECT_TRUE(journal().isEmpty()) << "the journal is removed once the wipe went through";
    {
      // Read from the backing file over its whole length, so the part wiped before the cut and the
      // sector changed in between are covered too.
      QFile image(device.image());
      ASSERT_TRUE(image.open(QIODevice::ReadOnly));
      bool zero = true;
      while (zero && !image.atEnd()) {
        const QByteArray chunk = image.read(1 << 20);
        zero = std::all_of(chunk.begin(), chunk.end(), [](char c) { return c == 0; });
      }
      EXPECT_TRUE(zero);
    }
    // The disk's report of this boot: one report for the whole wipe, or a wipe from the start; each folder of
    // reports confirmed by its ledger.
    Json report;
    QStringList folders;
    QDirIterator it(stick, {QStringLiteral("*.json")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      QFile file(it.next());
      // Noted before the file is opened, so that folders holding no disk report have their ledger
      // checked as well.
      if (!folders.contains(QFileInfo(file).path())) folders << QFileInfo(file).path();
      if (!file.open(QIODevice::ReadOnly)) continue;
      const Json candidate = ParseJson(file.readAll());
      // Tells the disk's finished report from the other JSON files on the stick: it has a list of
      // attempts and a completed outcome.
      if (candidate.is_object() && candidate.contains("attempts") && candidate.value("outcome", "") == "completed") {
        report = candidate;
      }
    }
    // Fails when no file matched, as `report` is then still null.
    ASSERT_TRUE(report.is_object());
    for (const QString& folder : folders) {
      const CliResult ledger = RunCli({QStringLiteral("verify-report"), QStringLiteral("--ledger"), folder}, env);
      EXPECT_EQ(ledger.exitCode, 0) << folder.toStdString() << ": " << ledger.err.toStdString();
    }
    // The whole disk in each case: a resumed wipe counts the bytes of both attempts together, not
    // just the rest after the cut.
    EXPECT_EQ(report["bytes_written"], kSize);
    EXPECT_EQ(report["resumed"], resumed ? 1 : 0);
    if (resumed) {
      ASSERT_EQ(report["attempts"].size(), 2u);
      // The second attempt begins exactly at the flushed position; a later start would leave a gap
      // and an earlier one would write bytes twice.
      EXPECT_EQ(report["attempts"][1]["first_byte"], resumeAt);
    }
  }
}

// The Linux backend reads the file systems of every disk and its partitions
// (libblkid) on a system booted as a station: a disk named by BRAMLEX_DRIVES
// that carries the stick's data partition or the boot medium's file system
// stops the program at start-up, since the list would then mean another disk.
TEST(StationOnLoopDevices, TheBackendRefusesABootMediumHoweverTheListNamesIt) {
  namespace loop = platform::linuxbackend::testing;
  const std::string reason = loop::LoopDevicesUnavailable();
  if (!reason.empty()) GTEST_SKIP() << reason;
  // Any result other than 0 skips the test, also when the shell itself cannot be run.
  if (QProcess::execute(QStringLiteral("sh"),
                        {QStringLiteral("-c"), QStringLiteral("command -v mkfs.vfat >/dev/null")}) != 0) {
    GTEST_SKIP() << "mkfs.vfat (dosfstools) is not installed";
  }
  constexpr int64_t kMiB = 1024 * 1024;
  loop::LoopDevice stick(64 * kMiB), medium(40 * kMiB), plain(40 * kMiB);
  ASSERT_TRUE(stick.ok() && medium.ok() && plain.ok());
  ASSERT_TRUE(stick.AddPartitions({{kMiB, 40 * kMiB}}));
  const auto mkfs = [](const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("mkfs.vfat"), arguments);
    process.waitForFinished();
    return process.exitCode() == 0;
  };
  // The label goes on the first partition, not on the whole disk, so the program has to look into
  // partitions to find it.
  ASSERT_TRUE(mkfs({QStringLiteral("-n"), QStringLiteral("BRAMLEX"), stick.path() + QStringLiteral("p1")}));
  // The volume id 1234ABCD is what the tests pass as the uuid 1234-ABCD. The label OTHER makes
  // sure that this disk can be recognised by its id alone.
  ASSERT_TRUE(mkfs({QStringLiteral("-n"), QStringLiteral("OTHER"), QStringLiteral("-i"), QStringLiteral("1234ABCD"),
                    medium.path()}));
  QTemporaryDir dir;
  QProcessEnvironment env = CliEnvironment(dir.filePath(QStringLiteral("home")));
  // Sets or removes the boot medium on each call, so that a value from an earlier call does not
  // carry over.
  const auto list = [&](const QString& drives, const QString& bootMedium) {
    env.insert(QStringLiteral("BRAMLEX_DRIVES"), drives);
    if (bootMedium.isEmpty()) {
      env.remove(QStringLiteral("BRAMLEX_BOOT_MEDIUM"));
    } else {
      env.insert(QStringLiteral("BRAMLEX_BOOT_MEDIUM"), bootMedium);
    }
    return RunCli({QStringLiteral("list"), QStringLiteral("--accept-terms")}, env);
  };
  // The same two disks that are refused below are accepted when no boot medium is named.
  EXPECT_EQ(list(stick.path() + QLatin1Char(':') + medium.path(), QString()).exitCode, 0)
      << "an installed system leaves nothing out";
  // A disk with neither mark passes while a boot medium is set, so the refusals below come from
  // the disks and not from the setting.
  EXPECT_EQ(list(plain.path(), QStringLiteral("1234-ABCD")).exitCode, 0);
  // The first list puts the stick behind a plain disk: one marked entry must refuse the whole
  // list, not just drop out of it. The second names the boot medium itself.
  for (const QString& drives : {plain.path() + QLatin1Char(':') + stick.path(), medium.path()}) {
    const CliResult refused = list(drives, QStringLiteral("1234-ABCD"));
    EXPECT_EQ(refused.exitCode, 2) << drives.toStdString() << ": " << refused.out.toStdString();
    // The message says that this is the medium the station was booted from, which tells this
    // refusal from others that end with code 2.
    EXPECT_TRUE(refused.err.contains(QStringLiteral("носитель, с которого загружена станция")))
        << refused.err.toStdString();
  }
}

}  // namespace
}  // namespace bramlex::cli::testing
