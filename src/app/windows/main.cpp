/*
 * Starts Qt and exits with whatever code RunProgram returns.
 */
#include <QApplication>

#include "app/windows/program.h"

int main(int argc, char** argv) {
  // Must be constructed before any widget.
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("bramlex"));
  return bramlex::app::RunProgram(QApplication::arguments());
}
