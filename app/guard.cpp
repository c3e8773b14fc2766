#include "app/guard.h"

#include <exception>

#include "core/dialogs.h"
#include "core/log.h"
#include "core/save_error.h"

void run_guarded(Dialogs& dialogs, const std::function<void()>& body) {
  try {
    body();
  } catch (const SaveError& e) {
    qCWarning(app_log) << "member data not saved:" << e.path() << e.reason();
    dialogs.error(
        QStringLiteral("Erreur"),
        QStringLiteral("Impossible d'enregistrer les données membres :\n%1\n%2").arg(e.path(), e.reason()));
  } catch (const std::exception& e) {
    qCWarning(app_log) << "action ended by an error:" << e.what();
  } catch (...) {
    qCWarning(app_log) << "action ended by an unknown error";
  }
}
