/*
 * Shows a fatal error in an application-modal box and, once that is closed, calls the supplied
 * function with code 1.
 */
#include "app/windows/window_error_boxes.h"

#include <QMessageBox>
#include <cstdio>
#include <cstdlib>

namespace bramlex::app {

WindowErrorBoxes::WindowErrorBoxes(std::function<void(int)> endProcess) : endProcess_(std::move(endProcess)) {}

void WindowErrorBoxes::FatalError(const QString& text, const QString& caption) {
  QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok);
  box.setObjectName(QStringLiteral("FatalErrorBox"));
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
  endProcess_(1);
}

void EndProcessNow(int code) {
  // _Exit need not write out buffered output, so all open output streams are flushed first.
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace bramlex::app
