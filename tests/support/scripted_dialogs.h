#pragma once
#include <QString>
#include <QStringList>
#include <deque>
#include <vector>

#include "core/dialogs.h"

// Stands for the person clicking: answers come from queues, every question
// is recorded so tests can check titles and texts.
class ScriptedDialogs : public Dialogs {
 public:
  struct Call {
    QString kind;  // "information", "warning", "error", "yes_no", "directory", "file"
    QString title;
    QString text;   // message text, or the filters joined by ";;"
    QString start;  // the folder a file chooser opens in
  };

  std::deque<bool> yes_no_answers;        // default when empty: false
  std::deque<QString> directory_answers;  // default when empty: cancelled
  std::deque<QString> file_answers;       // default when empty: cancelled
  std::vector<Call> calls;

  void information(const QString& t, const QString& x) override { calls.push_back({"information", t, x}); }
  void warning(const QString& t, const QString& x) override { calls.push_back({"warning", t, x}); }
  void error(const QString& t, const QString& x) override { calls.push_back({"error", t, x}); }
  bool yes_no(const QString& t, const QString& x) override {
    calls.push_back({"yes_no", t, x});
    if (yes_no_answers.empty()) return false;
    bool a = yes_no_answers.front();
    yes_no_answers.pop_front();
    return a;
  }
  QString choose_directory(const QString& t) override {
    calls.push_back({"directory", t, {}});
    return pop(directory_answers);
  }
  QString choose_file(const QString& t, const QStringList& filters, const QString& start) override {
    calls.push_back({"file", t, filters.join(";;"), start});
    return pop(file_answers);
  }

  std::vector<Call> of_kind(const QString& kind) const {
    std::vector<Call> out;
    for (const auto& c : calls)
      if (c.kind == kind) out.push_back(c);
    return out;
  }

 private:
  static QString pop(std::deque<QString>& q) {
    if (q.empty()) return {};
    QString a = q.front();
    q.pop_front();
    return a;
  }
};
