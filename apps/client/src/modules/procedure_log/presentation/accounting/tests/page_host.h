// A test window holding one finance page: the shown child by name, and the window's
// pictures in both themes.
#pragma once

#include <QtCore/qcoreapplication.h>
#include <QtTest/qtest.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qwidget.h>

#include <functional>

#include "design_system/theme.h"
#include "ui_test.h"

namespace client::procedure_log::finance_testing {

struct PageHost {
  QWidget window;
  QWidget* page = nullptr;

  // Takes `shown`, laid out to fill a window of `width` × `height`.
  void show(QWidget* shown, int width, int height) {
    window.resize(width, height);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    page = shown;
    shown->setParent(&window);
    layout->addWidget(shown);
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
  }
  // The visible child of the page so named, of type T.
  template <class T = QWidget>
  T* shown(const QString& name) const {
    for (T* found : page->findChildren<T*>(name))
      if (found->isVisibleTo(page)) return found;
    return nullptr;
  }
  // Pictures of the window, light then dark; `settle` runs after each theme change.
  void pictures(const QString& name, const std::function<void()>& settle = {}) {
    for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
      Theme::instance().setMode(mode);
      QCoreApplication::processEvents();
      if (settle) settle();
      testing::saveSheet(window, window.width(), window.height(), name);
    }
    Theme::instance().setMode(ThemeMode::light);
  }
};

}  // namespace client::procedure_log::finance_testing
