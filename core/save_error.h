#pragma once
#include <QString>
#include <stdexcept>

// The member data file could not be written. The change stays in memory;
// the App shows one error box and ends the action.
class SaveError : public std::runtime_error {
 public:
  SaveError(QString path, QString reason)
      : std::runtime_error("cannot save member data"), path_(std::move(path)), reason_(std::move(reason)) {}
  const QString& path() const { return path_; }
  const QString& reason() const { return reason_; }

 private:
  QString path_;
  QString reason_;
};
