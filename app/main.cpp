#include <QApplication>
#include <QWidget>

#include "app/app.h"

int main(int argc, char** argv) {
  QApplication qt_app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("VOXARIA"));
  // The catalogue is read before the window exists.
  const Catalogue& catalogue = Catalogue::builtin();
  QWidget root;
  AppOptions options;
  options.catalogue = &catalogue;
  App app(&root, options);
  root.show();
  return qt_app.exec();
}
