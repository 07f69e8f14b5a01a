// The window tests share one QApplication. Without a display they draw
// offscreen, on one screen of the size (and at the scale) this test program
// was built for: BRAMLEX_TEST_SCREEN_WIDTH and _HEIGHT (1280 x 1024 unless
// given) and BRAMLEX_TEST_SCALE (none unless given, "1.5").
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#ifndef BRAMLEX_TEST_SCREEN_WIDTH
#define BRAMLEX_TEST_SCREEN_WIDTH 1280
#define BRAMLEX_TEST_SCREEN_HEIGHT 1024
#endif

int main(int argc, char** argv) {
  QTemporaryDir configDir;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    const QString config = configDir.filePath(QStringLiteral("screen.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return 2;
    file.write(QStringLiteral("{\"screens\": [{\"name\": \"test\", \"x\": 0, \"y\": 0, \"width\": %1, \"height\": %2, "
                              "\"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}")
                   .arg(BRAMLEX_TEST_SCREEN_WIDTH)
                   .arg(BRAMLEX_TEST_SCREEN_HEIGHT)
                   .toUtf8());
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
  }
#ifdef BRAMLEX_TEST_SCALE
  qputenv("QT_SCALE_FACTOR", BRAMLEX_TEST_SCALE);
#endif
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
