/*
 * Stores the page key before signalling, so directly connected slots read it.
 */
#include "app/shell.h"

void Shell::show_page(const QString& key) {
  current_page_ = key;
  emit page_requested(key);
}
