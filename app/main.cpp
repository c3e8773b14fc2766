#include <QApplication>
#include <QMessageBox>
#include <QWidget>

#include "app/app.h"
#include "app/startup.h"

int main(int argc, char** argv) {
  if (const auto platform = preferred_platform([](const char* name) { return qgetenv(name); }))
    qputenv("QT_QPA_PLATFORM", *platform);
  QApplication qt_app(argc, argv);
  install_french_qt_texts(qt_app);
  QApplication::setApplicationName(QStringLiteral("VOXARIA"));
  // The catalogue is read before the window exists. It is compiled in, so an
  // empty one means a broken build: say so rather than open empty pages.
  const Catalogue& catalogue = Catalogue::builtin();
  if (catalogue.size() == 0) {
    QMessageBox::critical(nullptr, QStringLiteral("VOXARIA"),
                          QStringLiteral("Le catalogue des chansons est illisible : "
                                         "cette installation de VOXARIA est endommagée.\n\n"
                                         "Réinstallez le programme."));
    return 1;
  }
  QWidget root;
  AppOptions options;
  options.catalogue = &catalogue;
  App app(&root, options);
  root.show();
  return qt_app.exec();
}
