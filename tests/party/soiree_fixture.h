#pragma once
// The Soirée page alone on a test context with its own queue file, shown in
// a 1440 × 760 area, its widgets found by object name.
#include <gtest/gtest.h>

#include <QApplication>
#include <QRect>
#include <QTableView>
#include <QTest>

#include "party/queue_model.h"
#include "party/soiree_page.h"
#include "tests/support/test_context.h"

struct SoireeFixture : ::testing::Test {
  TestContext tc{TestContext::Member{}};
  SoireePage* page = nullptr;

  void SetUp() override {
    page = new SoireePage(SoireePage::Services::of(*tc), &tc.window);
    page->resize(1440, 760);
    tc.window.show();
    page->show();
    QApplication::processEvents();
  }
  void TearDown() override { delete page; }

  template <typename T = QWidget>
  T* w(const char* name) {
    auto* found = page->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  QTableView* table() { return w<QTableView>("soiree_table"); }
  // A click on one of the ↑ ↓ ✕ drawn in `row`.
  void click_row(int row, SoireePage::RowAction action) {
    const QRect cell_rect = table()->visualRect(table()->model()->index(row, QueueTableModel::Actions));
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {},
                      SoireePage::action_rect(cell_rect, action).center());
  }
};
